// The direct I/O driver: the port's registers reached with the processor's in and out
// instructions, after ioperm has given the process the three addresses. x86 only.
#include "platform/hw_port.h"

#if LPT_DIRECT_IO

#include <sys/io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/hw_ioports.h"
#include "platform/platform.h"
#include "util/number.h"

namespace {

// Data, status and control registers.
constexpr unsigned long PORT_SPAN = 3;
constexpr int FIRST_PORT_NUMBER = 0;
constexpr const char* PARPORT_PREFIX = "/dev/parport";
// Four digits at most in the name of a node that is not there.
constexpr std::uint64_t LARGEST_NAMED_PORT = 9999;

std::uint16_t data_address = 0;
std::uint16_t status_address = 0;
char base_name[sizeof "the I/O base 0x0000"];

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

// N of "/dev/parportN" as it stands, for a node that could not even be looked at; else -1.
int number_in_name(const char* node) {
    const std::string_view name = node;
    if (!name.starts_with(PARPORT_PREFIX)) return -1;
    std::uint64_t number = 0;
    if (read_number(name.substr(std::strlen(PARPORT_PREFIX)), 10, 0, LARGEST_NAMED_PORT, &number) !=
        Reading::NUMBER)
        return -1;
    return static_cast<int>(number);
}

// The base of a node's port: the one the kernel shows for it, or, for the first port only, the
// usual 0x378; in a setuid or setgid run that guess is made only where the kernel lists a port,
// since it is not the caller's to make. False, having said so, when none is known.
bool node_base(PortChoice& choice, std::uint16_t* base) {
    const bool first_port = choice.kind == PORT_FIRST;
    int number = choice.port_number;
    if (number < 0) number = first_port ? FIRST_PORT_NUMBER : number_in_name(choice.path);
    *base = LPT_DATA;
    if (number >= 0 && kernel_port_base(number, base)) return true;
    if (first_port && (!choice.secure || kernel_lists_base(*base))) {
        // Where the kernel shows no port at 0x378, a device there that does not answer may
        // have no port behind it at all.
        choice.base_guessed = !kernel_lists_base(*base);
        return true;
    }
    if (first_port) {
        port_why("no port that the kernel lists for direct I/O (name one with LPTPROG_PORT)");
    } else if (number >= 0) {
        port_why("no I/O base for parport%d in /proc/sys/dev/parport", number);
    } else {
        port_why("no I/O base known for it");
    }
    return false;
}

// What to do when the permission is refused, by the system's reason.
const char* hint(int error) {
    switch (error) {
        case EPERM:
            return "needs root or a setuid install, and no Secure Boot lockdown; or ppdev with "
                   "group lp";
        case ENOSYS:
            return "this kernel or container gives no port access; use ppdev";
        default:
            return nullptr;
    }
}

// The permission for the three registers from the base on.
PortTaken take(PortChoice* choice, PortWiring* wiring) {
    std::uint16_t base = choice->base;
    if (choice->kind != PORT_BASE && !node_base(*choice, &base)) return PORT_REFUSED;
    // Never another device's registers, whoever asks: the kernel's list says whose they are.
    if (const char* region = io_region_of_another_driver(base, PORT_SPAN)) {
        port_why("I/O base 0x%x: %s in /proc/ioports, not to a parallel port",
                 static_cast<unsigned>(base), region);
        return PORT_REFUSED;
    }
    if (ioperm(base, PORT_SPAN, 1) != 0) {
        int error = errno;
        port_why("ioperm 0x%x: ", static_cast<unsigned>(base));
        port_why_reason(error, hint(error));
        choice->base_guessed = false;
        return PORT_REFUSED;
    }
    data_address = base;
    status_address = static_cast<std::uint16_t>(base + 1);
    std::snprintf(base_name, sizeof base_name, "the I/O base 0x%x", static_cast<unsigned>(base));
    wiring->port = base_name;
    return PORT_TAKEN;
}

}  // namespace

// An instruction is safe in a signal handler, so the end's write is the ordinary one.
const PortDriver DIRECT_DRIVER = {
    take,       write_data, read_data, read_status, sample_at_once<read_status>, samples_in_hand,
    write_data, release};

#endif
