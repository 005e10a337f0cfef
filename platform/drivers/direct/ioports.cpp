// The kernel's list of I/O regions, one a line, nested by two spaces a level:
//
//     0000-0cf7 : PCI Bus 0000:00
//       0060-0060 : keyboard
//       0378-037a : parport0
//     e000-efff : PCI Bus 0000:03
//       e000-e01f : 0000:03:00.0
//
// A bus window, a PCI function that no driver has bound and a PnP entry say where a device may
// be, not that a driver uses it; the parallel port's own regions are the port itself. Anything
// else belongs to a driver. An unprivileged reader gets every region as 0000-0000, which
// overlaps no base (a base is never 0), so that such a list counts as no list at all.
#include "platform/drivers/direct/ioports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "util/number.h"

namespace {

constexpr const char* IO_PORTS = "/proc/ioports";
// Room for the list of any machine; a list longer still is looked at as far as it fits.
char list[32768];
// What the line of the refusal names: "0060-0060 belongs to keyboard".
constexpr std::size_t SHOWN_NAME = 48;
char holder[sizeof "ffffffff-ffffffff belongs to " + SHOWN_NAME];

bool starts_with(const char* text, std::size_t length, const char* prefix) {
    const std::size_t prefix_length = std::strlen(prefix);
    return length >= prefix_length && std::strncmp(text, prefix, prefix_length) == 0;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "0000:03:00.0": a PCI function's address, the name of a card's range with no driver bound.
bool is_pci_address(const char* name, std::size_t length) {
    constexpr char SHAPE[] = "hhhh:hh:hh.h";
    if (length != sizeof SHAPE - 1) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (SHAPE[i] == 'h' ? !is_hex(name[i]) : name[i] != SHAPE[i]) return false;
    }
    return true;
}

bool is_driver(const char* name, std::size_t length) {
    return !starts_with(name, length, "PCI Bus ") && !starts_with(name, length, "pnp ") &&
           !starts_with(name, length, "parport") && !is_pci_address(name, length);
}

// Hexadecimal digits from p on, up to 32 bits; the end, or null when there are none.
const char* hex_number(const char* p, const char* end, unsigned long* value) {
    std::uint64_t number = 0;
    std::string_view rest;
    if (read_number(std::string_view(p, static_cast<std::size_t>(end - p)), 16, 0, UINT32_MAX,
                    &number, &rest) != Reading::NUMBER)
        return nullptr;
    *value = static_cast<unsigned long>(number);
    return rest.data();
}

std::size_t read_list() {
    const int fd = open(IO_PORTS, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return 0;
    std::size_t got = 0;
    for (ssize_t n; got < sizeof list && (n = read(fd, list + got, sizeof list - got)) != 0;) {
        if (n < 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return got;
}

}  // namespace

const char* io_region_of_another_driver(std::uint16_t base, unsigned count) {
    const unsigned long low = base, high = base + count - 1ul;
    const std::size_t size = read_list();
    for (const char* line = list; line < list + size;) {
        const char* end = static_cast<const char*>(std::memchr(line, '\n', list + size - line));
        if (end == nullptr) break;  // a line cut short by the room
        const char* next = end + 1;
        const char* range = line;
        while (range < end && *range == ' ') ++range;
        const char* p = range;
        unsigned long first = 0, last = 0;
        p = hex_number(p, end, &first);
        if (p != nullptr && p < end && *p == '-') p = hex_number(p + 1, end, &last);
        if (p != nullptr && end - p >= 3 && std::strncmp(p, " : ", 3) == 0) {
            const char* name = p + 3;
            const std::size_t length = static_cast<std::size_t>(end - name);
            if (first <= high && last >= low && is_driver(name, length)) {
                int at = std::snprintf(holder, sizeof holder, "%.*s belongs to ",
                                       static_cast<int>(p - range), range);
                // The driver's name as the kernel gives it, shown only where it is plain text.
                for (std::size_t i = 0; i < length && i < SHOWN_NAME; ++i) {
                    const char c = name[i];
                    holder[at++] = c >= 0x20 && c < 0x7F ? c : '?';
                }
                holder[at] = '\0';
                return holder;
            }
        }
        line = next;
    }
    return nullptr;
}
