// The real port's clock: the monotonic one, which no change of the system's time moves.
#include <time.h>

#include "platform/platform.h"

std::uint64_t port_clock_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
