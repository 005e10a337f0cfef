// What the line of a device that does not answer says of the port, on the port that
// LPTPROG_PORT chooses: the port and its driver, then what most likely kept the device silent,
// one to a line. Run with a faked port preloaded; the port is taken and given back, and no
// access is made.
#include <cstdio>

#include "platform/platform.h"

int main() {
    port_acquire();
    std::printf("%s\n%s\n", port_in_use(), silent_device_cause());
    platform_exit(0);
}
