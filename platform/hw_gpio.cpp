// The GPIO driver: the adapter's lines wired to lines of a GPIO chip, reached through the kernel's
// GPIO character device. Written on the kernel's uAPI v2 (<linux/gpio.h>) directly rather than
// through libgpiod: Debian 12 ships libgpiod 1.6, whose API is not libgpiod 2's, while the
// uAPI v2 is stable since Linux 5.10 and needs no library at all. All five lines are one
// request, so that a data write is one ioctl that sets the four outputs together.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
// The GPIO request numbers need the ioctl macros first.
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/hw_port.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

// The lines in the order of the request: four outputs from the data register's lines (enable,
// clock and reset at their own bits, 0 to 2; data, bit 4 there, as line 3), then the return
// line, read as its status bit.
constexpr std::uint64_t OUTPUT_LINES = 0x0F;
constexpr std::uint64_t DATA_OUTPUT = 0x08;
constexpr std::uint64_t RETURN_LINE = 0x10;
constexpr std::uint8_t LOW_DATA_BITS = LINE_ENABLE | LINE_CLOCK | LINE_RESET;
static_assert(LOW_DATA_BITS == 0x07 && (LINE_DATA >> 1) == DATA_OUTPUT);
// The kernel's own "not supported", which some chips hand back for a bias they lack.
constexpr int KERNEL_ENOTSUPP = 524;

constexpr std::uint64_t lines_of(std::uint8_t value) {
    return (value & LOW_DATA_BITS) | ((value & LINE_DATA) >> 1);
}
constexpr std::uint8_t value_of(std::uint64_t lines) {
    return static_cast<std::uint8_t>((lines & LOW_DATA_BITS) | ((lines & DATA_OUTPUT) << 1));
}
static_assert(lines_of(0x13) == 0x0B && value_of(0x0B) == 0x13 && lines_of(0x05) == 0x05);

int chip_fd = -1;
int lines_fd = -1;
const char* chip_path = nullptr;
bool pulled_up = false;

[[noreturn, gnu::cold, gnu::noinline]] void lost(const char* access) {
    int reason = errno;
    // The chip may still take this one write; the lines should not stay driving the device.
    gpio_v2_line_values rest = {lines_of(LINES_AT_REST), OUTPUT_LINES};
    ioctl(lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &rest);
    port_lost(chip_path, access, reason);
}

