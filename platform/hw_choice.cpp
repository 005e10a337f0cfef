// The choice of port, from the environment: LPTPROG_PORT names the port and LPTPROG_ACCESS_NS a
// floor on each access's time, both read once, before the port is acquired. In a setuid or
// setgid run the environment is the caller's while the process still holds raised rights, so
// only the values that each driver's setuid rule lets through are taken there. What a value
// means is the driver's own: this file knows only the order in which the drivers are asked.
#include <sys/auxv.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hw_port.h"
#include "platform/record/record.h"
#include "util/number.h"

// The drivers, each in its own file of platform/drivers/.
extern const PortDriver PPDEV_DRIVER;
#if LPT_DIRECT_IO
extern const PortDriver DIRECT_DRIVER;
#endif
extern const PortDriver GPIO_DRIVER;
extern const PortDriver FTDI_DRIVER;

namespace {

// The order in which the drivers are asked: for the first port, for the driver whose form a
// value takes, and for the drivers that stand in for another one; the refusal lists their
// forms in this order too.
constexpr const PortDriver* DRIVER_ORDER[] = {
    &PPDEV_DRIVER,
#if LPT_DIRECT_IO
    &DIRECT_DRIVER,
#endif
    &GPIO_DRIVER,
    &FTDI_DRIVER,
};

constexpr const char* PORT_VARIABLE = "LPTPROG_PORT";
constexpr const char* FLOOR_VARIABLE = "LPTPROG_ACCESS_NS";
constexpr std::uint32_t LONGEST_ACCESS_FLOOR_NS = 1000000;

const char* port_value = nullptr;
bool secure_run = false;

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The driver whose start the value has, else the one that takes the paths.
const PortDriver* driver_of(const char* value) {
    const PortDriver* of_paths = nullptr;
    for (const PortDriver* driver : DRIVER_ORDER) {
        if (driver->prefix == nullptr) {
            if (of_paths == nullptr) of_paths = driver;
        } else if (starts_with(value, driver->prefix)) {
            return driver;
        }
    }
    return of_paths;
}

// The first port: the first driver in the order that has one, as if it had been named.
void choose_first_port(PortChoice* choice) {
    for (const PortDriver* driver : DRIVER_ORDER) {
        if (driver->first_port != nullptr && driver->read_value(driver->first_port, choice)) {
            choice->driver = driver;
            return;
        }
    }
}

bool parse_floor(const char* text, std::uint32_t* floor_ns) {
    std::uint64_t value = 0;
    if (read_number(text, 10, 0, LONGEST_ACCESS_FLOOR_NS, &value) != Reading::NUMBER) return false;
    *floor_ns = static_cast<std::uint32_t>(value);
    return true;
}

// A record's file as its variable names it; unset or empty: none.
const char* named_file(const char* variable) {
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? path : nullptr;
}

[[noreturn]] void refuse_floor(const char* text) {
    exit_with_line("%s=%s: not a floor; it takes nanoseconds from 0 to %u (0 turns pacing off)",
                   FLOOR_VARIABLE, escaped(text), static_cast<unsigned>(LONGEST_ACCESS_FLOOR_NS));
}

// Every driver's forms, "A, B, or C", for the run that this is.
const char* all_forms(bool setuid) {
    static char forms[2048];
    constexpr unsigned COUNT = sizeof DRIVER_ORDER / sizeof DRIVER_ORDER[0];
    std::size_t used = 0;
    for (unsigned i = 0; i < COUNT && used < sizeof forms; ++i) {
        const char* between = i == 0 ? "" : i + 1 == COUNT ? ", or " : ", ";
        int added = std::snprintf(forms + used, sizeof forms - used, "%s%s", between,
                                  DRIVER_ORDER[i]->forms(setuid));
        if (added > 0) used += static_cast<std::size_t>(added);
    }
    return forms;
}

}  // namespace

void refuse_port_choice() {
    if (secure_run) {
        exit_with_line("%s=%s: not taken in a setuid or setgid run; it takes %s", PORT_VARIABLE,
                       escaped(port_value), all_forms(true));
    }
    exit_with_line("%s=%s: not a port; it takes %s", PORT_VARIABLE, escaped(port_value),
                   all_forms(false));
}

void refuse_port_value(const char* format, ...) {
    char what[256];
    va_list details;
    va_start(details, format);
    std::vsnprintf(what, sizeof what, format, details);
    va_end(details);
    exit_with_line("%s=%s: %s", PORT_VARIABLE, escaped(port_value), what);
}

PortChoice choose_port() {
    PortChoice choice;
    // A setuid run: the environment was set by whoever started it.
    secure_run = getauxval(AT_SECURE) != 0;
    choice.secure = secure_run;
    const char* port = std::getenv(PORT_VARIABLE);
    if (port != nullptr && *port != '\0') {
        port_value = port;
        choice.named = true;
        const PortDriver* driver = driver_of(port);
        if (driver == nullptr || !driver->read_value(port, &choice)) refuse_port_choice();
        if (secure_run && driver->setuid_may_take != nullptr && !driver->setuid_may_take(choice))
            refuse_port_choice();
        choice.driver = driver;
    } else {
        choose_first_port(&choice);
    }
    const char* floor = std::getenv(FLOOR_VARIABLE);
    if (floor != nullptr && *floor != '\0' && !parse_floor(floor, &choice.access_floor_ns))
        refuse_floor(floor);
    choice.trace_path = named_file(TRACE_VARIABLE);
    choice.vcd_path = named_file(VCD_VARIABLE);
    return choice;
}

const PortDriver* driver_to_ask(const PortChoice& choice, unsigned n) {
    if (choice.driver == nullptr) return nullptr;
    if (n == 0) return choice.driver;
    for (const PortDriver* driver : DRIVER_ORDER) {
        if (driver->stands_in_for == choice.driver && --n == 0) return driver;
    }
    return nullptr;
}
