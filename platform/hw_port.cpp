// The hardware implementation of the seam: the port that LPTPROG_PORT chooses (the first
// parallel port when it is unset), through ppdev, direct I/O or a GPIO chip. Each road fills the
// table of the three port operations, and every access is one call through it; with a floor on
// the access time, the call goes through the paced table, which waits after the road's access.
#include "platform/hw_port.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hw.h"
#include "platform/platform.h"
#include "platform/privileges.h"

namespace {

constexpr const char* FIRST_PORT = "/dev/parport0";
#if LPT_DIRECT_IO
constexpr int FIRST_PORT_NUMBER = 0;
#endif

// Before the port is acquired (the usage roads never acquire it) nothing reaches a port.
void no_write(std::uint8_t) {}
std::uint8_t no_read() {
    return 0;
}
void no_release() {}
constexpr PortRoad NO_ROAD = {no_write, no_read, no_read, no_write, no_release};

const PortRoad* port_road = &NO_ROAD;

// ---- where the lines are, for the companions -------------------------------------------

PortWiring wiring = {"the first parallel port",
                     {"pin 2", "pin 3", "pin 4", "pin 6", "pin 13 (status bit 4)"},
                     "pins 2, 3, 4, 6 and 13",
                     "ground, pins 18 to 25",
                     false,
                     false};
#if LPT_DIRECT_IO
char base_name[sizeof "the I/O base 0x0000"];
#endif
char gpio_places[GPIO_PORT_LINES][sizeof "line 65535"];
char gpio_wires[sizeof "lines 65535, 65535, 65535, 65535 and 65535"];

// ---- the one line when the port cannot be had --------------------------------------------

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

#if LPT_DIRECT_IO
const char* ioperm_hint(int error) {
    if (error == EPERM) return "needs CAP_SYS_RAWIO; refused under Secure Boot lockdown";
    return nullptr;
}
#endif

const char* gpio_hint(int error) {
    switch (error) {
        case ENOENT:
            return "no such GPIO chip";
        case EACCES:
            return "needs the right to the chip, often group gpio";
        case EBUSY:
            return "a line is in use";
        default:
            return nullptr;
    }
}

void print_reason(int error, const char* hint) {
    std::fputs(std::strerror(error), stdout);
    if (hint != nullptr) std::printf(" (%s)", hint);
}

[[noreturn]] void in_use(const char* port) {
    std::printf("%s: %s: in use by another process\n", platform_program_name, port);
    platform_exit(1);
}

#if LPT_DIRECT_IO
// N of "/dev/parportN" as it stands, for a node that could not even be looked at; else -1.
int number_in_name(const char* node) {
    const char* digits = node + std::strlen("/dev/parport");
    if (std::strncmp(node, "/dev/parport", std::strlen("/dev/parport")) != 0 || *digits == '\0')
        return -1;
    int number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || number > 999) return -1;
        number = number * 10 + (*p - '0');
    }
    return number;
}
#endif

// ---- the roads ----------------------------------------------------------------------------

#if LPT_DIRECT_IO
void use_base(std::uint16_t base) {
    port_road = &DIRECT_ROAD;
    std::snprintf(base_name, sizeof base_name, "the I/O base 0x%x", static_cast<unsigned>(base));
    wiring.port = base_name;
}
#endif

// ppdev on the node; failing that, direct I/O at the base the kernel shows for the node's
// port (or, for the first port only, at the usual 0x378).
void take_node(const char* node, bool first_port) {
    int error = 0;
    int number = -1;
    PpdevResult ppdev = ppdev_take(node, &error, &number);
    if (ppdev == PPDEV_TAKEN) {
        port_road = &PPDEV_ROAD;
        wiring.port = node;
        return;
    }
    if (ppdev == PPDEV_IN_USE) in_use(node);
    if (ppdev == PPDEV_NOT_A_NODE && !first_port) refuse_port_choice();
#if LPT_DIRECT_IO
    if (number < 0) number = first_port ? FIRST_PORT_NUMBER : number_in_name(node);
    std::uint16_t base = LPT_DATA;
    const bool have_base = (number >= 0 && kernel_port_base(number, &base)) || first_port;
    int direct_error = 0;
    if (have_base) {
        direct_error = direct_take(base);
        if (direct_error == 0) {
            use_base(base);
            return;
        }
    }
#endif
    std::printf("%s: ", platform_program_name);
    switch (ppdev) {
        case PPDEV_NOT_A_NODE:
            std::printf("%s: not a ppdev node", node);
            break;
        case PPDEV_NOT_LOCKED:
            std::printf("flock %s: ", node);
            print_reason(error, nullptr);
            break;
        case PPDEV_NOT_CLAIMED:
            std::printf("PPCLAIM %s: ", node);
            print_reason(error, ppdev_hint(error));
            break;
        default:
            std::printf("%s: ", node);
            print_reason(error, ppdev_hint(error));
            break;
    }
#if LPT_DIRECT_IO
    if (have_base) {
        std::printf("; ioperm 0x%x: ", static_cast<unsigned>(base));
        print_reason(direct_error, ioperm_hint(direct_error));
    } else if (number >= 0) {
        std::printf("; no I/O base for parport%d in /proc/sys/dev/parport", number);
    } else {
        std::fputs("; no I/O base known for it", stdout);
    }
#endif
    std::fputs("\n", stdout);
    platform_exit(1);
}

