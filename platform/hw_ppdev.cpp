// The ppdev road: the port's registers through the kernel's parallel-port driver, one ioctl per
// access, on a claimed port.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// ppdev's request numbers need the ioctl macros first.
#include <linux/ppdev.h>

#include <cerrno>

#include "platform/hw_port.h"

namespace {

constexpr std::uint8_t PORT_AT_REST = 0x00;

int port_fd = -1;
const char* port_node = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void lost(const char* access) {
    int reason = errno;
    // The port may still take this one write; the lines should not stay driving the device.
    std::uint8_t rest = PORT_AT_REST;
    ioctl(port_fd, PPWDATA, &rest);
    port_lost(port_node, access, reason);
}

void write_data(std::uint8_t value) {
    if (ioctl(port_fd, PPWDATA, &value) != 0) [[unlikely]]
        lost("writing the data register");
}

std::uint8_t read_data() {
    std::uint8_t value = 0;
    if (ioctl(port_fd, PPRDATA, &value) != 0) [[unlikely]]
        lost("reading the data register");
    return value;
}

std::uint8_t read_status() {
    std::uint8_t value = 0;
    if (ioctl(port_fd, PPRSTATUS, &value) != 0) [[unlikely]]
        lost("reading the status register");
    return value;
}

// The claim waits while another user holds the port; a signal that does not end the run only
// breaks off the wait.
int claim(int fd) {
    int result;
    do {
        result = ioctl(fd, PPCLAIM);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

const PortRoad PPDEV_ROAD = {write_data, read_data, read_status};

PpdevResult ppdev_take(const char* node, int* error) {
    // A plain claim shares the port with lp, which many systems load for printing.
    int fd = open(node, O_RDWR);
    if (fd == -1) {
        *error = errno;
        return PPDEV_NOT_OPENED;
    }
    if (claim(fd) != 0) {
        *error = errno;
        close(fd);
        return PPDEV_NOT_CLAIMED;
    }
    port_fd = fd;
    port_node = node;
    return PPDEV_TAKEN;
}

// Failures ignored: the run is ending, and a message would need calls a handler may not make.
void ppdev_write_from_signal(std::uint8_t value) {
    ioctl(port_fd, PPWDATA, &value);
}

void ppdev_release() {
    ioctl(port_fd, PPRELEASE);
    close(port_fd);
    port_fd = -1;
}
