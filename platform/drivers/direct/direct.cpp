// The direct I/O driver: the port's registers reached with the processor's in and out
// instructions, after ioperm has given the process the three addresses. x86 only. It takes
// "0xBASE", and stands in for ppdev at the base that the kernel shows for a ppdev node's port
// (for the first port, failing that, at the usual 0x378, in a setuid or setgid run only where
// the kernel lists a port); never at a base whose registers are the system board's, or that
// /proc/ioports gives to another driver (ioports.h).
#include "platform/hw_port.h"

#if LPT_DIRECT_IO

#include <dirent.h>
#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/drivers/direct/ioports.h"
#include "platform/platform.h"
#include "util/number.h"

// The driver it stands in for (ppdev.cpp).
extern const PortDriver PPDEV_DRIVER;

namespace {

// Data, status and control registers.
constexpr unsigned long PORT_SPAN = 3;
constexpr int FIRST_PORT_NUMBER = 0;
constexpr const char* PARPORT_PREFIX = "/dev/parport";
// Four digits at most in the name of a node that is not there.
constexpr std::uint64_t LARGEST_NAMED_PORT = 9999;
constexpr const char* BASE_PREFIX = "0x";
constexpr unsigned BASE_DIGITS = 4;
// The status and control registers follow the base, and all three must be I/O addresses.
constexpr std::uint32_t LOWEST_BASE = 0x0001;
constexpr std::uint32_t HIGHEST_BASE = 0xFFFD;
// The I/O addresses 0x000 to 0x0FF are the PC's system board's: the interrupt and DMA
// controllers, the timer, the keyboard controller, the clock and port 0x92.
constexpr std::uint32_t SYSTEM_BOARD_END = 0x100;
// Where the kernel lists its parallel ports, one folder each with the port's base-addr.
constexpr const char* KERNEL_PORTS = "/proc/sys/dev/parport";

// The base that LPTPROG_PORT gave, if it gave one.
bool base_given = false;
std::uint16_t given_base = 0;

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

// ---- the kernel's ports --------------------------------------------------------------------

// The first number of a base-addr file: the base in decimal (the second block follows).
bool read_base(const char* path, std::uint16_t* base) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return false;
    char text[64];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    std::uint64_t value = 0;
    std::string_view rest;
    if (read_number(std::string_view(text, static_cast<std::size_t>(got)), 10, LOWEST_BASE,
                    HIGHEST_BASE, &value, &rest) != Reading::NUMBER)
        return false;
    *base = static_cast<std::uint16_t>(value);
    return true;
}

// The I/O base that the kernel shows for parportN; false when it shows none.
bool kernel_port_base(int port_number, std::uint16_t* base) {
    char path[sizeof "/proc/sys/dev/parport/parport/base-addr" + 12];
    std::snprintf(path, sizeof path, "%s/parport%d/base-addr", KERNEL_PORTS, port_number);
    return read_base(path, base);
}

