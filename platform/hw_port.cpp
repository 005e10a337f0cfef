// The hardware implementation of the seam: the port that LPTPROG_PORT chooses (the first
// parallel port when it is unset), through the first of its drivers that takes it. Every access
// is one call through the driver's row; with a floor on the access time, for a driver that does
// not pace itself, the call goes through the paced row, which waits after the driver's access.
// What a driver can do is read from its row, never from which driver it is.
#include "platform/hw_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/port_wiring.h"
#include "platform/privileges.h"
#include "platform/record/record.h"

namespace {

// Before the port is acquired (the usage paths never acquire it) nothing reaches a port.
void no_write(std::uint8_t) {}
std::uint8_t no_read() {
    return 0;
}
void no_release() {}
constexpr PortDriver NO_DRIVER = {
    .name = "none",
    .prefix = nullptr,
    .first_port = nullptr,
    .read_value = nullptr,
    .setuid_may_take = nullptr,
    .forms = nullptr,
    .stands_in_for = nullptr,
    .paces_itself = true,
    .signal_safe = true,
    .reads_data = false,
    .take = nullptr,
    .write_data = no_write,
    .read_data = no_read,
    .read_status = no_read,
    .sample_status = sample_at_once<no_read>,
    .resolve_samples = nothing_to_resolve,
    .write_from_signal = no_write,
    .release = no_release,
    .keep_times = nullptr,
    .made_at = nullptr,
};

// The row that every access goes through: the taken driver's, or the paced one around it.
const PortDriver* port_driver = &NO_DRIVER;
// The driver that took the port, unpaced: what it can do.
const PortDriver* taken_driver = &NO_DRIVER;

// Where the lines are, for the companions and for the line of a silent device: the adapter on
// a parallel port, until the driver that takes the port says where.
PortWiring wiring = {
    .port = "the first parallel port",
    .driver = "none",
    .place = {"pin 2", "pin 3", "pin 4", "pin 6", "pin 13 (status bit 4)"},
    .wires = "pins 2, 3, 4, 6 and 13",
    .ground = "ground, pins 18 to 25",
    .elsewhere = "another port",
    .doubt = nullptr,
    .pull_up = PULL_UP_ADAPTER,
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

// The first of the choice's drivers that takes the port.
const PortDriver* take_port(PortChoice* choice) {
    unsigned asked = 0;
    for (const PortDriver* driver; (driver = driver_to_ask(*choice, asked)) != nullptr;) {
        if (asked++ > 0) note_why_not_taken("; ");
        switch (driver->take(choice, &wiring)) {
            case PORT_TAKEN:
                wiring.driver = driver->name;
                return driver;
            case PORT_IN_USE:
                exit_with_line("%s: in use by another process", escaped(choice->path));
            case PORT_NOT_A_PORT:
                // What LPTPROG_PORT named is no port; the first port is tried on all the same.
                if (choice->named) refuse_port_choice();
                break;
            case PORT_REFUSED:
                break;
        }
    }
    if (asked == 0) refuse_port_choice();
    exit_with_line("%s", why_text);
}

}  // namespace

// ---- the one line -------------------------------------------------------------------------

void note_why_not_taken(const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_why(format, args);
    va_end(args);
}

void note_system_reason(int error, const char* hint) {
    note_why_not_taken("%s", std::strerror(error));
    if (hint != nullptr) note_why_not_taken(" (%s)", hint);
}

const char* escaped(const char* text) {
    static char values[2][SHOWN_SIZE];
    static unsigned next = 0;
    next = (next + 1) % 2;
    return shown(text, values[next]);
}

void exit_with_line(const char* format, ...) {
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
    exit_with_line("%s: %s failed: %s", escaped(port), access, std::strerror(error));
}

const PortWiring* port_wiring() {
    return &wiring;
}

const char* port_in_use() {
    static char text[2 * SHOWN_SIZE + sizeof " ()"];
    char port[SHOWN_SIZE];
    char driver[SHOWN_SIZE];
    std::snprintf(text, sizeof text, "%s (%s)", shown(wiring.port, port),
                  shown(wiring.driver, driver));
    return text;
}

const char* silent_device_cause() {
    if (wiring.doubt != nullptr) return wiring.doubt;
    static char cause[sizeof "usually no device in the socket, or the adapter unpowered or on " +
                      SHOWN_SIZE];
    char elsewhere[SHOWN_SIZE];
    std::snprintf(cause, sizeof cause,
                  "usually no device in the socket, or the adapter unpowered or on %s",
                  shown(wiring.elsewhere, elsewhere));
    return cause;
}

// ---- the hot path: one call through the driver's row ------------------------------------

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
    if (taken_driver->signal_safe) port_driver->write_from_signal(value);
}

bool port_signal_safe() {
    return taken_driver->signal_safe;
}

// ---- acquiring the port and ending the process ------------------------------------------

void port_acquire() {
    PortChoice choice = choose_port();
    taken_driver = port_driver = take_port(&choice);
    const bool pacing = choice.access_floor_ns != 0 && !taken_driver->paces_itself;
    if (pacing) port_driver = paced(taken_driver, choice.access_floor_ns);
    // While the privileges last: locking may need them.
    lock_memory();
    if (const char* problem = drop_privileges()) exit_with_line("%s", problem);
    // With the caller's rights, as every file of the operator's.
    port_driver = recorded(port_driver, taken_driver, pacing, choice);
}

void platform_exit(int status) {
    // The lines of the accesses still held by the driver are written as it lets go.
    port_driver->release();
    port_driver = &NO_DRIVER;
    std::exit(finish_records(flush_standard_output(status)));
}

// The kernel releases the claim, the lines and the locks when the descriptors close with the
// process; the records of the run are put in place as far as they go.
void platform_exit_from_signal(int status) {
    finish_records_from_signal();
    _exit(status);
}
