// The choice of port, from the environment: LPTPROG_PORT names the port and LPTPROG_ACCESS_NS a
// floor on each access's time, both read once, before the port is acquired. In a setuid or
// setgid run the environment is the caller's while the process still holds raised rights, so
// only names that cannot reach anything but a port are taken there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/hw_port.h"
#include "util/number.h"

namespace {

constexpr const char* PORT_VARIABLE = "LPTPROG_PORT";
constexpr const char* FLOOR_VARIABLE = "LPTPROG_ACCESS_NS";
constexpr const char* PARPORT_PREFIX = "/dev/parport";
constexpr const char* GPIO_PREFIX = "/dev/gpiochip";
constexpr const char* FTDI_PREFIX = "ftdi:";
// Where the kernel lists its parallel ports, one folder each with the port's base-addr.
constexpr const char* KERNEL_PORTS = "/proc/sys/dev/parport";

// A device number (parportN, gpiochipN) and a line offset: far beyond any machine's.
constexpr std::uint32_t LARGEST_DEVICE_NUMBER = 999;
constexpr std::uint32_t LARGEST_LINE_OFFSET = 65535;
// The status and control registers follow the base, and all three must be I/O addresses.
constexpr std::uint32_t LOWEST_BASE = 0x0001;
constexpr std::uint32_t HIGHEST_BASE = 0xFFFD;
#if LPT_DIRECT_IO
constexpr unsigned BASE_DIGITS = 4;
#endif
constexpr std::uint32_t LONGEST_ACCESS_FLOOR_NS = 1000000;
// USB IDs are four hex digits; FTDI chips' serial numbers are a few letters and digits.
constexpr unsigned USB_ID_DIGITS = 4;
constexpr std::size_t LONGEST_SERIAL = 32;
constexpr unsigned FTDI_HIGHEST_BIT = 7;
// What a setuid run may open: FTDI's own vendor, with the FT232R, FT2232H and FT232H.
constexpr std::uint16_t FTDI_VENDOR = 0x0403;
constexpr std::uint16_t FTDI_PRODUCTS[] = {0x6001, 0x6010, 0x6014};

#if LPT_DIRECT_IO
constexpr const char* PORT_FORMS =
    "/dev/parportN or another ppdev node, 0xBASE (direct I/O at 0x0001 to 0xFFFD), "
    "/dev/gpiochipN:E,C,R,D,S (the line offsets of enable, clock, reset, data and the return "
    "line), or ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its "
    "bits 0 to 7)";
constexpr const char* SECURE_PORT_FORMS =
    "/dev/parportN, 0xBASE of a port that the kernel lists, /dev/gpiochipN:E,C,R,D,S, or "
    "ftdi:[0403:PID[:SERIAL]/][A|B][:E,C,R,D,S] with PID 6001, 6010 or 6014";
#else
constexpr const char* PORT_FORMS =
    "/dev/parportN or another ppdev node, /dev/gpiochipN:E,C,R,D,S (the line offsets of "
    "enable, clock, reset, data and the return line), or "
    "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its bits 0 to 7)";
constexpr const char* SECURE_PORT_FORMS =
    "/dev/parportN, /dev/gpiochipN:E,C,R,D,S, or ftdi:[0403:PID[:SERIAL]/][A|B][:E,C,R,D,S] "
    "with PID 6001, 6010 or 6014";
#endif

char chip_path[sizeof "/dev/gpiochip" + 3];
char ftdi_serial[LONGEST_SERIAL + 1];

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Decimal digits from p up to a largest value, without leading zeros; the end, or null.
const char* decimal(const char* p, std::uint32_t largest, std::uint32_t* value) {
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return nullptr;
    std::uint64_t number = 0;
    std::string_view rest;
    if (read_number(p, 10, 0, largest, &number, &rest) != Reading::NUMBER) return nullptr;
    *value = static_cast<std::uint32_t>(number);
    return rest.data();
}

#if LPT_DIRECT_IO
// "0x" and one to four hexadecimal digits.
bool parse_base(const char* text, std::uint32_t* base) {
    const std::string_view digits = std::string_view(text).substr(2);
    std::uint64_t value = 0;
    if (digits.size() > BASE_DIGITS ||
        read_number(digits, 16, LOWEST_BASE, HIGHEST_BASE, &value) != Reading::NUMBER)
        return false;
    *base = static_cast<std::uint32_t>(value);
    return true;
}

#endif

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

}  // namespace

