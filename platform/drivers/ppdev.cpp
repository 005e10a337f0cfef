// The ppdev driver: the port's registers through the kernel's parallel-port driver, one ioctl
// per access, on a claimed port. It takes the first parallel port and every path that no other
// driver's form claims (a udev link to a port, say), and refuses a path that leads to anything
// but a ppdev node.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
// ppdev's request numbers need the ioctl macros first.
#include <linux/major.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/hw_port.h"
#include "util/number.h"
#include "wire/wire.h"

namespace {

constexpr const char* FIRST_PORT = "/dev/parport0";
constexpr const char* PARPORT_PREFIX = "/dev/parport";
// N of parportN: far beyond any machine's.
constexpr std::uint64_t LARGEST_PORT_NUMBER = 999;

int port_fd = -1;
const char* port_node = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void lost(const char* access) {
    int reason = errno;
    // The port may still take this one write; the lines should not stay driving the device.
    std::uint8_t rest = LINES_AT_REST;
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

void write_from_signal(std::uint8_t value) {
    ioctl(port_fd, PPWDATA, &value);
}

void release() {
    ioctl(port_fd, PPRELEASE);
    close(port_fd);
    port_fd = -1;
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

// A ppdev node is a character device of the parport major; anything else is never opened, so
// that a wrong LPTPROG_PORT cannot reach another device's open.
bool is_ppdev_node(const struct stat& node) {
    return S_ISCHR(node.st_mode) && major(node.st_rdev) == PP_MAJOR;
}

// Whether the machine has any ppdev node: without one, ppdev is not loaded.
bool some_ppdev_node() {
    constexpr int MOST_PORTS = 16;
    for (int n = 0; n < MOST_PORTS; ++n) {
        char node[sizeof "/dev/parport99"];
        std::snprintf(node, sizeof node, "/dev/parport%d", n);
        struct stat st;
        if (stat(node, &st) == 0 && is_ppdev_node(st)) return true;
    }
    return false;
}

// A hint for the operator where the system's reason alone does not say what to do. A node
// that is missing where others are is a wrong name, which no module mends.
const char* hint(int error) {
    switch (error) {
        case ENOENT:
            return some_ppdev_node() ? nullptr : "modprobe ppdev";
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

PortTaken not_a_node(const char* node) {
    note_why_not_taken("%s: not a ppdev node", escaped(node));
    return PORT_NOT_A_PORT;
}

PortTaken not_opened(const char* node, int error) {
    note_why_not_taken("%s: ", escaped(node));
    note_system_reason(error, hint(error));
    return PORT_REFUSED;
}

// Any path: whether it leads to a ppdev node is found when it is looked at.
bool read_value(const char* value, PortChoice* choice) {
    if (std::strchr(value, '/') == nullptr) return false;
    choice->path = value;
    return true;
}

// "/dev/parportN" as it stands, N without leading zeros: a setuid run opens nothing but the
// kernel's own names.
bool setuid_may_take(const PortChoice& choice) {
    const std::string_view name = choice.path;
    if (!name.starts_with(PARPORT_PREFIX)) return false;
    const std::string_view number = name.substr(std::strlen(PARPORT_PREFIX));
    if (number.size() > 1 && number[0] == '0') return false;
    std::uint64_t n = 0;
    return read_number(number, 10, 0, LARGEST_PORT_NUMBER, &n) == Reading::NUMBER;
}

const char* forms(bool setuid) {
    return setuid ? "/dev/parportN" : "/dev/parportN or another ppdev node";
}

// Locks and claims the node.
PortTaken take(PortChoice* choice, PortWiring* wiring) {
    const char* node = choice->path;
    struct stat before;
    if (stat(node, &before) != 0) return not_opened(node, errno);
    if (!is_ppdev_node(before)) return not_a_node(node);
    // Its minor number is the port's number, parportN.
    choice->port_number = static_cast<int>(minor(before.st_rdev));
    int fd = open(node, O_RDWR | O_CLOEXEC);
    if (fd == -1) return not_opened(node, errno);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !is_ppdev_node(opened) || opened.st_rdev != before.st_rdev) {
        close(fd);
        return not_a_node(node);
    }
    // A plain claim would wait for another run on the same port; the lock tells it at once.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return PORT_IN_USE;
        note_why_not_taken("flock %s: ", escaped(node));
        note_system_reason(error, nullptr);
        return PORT_REFUSED;
    }
    // A plain claim shares the port with lp, which many systems load for printing.
    if (claim(fd) != 0) {
        int error = errno;
        close(fd);
        note_why_not_taken("PPCLAIM %s: ", escaped(node));
        note_system_reason(error, hint(error));
        return PORT_REFUSED;
    }
    port_fd = fd;
    port_node = node;
    wiring->port = node;
    return PORT_TAKEN;
}

}  // namespace

extern const PortDriver PPDEV_DRIVER = {
    .name = "ppdev",
    .prefix = nullptr,
    .first_port = FIRST_PORT,
    .read_value = read_value,
    .setuid_may_take = setuid_may_take,
    .forms = forms,
    .stands_in_for = nullptr,
    .paces_itself = false,
    .signal_safe = true,
    .reads_data = true,
    .take = take,
    .write_data = write_data,
    .read_data = read_data,
    .read_status = read_status,
    .sample_status = sample_at_once<read_status>,
    .resolve_samples = nothing_to_resolve,
    .write_from_signal = write_from_signal,
    .release = release,
    .keep_times = nullptr,
    .made_at = nullptr,
};
