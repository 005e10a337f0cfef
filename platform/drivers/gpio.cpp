// The GPIO driver: the adapter's lines wired to lines of a GPIO chip, reached through the kernel's
// GPIO character device. Written on the kernel's uAPI v2 (<linux/gpio.h>) directly rather than
// through libgpiod: Debian 12 ships libgpiod 1.6, whose API is not libgpiod 2's, while the
// uAPI v2 is stable since Linux 5.10 and needs no library at all. All five lines are one
// request, so that a data write is one ioctl that sets the four outputs together. It takes
// "/dev/gpiochipN:E,C,R,D,S", the chip and the line offsets of the adapter's five lines.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
// The GPIO request numbers need the ioctl macros first.
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string_view>

#include "platform/hw_port.h"
#include "platform/platform.h"
#include "util/number.h"
#include "wire/wire.h"

namespace {

constexpr const char* GPIO_PREFIX = "/dev/gpiochip";
// A chip number and a line offset: far beyond any machine's.
constexpr std::uint32_t LARGEST_CHIP_NUMBER = 999;
constexpr std::uint32_t LARGEST_LINE_OFFSET = 65535;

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

// The choice: the chip's node and the offsets of enable, clock, reset, data and the return line.
char chosen_chip[sizeof "/dev/gpiochip" + 3];
std::uint32_t chosen_offsets[ADAPTER_LINES] = {};

int chip_fd = -1;
int lines_fd = -1;
const char* chip_path = nullptr;
bool pulled_up = false;

// ---- the value --------------------------------------------------------------------------

// Decimal digits from p up to a largest value, without leading zeros; the end, or null.
const char* decimal(const char* p, std::uint32_t largest, std::uint32_t* value) {
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return nullptr;
    std::uint64_t number = 0;
    std::string_view rest;
    if (read_number(p, 10, 0, largest, &number, &rest) != Reading::NUMBER) return nullptr;
    *value = static_cast<std::uint32_t>(number);
    return rest.data();
}

// "/dev/gpiochipN:E,C,R,D,S": five distinct offsets. Offsets that read as numbers but are not
// five, or not five different lines, are refused with what is wrong with them.
bool read_value(const char* value, PortChoice* choice) {
    std::uint32_t chip = 0;
    const char* p = decimal(value + std::strlen(GPIO_PREFIX), LARGEST_CHIP_NUMBER, &chip);
    if (p == nullptr || *p != ':') return false;
    std::snprintf(chosen_chip, sizeof chosen_chip, "%s%u", GPIO_PREFIX,
                  static_cast<unsigned>(chip));
    std::uint32_t offsets[ADAPTER_LINES + 1] = {};
    unsigned count = 0;
    for (;;) {
        std::uint32_t offset = 0;
        p = decimal(p + 1, LARGEST_LINE_OFFSET, &offset);
        if (p == nullptr || (*p != ',' && *p != '\0')) return false;
        if (count <= ADAPTER_LINES) offsets[count] = offset;
        ++count;
        if (*p == '\0') break;
    }
    if (count != ADAPTER_LINES) {
        refuse_port_value(
            "%u line offsets; it takes five: enable, clock, reset, data and the return line",
            count);
    }
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
        for (unsigned j = 0; j < i; ++j) {
            if (offsets[j] == offsets[i]) {
                refuse_port_value("line %u given twice; the five lines must differ",
                                  static_cast<unsigned>(offsets[i]));
            }
        }
        chosen_offsets[i] = offsets[i];
    }
    choice->path = chosen_chip;
    return true;
}

const char* forms(bool setuid) {
    return setuid ? "/dev/gpiochipN:E,C,R,D,S"
                  : "/dev/gpiochipN:E,C,R,D,S (the line offsets of enable, clock, reset, data "
                    "and the return line)";
}

// ---- the lines ----------------------------------------------------------------------------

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
int request_lines(const std::uint32_t offsets[ADAPTER_LINES], const char* consumer, bool pull_up) {
    gpio_v2_line_request request = {};
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) request.offsets[i] = offsets[i];
    std::strncpy(request.consumer, consumer, sizeof request.consumer - 1);
    request.num_lines = ADAPTER_LINES;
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
    note_why_not_taken("%s: ", chip);
    note_system_reason(error, hint(error));
    return PORT_REFUSED;
}

// Where the lines are: the chip's offsets, as the operator gave them.
char places[ADAPTER_LINES][sizeof "line 65535"];
char wires[sizeof "lines 65535, 65535, 65535, 65535 and 65535"];

void name_lines(PortWiring* wiring) {
    const std::uint32_t* offsets = chosen_offsets;
    wiring->port = chosen_chip;
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
        std::snprintf(places[i], sizeof places[i], "line %u", static_cast<unsigned>(offsets[i]));
        wiring->place[i] = places[i];
    }
    std::snprintf(wires, sizeof wires, "lines %u, %u, %u, %u and %u",
                  static_cast<unsigned>(offsets[0]), static_cast<unsigned>(offsets[1]),
                  static_cast<unsigned>(offsets[2]), static_cast<unsigned>(offsets[3]),
                  static_cast<unsigned>(offsets[4]));
    wiring->wires = wires;
    wiring->ground = "the board's ground";
    wiring->elsewhere = "other lines";
    wiring->pull_up = pulled_up ? PULL_UP_CHIP : PULL_UP_REFUSED;
}

// Locks the chip and requests the five lines under the program's name.
PortTaken take(PortChoice*, PortWiring* wiring) {
    const char* chip = chosen_chip;
    const std::uint32_t* offsets = chosen_offsets;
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
        note_why_not_taken("%s: not a GPIO chip: ", chip);
        note_system_reason(error, nullptr);
        return PORT_REFUSED;
    }
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
        if (offsets[i] >= info.lines) {
            close(fd);
            note_why_not_taken("%s: no line %u: the chip has %u lines", chip,
                               static_cast<unsigned>(offsets[i]),
                               static_cast<unsigned>(info.lines));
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
        note_why_not_taken("%s: lines %u,%u,%u,%u,%u: ", chip, static_cast<unsigned>(offsets[0]),
                           static_cast<unsigned>(offsets[1]), static_cast<unsigned>(offsets[2]),
                           static_cast<unsigned>(offsets[3]), static_cast<unsigned>(offsets[4]));
        note_system_reason(error, hint(error));
        return PORT_REFUSED;
    }
    lines_fd = lines;
    chip_path = chip;
    name_lines(wiring);
    return PORT_TAKEN;
}

}  // namespace

extern const PortDriver GPIO_DRIVER = {
    .name = "GPIO",
    .prefix = GPIO_PREFIX,
    .first_port = nullptr,
    .read_value = read_value,
    .setuid_may_take = nullptr,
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