#if LPT_DIRECT_IO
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

#endif

namespace {

[[noreturn]] void refuse_gpio_lines(const char* format, unsigned value);

// "/dev/gpiochipN:E,C,R,D,S": five distinct offsets. Offsets that read as numbers but are not
// five, or not five different lines, are refused with what is wrong with them.
bool parse_gpio(const char* text, PortChoice* choice) {
    std::uint32_t chip = 0;
    const char* p = decimal(text + std::strlen(GPIO_PREFIX), LARGEST_DEVICE_NUMBER, &chip);
    if (p == nullptr || *p != ':') return false;
    std::snprintf(chip_path, sizeof chip_path, "%s%u", GPIO_PREFIX, static_cast<unsigned>(chip));
    std::uint32_t offsets[GPIO_PORT_LINES + 1] = {};
    unsigned count = 0;
    for (;;) {
        std::uint32_t offset = 0;
        p = decimal(p + 1, LARGEST_LINE_OFFSET, &offset);
        if (p == nullptr || (*p != ',' && *p != '\0')) return false;
        if (count <= GPIO_PORT_LINES) offsets[count] = offset;
        ++count;
        if (*p == '\0') break;
    }
    if (count != GPIO_PORT_LINES) {
        refuse_gpio_lines(
            "%u line offsets; it takes five: enable, clock, reset, data and the "
            "return line",
            count);
    }
    for (unsigned i = 0; i < GPIO_PORT_LINES; ++i) {
        for (unsigned j = 0; j < i; ++j) {
            if (offsets[j] == offsets[i]) {
                refuse_gpio_lines("line %u given twice; the five lines must differ", offsets[i]);
            }
        }
        choice->offsets[i] = offsets[i];
    }
    choice->kind = PORT_GPIO;
    choice->path = chip_path;
    return true;
}

// Exactly four hexadecimal digits; the end, or null.
const char* usb_id(const char* p, std::uint16_t* id) {
    const std::string_view digits(p, strnlen(p, USB_ID_DIGITS));
    std::uint64_t value = 0;
    if (digits.size() != USB_ID_DIGITS ||
        read_number(digits, 16, 0, UINT16_MAX, &value) != Reading::NUMBER)
        return nullptr;
    *id = static_cast<std::uint16_t>(value);
    return p + USB_ID_DIGITS;
}

bool is_serial_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "VID:PID[:SERIAL]" up to the slash.
bool parse_usb_device(const char* p, const char* slash, FtdiChoice* ftdi) {
    p = usb_id(p, &ftdi->vendor);
    if (p == nullptr || *p != ':') return false;
    p = usb_id(p + 1, &ftdi->product);
    if (p == nullptr) return false;
    if (p == slash) return true;
    if (*p != ':') return false;
    const std::size_t length = static_cast<std::size_t>(slash - (p + 1));
    if (length == 0 || length > LONGEST_SERIAL) return false;
    for (const char* c = p + 1; c != slash; ++c) {
        if (!is_serial_char(*c)) return false;
    }
    std::memcpy(ftdi_serial, p + 1, length);
    ftdi_serial[length] = '\0';
    ftdi->serial = ftdi_serial;
    return true;
}

bool setuid_may_open(const FtdiChoice& ftdi) {
    if (ftdi.vendor == 0) return true;
    if (ftdi.vendor != FTDI_VENDOR) return false;
    for (std::uint16_t product : FTDI_PRODUCTS) {
        if (ftdi.product == product) return true;
    }
    return false;
}

// "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S]": the lines distinct bits 0 to 7.
bool parse_ftdi(const char* text, bool secure, PortChoice* choice) {
    FtdiChoice& ftdi = choice->ftdi;
    const char* p = text + std::strlen(FTDI_PREFIX);
    if (const char* slash = std::strchr(p, '/')) {
        if (!parse_usb_device(p, slash, &ftdi)) return false;
        p = slash + 1;
    }
    if (*p == 'A' || *p == 'B') ftdi.interface = static_cast<unsigned char>(*p++ - 'A');
    if (*p == ':') {
        for (unsigned i = 0; i < FTDI_PORT_LINES; ++i) {
            if (i > 0 && *p != ',') return false;
            const char digit = p[1];
            if (digit < '0' || digit > static_cast<char>('0' + FTDI_HIGHEST_BIT)) return false;
            ftdi.lines[i] = static_cast<std::uint8_t>(digit - '0');
            for (unsigned j = 0; j < i; ++j) {
                if (ftdi.lines[j] == ftdi.lines[i]) return false;
            }
            p += 2;
        }
    }
    if (*p != '\0' || (secure && !setuid_may_open(ftdi))) return false;
    choice->kind = PORT_FTDI;
    return true;
}

// "/dev/parportN" as it stands.
bool is_parport_name(const char* text) {
    if (!starts_with(text, PARPORT_PREFIX)) return false;
    std::uint32_t number = 0;
    const char* end = decimal(text + std::strlen(PARPORT_PREFIX), LARGEST_DEVICE_NUMBER, &number);
    return end != nullptr && *end == '\0';
}

bool parse_port(const char* text, bool secure, PortChoice* choice) {
    if (starts_with(text, "0x")) {
#if LPT_DIRECT_IO
        std::uint32_t base = 0;
        if (!parse_base(text, &base) || (secure && !kernel_lists_base(base))) return false;
        choice->kind = PORT_BASE;
        choice->base = static_cast<std::uint16_t>(base);
        return true;
#else
        return false;
#endif
    }
    if (starts_with(text, GPIO_PREFIX)) return parse_gpio(text, choice);
    if (starts_with(text, FTDI_PREFIX)) return parse_ftdi(text, secure, choice);
    // A setuid run opens nothing but the kernel's own names; any other run opens the path it
    // is given, a udev link to a port, say, and refuses it unless it is a ppdev node.
    if (secure ? !is_parport_name(text) : std::strchr(text, '/') == nullptr) return false;
    choice->kind = PORT_NODE;
    choice->path = text;
    return true;
}

bool parse_floor(const char* text, std::uint32_t* floor_ns) {
    std::uint64_t value = 0;
    if (read_number(text, 10, 0, LONGEST_ACCESS_FLOOR_NS, &value) != Reading::NUMBER) return false;
    *floor_ns = static_cast<std::uint32_t>(value);
    return true;
}

const char* port_value = nullptr;
bool secure_run = false;

[[noreturn]] void refuse_floor(const char* text) {
    port_line("%s=%s: not a floor; it takes nanoseconds from 0 to %u (0 turns pacing off)",
              FLOOR_VARIABLE, shown_value(text), static_cast<unsigned>(LONGEST_ACCESS_FLOOR_NS));
}

void refuse_gpio_lines(const char* format, unsigned value) {
    char what[128];
    std::snprintf(what, sizeof what, format, value);
    port_line("%s=%s: %s", PORT_VARIABLE, shown_value(port_value), what);
}

}  // namespace