#if LPT_DIRECT_IO
void take_base(std::uint16_t base) {
    int error = direct_take(base);
    if (error == 0) {
        use_base(base);
        return;
    }
    std::printf("%s: ioperm 0x%x: ", platform_program_name, static_cast<unsigned>(base));
    print_reason(error, ioperm_hint(error));
    std::fputs("\n", stdout);
    platform_exit(1);
}
#endif

void take_gpio(const PortChoice& choice) {
    int error = 0;
    std::uint32_t chip_lines = 0;
    GpioResult gpio =
        gpio_take(choice.path, choice.offsets, platform_program_name, &error, &chip_lines);
    if (gpio == GPIO_TAKEN) {
        port_road = &GPIO_ROAD;
        wiring.port = choice.path;
        for (unsigned i = 0; i < GPIO_PORT_LINES; ++i) {
            std::snprintf(gpio_places[i], sizeof gpio_places[i], "line %u",
                          static_cast<unsigned>(choice.offsets[i]));
            wiring.place[i] = gpio_places[i];
        }
        std::snprintf(
            gpio_wires, sizeof gpio_wires, "lines %u, %u, %u, %u and %u",
            static_cast<unsigned>(choice.offsets[0]), static_cast<unsigned>(choice.offsets[1]),
            static_cast<unsigned>(choice.offsets[2]), static_cast<unsigned>(choice.offsets[3]),
            static_cast<unsigned>(choice.offsets[4]));
        wiring.wires = gpio_wires;
        wiring.ground = "the board's ground";
        wiring.on_gpio = true;
        wiring.chip_pull_up = gpio_pulled_up();
        return;
    }
    if (gpio == GPIO_IN_USE) in_use(choice.path);
    std::printf("%s: %s: ", platform_program_name, choice.path);
    switch (gpio) {
        case GPIO_NOT_A_CHIP:
            std::fputs("not a GPIO chip: ", stdout);
            print_reason(error, nullptr);
            break;
        case GPIO_NO_SUCH_LINE:
            for (std::uint32_t offset : choice.offsets) {
                if (offset >= chip_lines) {
                    std::printf("no line %u: the chip has %u lines", static_cast<unsigned>(offset),
                                static_cast<unsigned>(chip_lines));
                    break;
                }
            }
            break;
        case GPIO_NOT_REQUESTED:
            std::printf(
                "lines %u,%u,%u,%u,%u: ", static_cast<unsigned>(choice.offsets[0]),
                static_cast<unsigned>(choice.offsets[1]), static_cast<unsigned>(choice.offsets[2]),
                static_cast<unsigned>(choice.offsets[3]), static_cast<unsigned>(choice.offsets[4]));
            print_reason(error, gpio_hint(error));
            break;
        default:
            print_reason(error, gpio_hint(error));
            break;
    }
    std::fputs("\n", stdout);
    platform_exit(1);
}

}  // namespace

void port_lost(const char* port, const char* access, int error) {
    std::printf("%s: %s: %s failed: %s\n", platform_program_name, port, access,
                std::strerror(error));
    platform_exit(1);
}

const PortWiring* port_wiring() {
    return &wiring;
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
    port_road->write_from_signal(value);
}

// ---- acquiring the port and ending the process ------------------------------------------

void port_acquire() {
    const PortChoice choice = choose_port();
    switch (choice.form) {
        case PORT_FIRST:
            take_node(FIRST_PORT, true);
            break;
        case PORT_NODE:
            take_node(choice.path, false);
            break;
        case PORT_BASE:
#if LPT_DIRECT_IO
            take_base(choice.base);
#endif
            break;
        case PORT_GPIO:
            take_gpio(choice);
            break;
    }
    if (choice.access_floor_ns != 0) port_road = paced(port_road, choice.access_floor_ns);
    // While the privileges last: locking may need them.
    lock_memory();
    if (const char* problem = drop_privileges()) {
        std::printf("%s: %s\n", platform_program_name, problem);
        platform_exit(1);
    }
}

void platform_exit(int status) {
    port_road->release();
    port_road = &NO_ROAD;
    std::exit(flush_standard_output(status));
}

// The kernel releases the claim, the lines and the locks when the descriptors close with the
// process.
void platform_exit_from_signal(int status) {
    _exit(status);
}