// Whether one of the kernel's ports sits at base: the only bases a setuid run may take.
bool kernel_lists_base(std::uint32_t base) {
    int dir = open(KERNEL_PORTS, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1) return false;
    alignas(dirent64) char entries[4096];
    bool listed = false;
    for (ssize_t got; !listed && (got = getdents64(dir, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;
            char path[sizeof "/proc/sys/dev/parport/" + sizeof entry->d_name + 10];
            std::snprintf(path, sizeof path, "%s/%s/base-addr", KERNEL_PORTS, entry->d_name);
            std::uint16_t port_base = 0;
            if (read_base(path, &port_base) && port_base == base) listed = true;
        }
    }
    close(dir);
    return listed;
}

// ---- the value ----------------------------------------------------------------------------

// "0x" and one to four hexadecimal digits.
bool read_value(const char* value, PortChoice*) {
    const std::string_view digits = std::string_view(value).substr(std::strlen(BASE_PREFIX));
    std::uint64_t base = 0;
    if (digits.size() > BASE_DIGITS ||
        read_number(digits, 16, LOWEST_BASE, HIGHEST_BASE, &base) != Reading::NUMBER)
        return false;
    base_given = true;
    given_base = static_cast<std::uint16_t>(base);
    return true;
}

bool setuid_may_take(const PortChoice&) {
    return kernel_lists_base(given_base);
}

const char* forms(bool setuid) {
    return setuid ? "0xBASE of a port that the kernel lists"
                  : "0xBASE (direct I/O at 0x0001 to 0xFFFD)";
}

// ---- taking the port ----------------------------------------------------------------------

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
bool node_base(const PortChoice& choice, std::uint16_t* base, bool* guessed) {
    const bool first_port = !choice.named;
    int number = choice.port_number;
    if (number < 0) number = first_port ? FIRST_PORT_NUMBER : number_in_name(choice.path);
    *base = LPT_DATA;
    if (number >= 0 && kernel_port_base(number, base)) return true;
    if (first_port && (!choice.secure || kernel_lists_base(*base))) {
        *guessed = !kernel_lists_base(*base);
        return true;
    }
    if (first_port) {
        note_why_not_taken(
            "no port that the kernel lists for direct I/O (name one with LPTPROG_PORT)");
    } else if (number >= 0) {
        note_why_not_taken("no I/O base for parport%d in /proc/sys/dev/parport", number);
    } else {
        note_why_not_taken("no I/O base known for it");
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
    std::uint16_t base = given_base;
    bool guessed = false;
    if (!base_given && !node_base(*choice, &base, &guessed)) return PORT_REFUSED;
    // Never the system board's registers, whoever asks, root too: they hold no parallel port,
    // and some of them act at once (port 0x92's bit 0 resets the machine). The other registers
    // follow the base, so a base below the board's end is the one that reaches into it.
    if (base < SYSTEM_BOARD_END) {
        note_why_not_taken(
            "I/O base 0x%x: 0000-00ff belongs to the PC's system board (interrupt and DMA "
            "controllers, timer, keyboard, clock, port 0x92), never to a parallel port",
            static_cast<unsigned>(base));
        return PORT_REFUSED;
    }
    // Never another device's registers, whoever asks: the kernel's list says whose they are.
    if (const char* region = io_region_of_another_driver(base, PORT_SPAN)) {
        note_why_not_taken("I/O base 0x%x: %s in /proc/ioports, not to a parallel port",
                           static_cast<unsigned>(base), region);
        return PORT_REFUSED;
    }
    if (ioperm(base, PORT_SPAN, 1) != 0) {
        int error = errno;
        note_why_not_taken("ioperm 0x%x: ", static_cast<unsigned>(base));
        note_system_reason(error, hint(error));
        return PORT_REFUSED;
    }
    data_address = base;
    status_address = static_cast<std::uint16_t>(base + 1);
    std::snprintf(base_name, sizeof base_name, "the I/O base 0x%x", static_cast<unsigned>(base));
    wiring->port = base_name;
    // Where the kernel shows no port at 0x378, a device there that does not answer may have no
    // port behind it at all.
    if (guessed) {
        wiring->doubt =
            "the kernel lists no parallel port at 0x378, which was only a guess: this machine may "
            "have no port there (ls /proc/sys/dev/parport)";
    }
    return PORT_TAKEN;
}

}  // namespace

// An instruction is safe in a signal handler, so the end's write is the ordinary one.
extern const PortDriver DIRECT_DRIVER = {
    .name = "direct I/O",
    .prefix = BASE_PREFIX,
    .first_port = nullptr,
    .read_value = read_value,
    .setuid_may_take = setuid_may_take,
    .forms = forms,
    .stands_in_for = &PPDEV_DRIVER,
    .paces_itself = false,
    .signal_safe = true,
    .reads_data = true,
    .take = take,
    .write_data = write_data,
    .read_data = read_data,
    .read_status = read_status,
    .sample_status = sample_at_once<read_status>,
    .resolve_samples = nothing_to_resolve,
    .write_from_signal = write_data,
    .release = release,
    .keep_times = nullptr,
    .made_at = nullptr,
};

#endif