void refuse_port_choice() {
    if (secure_run) {
        port_line("%s=%s: not taken in a setuid or setgid run; it takes %s", PORT_VARIABLE,
                  shown_value(port_value), SECURE_PORT_FORMS);
    }
    port_line("%s=%s: not a port; it takes %s", PORT_VARIABLE, shown_value(port_value), PORT_FORMS);
}

PortChoice choose_port() {
    PortChoice choice;
    // A setuid run: the environment was set by whoever started it.
    secure_run = getauxval(AT_SECURE) != 0;
    choice.secure = secure_run;
    const char* port = std::getenv(PORT_VARIABLE);
    if (port != nullptr && *port != '\0') {
        port_value = port;
        if (!parse_port(port, secure_run, &choice)) refuse_port_choice();
    }
    const char* floor = std::getenv(FLOOR_VARIABLE);
    if (floor != nullptr && *floor != '\0' && !parse_floor(floor, &choice.access_floor_ns))
        refuse_floor(floor);
    return choice;
}

bool kernel_port_base(int port_number, std::uint16_t* base) {
    char path[sizeof "/proc/sys/dev/parport/parport/base-addr" + 12];
    std::snprintf(path, sizeof path, "%s/parport%d/base-addr", KERNEL_PORTS, port_number);
    return read_base(path, base);
}
