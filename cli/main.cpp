// lptprog: the tool on the PC's first parallel port.
#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform_exit(lptprog_main(argc, argv));
}
