// The hardware implementation of the seam: the port that LPTPROG_PORT chooses (the first
// parallel port when it is unset), through the first of its drivers that takes it. Every access
// is one call through the driver's table; with a floor on the access time, the call goes
// through the paced table, which waits after the driver's access.
#include "platform/hw_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hw.h"
#include "platform/platform.h"
#include "platform/privileges.h"

namespace {

// Before the port is acquired (the usage paths never acquire it) nothing reaches a port.
void no_write(std::uint8_t) {}
std::uint8_t no_read() {
    return 0;
}
void no_release() {}
constexpr PortDriver NO_DRIVER = {
    nullptr,         no_write, no_read,   no_read, sample_at_once<no_read>,
    samples_in_hand, no_write, no_release};

const PortDriver* port_driver = &NO_DRIVER;
// The driver that took the port, unpaced, and whether its base was a guess: what the line of
// a silent device names.
const PortDriver* taken_driver = &NO_DRIVER;
bool guessed_base = false;

// Where the lines are, for the companions: the adapter on a parallel port, until the driver
// that takes the port says where.
PortWiring wiring = {"the first parallel port",
                     {"pin 2", "pin 3", "pin 4", "pin 6", "pin 13 (status bit 4)"},
                     "pins 2, 3, 4, 6 and 13",
                     "ground, pins 18 to 25",
                     false,
                     false};

// ---- the order of the drivers -------------------------------------------------------------

#if LPT_DIRECT_IO
constexpr const PortDriver* DIRECT_IO = &DIRECT_DRIVER;
#else
constexpr const PortDriver* DIRECT_IO = nullptr;
#endif

// The drivers that each kind of choice tries, in this order, until one takes the port: a node
// that ppdev cannot have is tried by direct I/O at its port's base, where the machine has it.
struct DriverOrder {
    PortKind kind;
    const PortDriver* drivers[2];  // null: none
};
constexpr DriverOrder DRIVER_ORDER[] = {
    {PORT_FIRST, {&PPDEV_DRIVER, DIRECT_IO}},
    {PORT_NODE, {&PPDEV_DRIVER, DIRECT_IO}},
    {PORT_BASE, {DIRECT_IO, nullptr}},
    {PORT_GPIO, {&GPIO_DRIVER, nullptr}},
    {PORT_FTDI, {&FTDI_DRIVER, nullptr}},
};

// What the takes that failed said, "; " between drivers. Fixed storage, as everything before
// the port is had; what does not fit is cut off.
char why_text[8192];
std::size_t why_length = 0;

void add_why(const char* format, va_list args) {
    if (why_length >= sizeof why_text - 1) return;
    int added = std::vsnprintf(why_text + why_length, sizeof why_text - why_length, format, args);
    if (added > 0) why_length += static_cast<std::size_t>(added);
    if (why_length > sizeof why_text - 1) why_length = sizeof why_text - 1;
}

void take_port(PortChoice* choice) {
    bool tried = false;
    for (const DriverOrder& order : DRIVER_ORDER) {
        if (order.kind != choice->kind) continue;
        for (const PortDriver* driver : order.drivers) {
            if (driver == nullptr) continue;
            if (tried) port_why("; ");
            tried = true;
            switch (driver->take(choice, &wiring)) {
                case PORT_TAKEN:
                    port_driver = driver;
                    taken_driver = driver;
                    guessed_base = choice->base_guessed;
                    return;
                case PORT_IN_USE:
                    port_line("%s: in use by another process", shown_value(choice->path));
                case PORT_NOT_A_PORT:
                    // What LPTPROG_PORT named is no port; the first port is tried on all the same.
                    if (choice->kind != PORT_FIRST) refuse_port_choice();
                    break;
                case PORT_REFUSED:
                    break;
            }
        }
    }
    if (!tried) refuse_port_choice();
    port_line("%s", why_text);
}

}  // namespace

// ---- the one line -------------------------------------------------------------------------

void port_why(const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_why(format, args);
    va_end(args);
}

void port_why_reason(int error, const char* hint) {
    port_why("%s", std::strerror(error));
    if (hint != nullptr) port_why(" (%s)", hint);
}

const char* shown_value(const char* text) {
    static char values[2][SHOWN_SIZE];
    static unsigned next = 0;
    next = (next + 1) % 2;
    return shown(text, values[next]);
}

void port_line(const char* format, ...) {
    // Whatever the run printed before goes first, so that a log of both reads in order.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", platform_program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    platform_exit(1);
}

void port_lost(const char* port, const char* access, int error) {
    port_line("%s: %s failed: %s", shown_value(port), access, std::strerror(error));
}

const PortWiring* port_wiring() {
    return &wiring;
}

const char* port_in_use() {
    static char text[SHOWN_SIZE + sizeof " (direct I/O)"];
    const char* driver = taken_driver == &PPDEV_DRIVER  ? "ppdev"
                         : taken_driver == &GPIO_DRIVER ? "GPIO"
                         : taken_driver == &FTDI_DRIVER ? "FTDI"
                                                        : "direct I/O";
    char port[SHOWN_SIZE];
    std::snprintf(text, sizeof text, "%s (%s)", shown(wiring.port, port), driver);
    return text;
}

const char* silent_device_cause() {
    if (guessed_base) {
        return "the kernel lists no parallel port at 0x378, which was only a guess: this machine "
               "may have no port there (ls /proc/sys/dev/parport)";
    }
    if (wiring.on_gpio) {
        return "usually no device in the socket, or the adapter unpowered or on other lines";
    }
    return "usually no device in the socket, or the adapter unpowered or on another port";
}

// ---- the hot path: one call through the driver's table ----------------------------------

void port_write_data(std::uint8_t value) {
    port_driver->write_data(value);
}

std::uint8_t port_read_data() {
    return port_driver->read_data();
}

std::uint8_t port_read_status() {
    return port_driver->read_status();
}

void port_sample_status(std::uint8_t* sample) {
    port_driver->sample_status(sample);
}

void port_resolve_samples() {
    port_driver->resolve_samples();
}

// Failures ignored: the run is ending, and a message would need calls a handler may not make.
void port_write_data_from_signal(std::uint8_t value) {
    port_driver->write_from_signal(value);
}

bool port_signal_safe() {
    return port_driver != &FTDI_DRIVER;
}

// ---- acquiring the port and ending the process ------------------------------------------

void port_acquire() {
    PortChoice choice = choose_port();
    take_port(&choice);
    // An FTDI chip clocks its accesses itself, at the floor.
    if (choice.access_floor_ns != 0 && port_driver != &FTDI_DRIVER)
        port_driver = paced(port_driver, choice.access_floor_ns);
    // While the privileges last: locking may need them.
    lock_memory();
    if (const char* problem = drop_privileges()) port_line("%s", problem);
}

void platform_exit(int status) {
    port_driver->release();
    port_driver = &NO_DRIVER;
    std::exit(flush_standard_output(status));
}

// The kernel releases the claim, the lines and the locks when the descriptors close with the
// process.
void platform_exit_from_signal(int status) {
    _exit(status);
}