void write_data(std::uint8_t value) {
    gpio_v2_line_values values = {lines_of(value), OUTPUT_LINES};
    if (ioctl(lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) [[unlikely]]
        lost("setting the output lines");
}

// A delay only: the outputs read back, so that it is one access like the others.
std::uint8_t read_data() {
    gpio_v2_line_values values = {0, OUTPUT_LINES};
    if (ioctl(lines_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) [[unlikely]]
        lost("reading the output lines");
    return value_of(values.bits);
}

std::uint8_t read_status() {
    gpio_v2_line_values values = {0, RETURN_LINE};
    if (ioctl(lines_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) [[unlikely]]
        lost("reading the return line");
    return (values.bits & RETURN_LINE) != 0 ? STATUS_RETURN : 0;
}

bool refused_as_unsupported(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;
}

// The outputs start at rest (all low); the return line is an input with a pull-up, since with
// the device wired to the chip directly the adapter's pull-up is not there.
int request_lines(const std::uint32_t offsets[GPIO_PORT_LINES], const char* consumer,
                  bool pull_up) {
    gpio_v2_line_request request = {};
    for (unsigned i = 0; i < GPIO_PORT_LINES; ++i) request.offsets[i] = offsets[i];
    std::strncpy(request.consumer, consumer, sizeof request.consumer - 1);
    request.num_lines = GPIO_PORT_LINES;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    request.config.num_attrs = 2;
    gpio_v2_line_config_attribute& input = request.config.attrs[0];
    input.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    input.attr.flags = GPIO_V2_LINE_FLAG_INPUT | (pull_up ? GPIO_V2_LINE_FLAG_BIAS_PULL_UP : 0);
    input.mask = RETURN_LINE;
    gpio_v2_line_config_attribute& rest = request.config.attrs[1];
    rest.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    rest.attr.values = 0;
    rest.mask = OUTPUT_LINES;
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) return -1;
    return request.fd;
}

void write_from_signal(std::uint8_t value) {
    gpio_v2_line_values values = {lines_of(value), OUTPUT_LINES};
    ioctl(lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

void release() {
    close(lines_fd);
    close(chip_fd);
    lines_fd = chip_fd = -1;
}

// A hint for the operator where the system's reason alone does not say what to do.
const char* hint(int error) {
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

PortTaken refused(const char* chip, int error) {
    port_why("%s: ", chip);
    port_why_reason(error, hint(error));
    return PORT_REFUSED;
}

// Where the lines are: the chip's offsets, as the operator gave them.
char places[GPIO_PORT_LINES][sizeof "line 65535"];
char wires[sizeof "lines 65535, 65535, 65535, 65535 and 65535"];

void name_lines(const PortChoice& choice, PortWiring* wiring) {
    const std::uint32_t* offsets = choice.offsets;
    wiring->port = choice.path;
    for (unsigned i = 0; i < GPIO_PORT_LINES; ++i) {
        std::snprintf(places[i], sizeof places[i], "line %u", static_cast<unsigned>(offsets[i]));
        wiring->place[i] = places[i];
    }
    std::snprintf(wires, sizeof wires, "lines %u, %u, %u, %u and %u",
                  static_cast<unsigned>(offsets[0]), static_cast<unsigned>(offsets[1]),
                  static_cast<unsigned>(offsets[2]), static_cast<unsigned>(offsets[3]),
                  static_cast<unsigned>(offsets[4]));
    wiring->wires = wires;
    wiring->ground = "the board's ground";
    wiring->on_gpio = true;
    wiring->chip_pull_up = pulled_up;
}

// Locks the chip and requests the five lines under the program's name.
PortTaken take(PortChoice* choice, PortWiring* wiring) {
    const char* chip = choice->path;
    const std::uint32_t* offsets = choice->offsets;
    int fd = open(chip, O_RDWR | O_CLOEXEC);
    if (fd == -1) return refused(chip, errno);
    // One run per chip: a second one is told at once rather than meeting the first's lines.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? PORT_IN_USE : refused(chip, error);
    }
    gpiochip_info info = {};
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
        int error = errno;
        close(fd);
        port_why("%s: not a GPIO chip: ", chip);
        port_why_reason(error, nullptr);
        return PORT_REFUSED;
    }
    for (unsigned i = 0; i < GPIO_PORT_LINES; ++i) {
        if (offsets[i] >= info.lines) {
            close(fd);
            port_why("%s: no line %u: the chip has %u lines", chip,
                     static_cast<unsigned>(offsets[i]), static_cast<unsigned>(info.lines));
            return PORT_REFUSED;
        }
    }
    chip_fd = fd;
    pulled_up = true;
    int lines = request_lines(offsets, platform_program_name, true);
    // A chip without bias is asked again for a plain input; the adapter's pull-up must hold
    // the return line then.
    if (lines == -1 && refused_as_unsupported(errno)) {
        pulled_up = false;
        lines = request_lines(offsets, platform_program_name, false);
    }
    if (lines == -1) {
        int error = errno;
        close(fd);
        chip_fd = -1;
        port_why("%s: lines %u,%u,%u,%u,%u: ", chip, static_cast<unsigned>(offsets[0]),
                 static_cast<unsigned>(offsets[1]), static_cast<unsigned>(offsets[2]),
                 static_cast<unsigned>(offsets[3]), static_cast<unsigned>(offsets[4]));
        port_why_reason(error, hint(error));
        return PORT_REFUSED;
    }
    lines_fd = lines;
    chip_path = chip;
    name_lines(*choice, wiring);
    return PORT_TAKEN;
}

}  // namespace

const PortDriver GPIO_DRIVER = {take,
                                write_data,
                                read_data,
                                read_status,
                                sample_at_once<read_status>,
                                samples_in_hand,
                                write_from_signal,
                                release};
