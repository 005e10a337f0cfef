// The hardware implementation of the seam: the first parallel port through ppdev, or by direct
// I/O where ppdev cannot be had. Each road fills the table of the three port operations, and
// every access is one call through it.
#include "platform/hw_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/privileges.h"

namespace {

constexpr const char* PORT_DEVICE = "/dev/parport0";
// Where the kernel shows the port's I/O base (PCI and PCIe cards sit away from 0x378).
constexpr const char* BASE_ADDRESS_FILE = "/proc/sys/dev/parport/parport0/base-addr";

// Before the port is acquired (the usage roads never acquire it) nothing reaches a port.
void no_write(std::uint8_t) {}
std::uint8_t no_read() {
    return 0;
}
constexpr PortRoad NO_ROAD = {no_write, no_read, no_read};

enum Road : unsigned char { ROAD_NONE, ROAD_PPDEV, ROAD_DIRECT };

Road road = ROAD_NONE;
const PortRoad* port_road = &NO_ROAD;

// A hint for the operator where the system's reason alone does not say what to do.
const char* ppdev_hint(int error) {
    switch (error) {
        case ENOENT:
            return "modprobe ppdev";
        case EACCES:
            return "add yourself to group lp";
        case ENXIO:
            return "no such port";
        case EBUSY:
            return "another program is using the port";
        default:
            return nullptr;
    }
}

const char* ioperm_hint(int error) {
    if (error == EPERM) return "needs CAP_SYS_RAWIO; refused under Secure Boot lockdown";
    return nullptr;
}

void print_reason(int error, const char* hint) {
    std::fputs(std::strerror(error), stdout);
    if (hint != nullptr) std::printf(" (%s)", hint);
}

// The I/O base that the kernel reports for the first port (decimal), else the usual 0x378.
std::uint16_t kernel_base_address() {
    int fd = open(BASE_ADDRESS_FILE, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return LPT_DATA;
    char text[64];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    unsigned long base = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        base = base * 10 + static_cast<unsigned long>(text[i] - '0');
        if (base > 0xFFFF) return LPT_DATA;
    }
    return base != 0 ? static_cast<std::uint16_t>(base) : LPT_DATA;
}

}  // namespace

void port_lost(const char* port, const char* access, int error) {
    std::printf("lptprog: %s: %s failed: %s\n", port, access, std::strerror(error));
    platform_exit(1);
}

// ---- the hot path: one call through the road's table ------------------------------------

void port_write_data(std::uint8_t value) {
    port_road->write_data(value);
}

std::uint8_t port_read_data() {
    return port_road->read_data();
}

std::uint8_t port_read_status() {
    return port_road->read_status();
}

// Failures ignored: the run is ending, and a message would need calls a handler may not make.
void port_write_data_from_signal(std::uint8_t value) {
    if (road == ROAD_PPDEV) ppdev_write_from_signal(value);
#if LPT_DIRECT_IO
    if (road == ROAD_DIRECT) direct_write_from_signal(value);
#endif
}

// ---- acquiring the port and ending the process ------------------------------------------

void port_acquire() {
    int ppdev_error = 0;
    PpdevResult ppdev = ppdev_take(PORT_DEVICE, &ppdev_error);
    if (ppdev == PPDEV_TAKEN) {
        road = ROAD_PPDEV;
        port_road = &PPDEV_ROAD;
    } else {
        std::uint16_t base = kernel_base_address();
#if LPT_DIRECT_IO
        int direct_error = direct_take(base);
        if (direct_error == 0) {
            road = ROAD_DIRECT;
            port_road = &DIRECT_ROAD;
        }
#else
        int direct_error = ENOSYS;
#endif
        if (road == ROAD_NONE) {
            if (ppdev == PPDEV_NOT_OPENED) {
                std::printf("lptprog: %s: ", PORT_DEVICE);
            } else {
                std::printf("lptprog: PPCLAIM %s: ", PORT_DEVICE);
            }
            print_reason(ppdev_error, ppdev_hint(ppdev_error));
            std::printf("; ioperm 0x%x: ", static_cast<unsigned>(base));
            print_reason(direct_error, ioperm_hint(direct_error));
            std::fputs("\n", stdout);
            platform_exit(1);
        }
    }
    // While the privileges last: locking may need them.
    lock_memory();
    if (const char* problem = drop_privileges()) {
        std::printf("lptprog: %s\n", problem);
        platform_exit(1);
    }
}

void platform_exit(int status) {
    if (road == ROAD_PPDEV) ppdev_release();
    road = ROAD_NONE;
    port_road = &NO_ROAD;
    std::exit(flush_standard_output(status));
}

// The kernel releases the claim when the descriptor closes with the process.
void platform_exit_from_signal(int status) {
    _exit(status);
}
