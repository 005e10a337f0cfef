// lptprog-sim: the tool on the simulated adapter and device.
#include "cli/cli.h"
#include "platform/platform.h"
#include "sim/front_end.h"
#include "sim/sim.h"

int main(int argc, char** argv) {
    int tool_argc = 0;
    char** tool_argv = nullptr;
    if (!sim::start(argc, argv, &tool_argc, &tool_argv)) return 2;
    // The program road returns; it ends the way every other road does.
    platform_exit(lptprog_main(tool_argc, tool_argv));
}
