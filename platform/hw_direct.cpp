// The direct road: the port's registers reached with the processor's in and out instructions,
// after ioperm has given the process the three addresses. x86 only.
#include "platform/hw_port.h"

#if LPT_DIRECT_IO

#include <sys/io.h>

#include <cerrno>

namespace {

// Data, status and control registers.
constexpr unsigned long PORT_SPAN = 3;

std::uint16_t data_address = 0;
std::uint16_t status_address = 0;

void write_data(std::uint8_t value) {
    outb(value, data_address);
}
std::uint8_t read_data() {
    return inb(data_address);
}
std::uint8_t read_status() {
    return inb(status_address);
}
// The permission goes with the process.
void release() {}

}  // namespace

// An instruction is safe in a signal handler, so the end's write is the ordinary one.
const PortRoad DIRECT_ROAD = {write_data, read_data, read_status, write_data, release};

int direct_take(std::uint16_t base) {
    if (ioperm(base, PORT_SPAN, 1) != 0) return errno;
    data_address = base;
    status_address = static_cast<std::uint16_t>(base + 1);
    return 0;
}

#endif
