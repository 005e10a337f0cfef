// The FTDI driver's chip and its set-up: the chip that the value names found among the USB
// devices, opened through libftdi1 in synchronous bit-bang on the chosen interface, its clock
// set from the access floor, its bits wired to the adapter's lines. There every byte sent is
// put on the bits at one tick of the chip's clock, so the chip, not the host, paces the
// accesses (stream.cpp carries them).
#include "platform/drivers/ftdi/ftdi.h"

#if LPT_FTDI

#include <ftdi.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/drivers/ftdi/chips.h"
#include "wire/wire.h"

namespace ftdi_port {

ftdi_context* chip = nullptr;

}  // namespace ftdi_port

namespace {

using ftdi_port::chip;
using ftdi_port::chosen;

// The start of the names of libusb's environment variables.
constexpr const char* LIBUSB_PREFIX = "LIBUSB_";
// The chip sends what its receive FIFO holds after this many milliseconds at the latest.
constexpr unsigned char LATENCY_MS = 1;

// The data register's enable, clock, reset and data bits, in the order of the wiring.
constexpr std::uint8_t DATA_REGISTER_BITS[] = {LINE_ENABLE, LINE_CLOCK, LINE_RESET, LINE_DATA};
static_assert(sizeof DATA_REGISTER_BITS == WIRED_RETURN);

// libftdi's word for each chip of the table, in its order.
constexpr ftdi_chip_type LIBFTDI_TYPES[] = {TYPE_232H, TYPE_2232H, TYPE_R};
static_assert(sizeof LIBFTDI_TYPES / sizeof LIBFTDI_TYPES[0] == FTDI_CHIP_COUNT);

constexpr std::uint64_t NS_PER_S = 1000000000;
constexpr std::uint64_t PS_PER_S = 1000000000000;
// The baud generator divides by a whole number and eighths, from 2 on; 1 and 1.5 are the two
// special divisors above it.
constexpr unsigned DIVISOR_EIGHTHS = 8;
constexpr unsigned ONE_AND_A_HALF = 12;
constexpr unsigned SMALLEST_FREE_DIVISOR = 2 * DIVISOR_EIGHTHS;
// The longest floor, 1 ms, needs a divisor of 3,000 at most, well below the largest, 16,384.
constexpr unsigned LIBFTDI_BITBANG_FACTOR = 4;

const FtdiChip* kind = nullptr;
char name_of_port[sizeof "FT2232H " + 32 + sizeof " interface B"];
char places[ADAPTER_LINES][sizeof "BDBUS7"];
char wires[sizeof "BDBUS7, " * ADAPTER_LINES + sizeof "and "];

// ---- taking the chip ----------------------------------------------------------------------

void let_go() {
    if (chip == nullptr) return;
    ftdi_usb_close(chip);
    ftdi_free(chip);
    chip = nullptr;
}

// The one line when the chip cannot be had; the chip is let go first.
[[noreturn, gnu::format(printf, 1, 2)]] void refuse(const char* format, ...) {
    static char line[512];
    va_list details;
    va_start(details, format);
    std::vsnprintf(line, sizeof line, format, details);
    va_end(details);
    let_go();
    exit_with_line("%s", line);
}

const FtdiChip* kind_of(ftdi_chip_type type) {
    for (unsigned i = 0; i < FTDI_CHIP_COUNT; ++i) {
        if (LIBFTDI_TYPES[i] == type) return &FTDI_CHIPS[i];
    }
    return nullptr;
}

// The chips that match, and what the message needs when there are none or several.
constexpr unsigned MOST_LISTS = FTDI_CHIP_COUNT;
ftdi_device_list* lists[MOST_LISTS] = {};
char serial_numbers[256];
char found_serial[64];
std::uint16_t found_vendor = 0;
std::uint16_t found_product = 0;
// The chip found, as LPTPROG_PORT would name it alone: "ftdi:0403:6010:FT4XYZ12/B".
char device_name[sizeof "ftdi:0000:0000:/B" + sizeof found_serial];

void free_lists() {
    for (ftdi_device_list*& list : lists) {
        if (list != nullptr) ftdi_list_free(&list);
    }
}

void note_serial(unsigned matches, std::uint16_t vendor, std::uint16_t product,
                 const char* serial) {
    const std::size_t used = std::strlen(serial_numbers);
    std::snprintf(serial_numbers + used, sizeof serial_numbers - used, "%s%04x:%04x:%s",
                  matches > 1 ? ", " : "", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product), serial[0] != '\0' ? serial : "(none)");
}

// What to check when no chip of the IDs looked for is found: that it is there at all, as lsusb
// shows it, then what opening it will need.
const char* what_to_check(const std::uint16_t* vendors, const std::uint16_t* products,
                          unsigned searches) {
    static char check[384];
    char ids[MOST_LISTS * sizeof "0000:0000, "] = "";
    std::size_t used = 0;
    for (unsigned s = 0; s < searches; ++s) {
        const char* between = s == 0 ? "" : s + 1 == searches ? " or " : ", ";
        int added =
            std::snprintf(ids + used, sizeof ids - used, "%s%04x:%04x", between,
                          static_cast<unsigned>(vendors[s]), static_cast<unsigned>(products[s]));
        if (added > 0) used += static_cast<std::size_t>(added);
    }
    // Looked for by FTDI's own IDs, a board that carries IDs of its own is not found.
    std::snprintf(check, sizeof check,
                  "check that it is plugged in (lsusb shows it as %s%s), that the udev rule "
                  "gives your group the right to it, and that ftdi_sio does not hold it",
                  ids, searches > 1 ? "; a board with IDs of its own is named ftdi:VID:PID" : "");
    return check;
}

libusb_device* find_chip(const ftdi_port::Choice& choice) {
    std::uint16_t vendors[MOST_LISTS] = {};
    std::uint16_t products[MOST_LISTS] = {};
    unsigned searches = 0;
    if (choice.vendor != 0) {
        vendors[0] = choice.vendor;
        products[0] = choice.product;
        searches = 1;
    } else {
        for (const FtdiChip& k : FTDI_CHIPS) {
            // Only a chip with two interfaces has an interface B.
            if (choice.interface == 1 && !k.two_interfaces) continue;
            vendors[searches] = FTDI_VENDOR;
            products[searches++] = k.product;
        }
    }
    libusb_device* found = nullptr;
    unsigned matches = 0;
    for (unsigned s = 0; s < searches; ++s) {
        if (ftdi_usb_find_all(chip, &lists[s], vendors[s], products[s]) < 0) {
            free_lists();
            refuse("ftdi: the USB devices cannot be listed: %s", ftdi_get_error_string(chip));
        }
        for (ftdi_device_list* d = lists[s]; d != nullptr; d = d->next) {
            char serial[sizeof found_serial] = "";
            if (ftdi_usb_get_strings(chip, d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) <
                0)
                serial[0] = '\0';
            if (choice.serial != nullptr && std::strcmp(serial, choice.serial) != 0) continue;
            ++matches;
            note_serial(matches, vendors[s], products[s], serial);
            if (found == nullptr) {
                found = d->dev;
                std::memcpy(found_serial, serial, sizeof serial);
                found_vendor = vendors[s];
                found_product = products[s];
            }
        }
    }
    if (matches > 1) {
        free_lists();
        refuse(
            "ftdi: more than one chip matches; name one by its serial number, "
            "ftdi:VID:PID:SERIAL/: %s",
            serial_numbers);
    }
    if (found == nullptr) {
        free_lists();
        if (choice.serial != nullptr) refuse("ftdi: no chip with serial number %s", choice.serial);
        const char* check = what_to_check(vendors, products, searches);
        if (choice.vendor != 0) {
            refuse("ftdi: no USB device %04x:%04x; %s", static_cast<unsigned>(choice.vendor),
                   static_cast<unsigned>(choice.product), check);
        }
        if (choice.interface == 1)
            refuse("ftdi: no %s found (only it has an interface B); %s",
                   ftdi_port::two_interface_chip(), check);
        refuse("ftdi: no %s found; %s", ftdi_port::chip_names(), check);
    }
    return found;
}

// ---- the clock ----------------------------------------------------------------------------

// The shortest access the chip can clock, rounded up to whole nanoseconds.
std::uint32_t fastest_access_ns(const FtdiChip& k) {
    const std::uint64_t bytes_per_s = std::uint64_t{k.fastest_rate} * k.bytes_per_rate;
    return static_cast<std::uint32_t>((NS_PER_S + bytes_per_s - 1) / bytes_per_s);
}

// The libftdi rate that clocks each byte for at least floor_ns (0: the chip's fastest), or 0
// when the floor is shorter than the chip's fastest access. The generator's divisor is rounded
// up, so that a rate that cannot be had exactly is slower than the floor asks, never faster.
unsigned bitbang_rate(const FtdiChip& k, std::uint32_t floor_ns) {
    if (floor_ns == 0) return k.fastest_rate;
    if (std::uint64_t{floor_ns} * k.fastest_rate * k.bytes_per_rate < NS_PER_S) return 0;
    // generator / divisor = rate * 4 and a byte's time = 1 / (rate * bytes_per_rate), so the
    // divisor for floor_ns is generator * floor_ns * bytes_per_rate / 4, here in eighths.
    const std::uint64_t wanted =
        std::uint64_t{k.generator_hz} * floor_ns * DIVISOR_EIGHTHS * k.bytes_per_rate;
    const std::uint64_t per = NS_PER_S * LIBFTDI_BITBANG_FACTOR;
    std::uint64_t eighths = (wanted + per - 1) / per;
    if (eighths <= DIVISOR_EIGHTHS) return k.fastest_rate;
    if (eighths <= ONE_AND_A_HALF) {
        eighths = ONE_AND_A_HALF;
    } else if (eighths < SMALLEST_FREE_DIVISOR) {
        eighths = SMALLEST_FREE_DIVISOR;
    }
    // Rounded down, so that libftdi's nearest divisor is this one or a slower one.
    return static_cast<unsigned>(std::uint64_t{k.generator_hz} * DIVISOR_EIGHTHS /
                                 (eighths * LIBFTDI_BITBANG_FACTOR));
}

// ---- the wiring ---------------------------------------------------------------------------

void name_the_port(const ftdi_port::Choice& choice) {
    int used = std::snprintf(name_of_port, sizeof name_of_port, "%s", kind->name);
    if (found_serial[0] != '\0')
        used +=
            std::snprintf(name_of_port + used, sizeof name_of_port - static_cast<unsigned>(used),
                          " %s", found_serial);
    if (kind->two_interfaces)
        std::snprintf(name_of_port + used, sizeof name_of_port - static_cast<unsigned>(used),
                      " interface %c", 'A' + choice.interface);
}

void fill_wiring(const ftdi_port::Choice& choice, PortWiring* wiring) {
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
        const char* bit = kind->bit_names[choice.lines[i]];
        if (kind->two_interfaces) {
            std::snprintf(places[i], sizeof places[i], "%c%s", 'A' + choice.interface, bit);
        } else {
            std::snprintf(places[i], sizeof places[i], "%s", bit);
        }
        wiring->place[i] = places[i];
    }
    std::snprintf(wires, sizeof wires, "%s, %s, %s, %s and %s", places[0], places[1], places[2],
                  places[3], places[4]);
    wiring->port = name_of_port;
    wiring->wires = wires;
    wiring->ground = "the board's GND";
    wiring->elsewhere = "other bits of the chip";
}

// The byte on the chip's bits for each value of the data register, and the bits that are
// outputs: every line but the return line.
void set_up_lines(const ftdi_port::Choice& choice) {
    std::uint8_t outputs = 0;
    for (unsigned i = 0; i < WIRED_RETURN; ++i)
        outputs = static_cast<std::uint8_t>(outputs | 1u << choice.lines[i]);
    for (unsigned value = 0; value < 256; ++value) {
        std::uint8_t pins = 0;
        for (unsigned i = 0; i < WIRED_RETURN; ++i) {
            if (value & DATA_REGISTER_BITS[i])
                pins = static_cast<std::uint8_t>(pins | 1u << choice.lines[i]);
        }
        ftdi_port::pins_of[value] = pins;
    }
    ftdi_port::return_mask = static_cast<std::uint8_t>(1u << choice.lines[WIRED_RETURN]);
    ftdi_port::start_stream(LINES_AT_REST);
    if (ftdi_set_bitmode(chip, outputs, BITMODE_SYNCBB) < 0)
        refuse("%s: synchronous bit-bang refused: %s", name_of_port, ftdi_get_error_string(chip));
}

// libusb takes settings from the environment, from variables whose names begin with LIBUSB_
// (LIBUSB_DEBUG makes it print its enumeration on standard error). In a setuid or setgid run the
// environment is the caller's, so they are taken out before libusb starts; the entries are
// dropped from the list in place, as unsetenv would, without a copy.
void clear_libusb_environment() {
    if (environ == nullptr) return;
    char** kept = environ;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, LIBUSB_PREFIX, std::strlen(LIBUSB_PREFIX)) != 0) *kept++ = *entry;
    }
    *kept = nullptr;
}

}  // namespace

namespace ftdi_port {

const char* port_name() {
    return name_of_port;
}

PortTaken take(PortChoice* choice, PortWiring* wiring) {
    if (choice->secure) clear_libusb_environment();
    chip = ftdi_new();
    if (chip == nullptr) refuse("ftdi: libftdi cannot start");
    ftdi_set_interface(chip, chosen.interface == 0 ? INTERFACE_A : INTERFACE_B);
    libusb_device* device = find_chip(chosen);
    const int opened = ftdi_usb_open_dev(chip, device);
    free_lists();
    std::snprintf(device_name, sizeof device_name, "ftdi:%04x:%04x%s%s/%c",
                  static_cast<unsigned>(found_vendor), static_cast<unsigned>(found_product),
                  found_serial[0] != '\0' ? ":" : "", found_serial, 'A' + chosen.interface);
    // libftdi's own codes: -5 the interface could not be claimed, -4 and -8 no right to it.
    if (opened == -5)
        refuse(
            "%s: in use by another program, or by the kernel's serial driver (ftdi_sio) "
            "where it cannot be detached",
            device_name);
    if (opened < 0)
        refuse("%s: cannot be opened: %s%s", device_name, ftdi_get_error_string(chip),
               opened == -4 || opened == -8 ? " (the udev rule gives the right to it)" : "");
    kind = kind_of(chip->type);
    if (kind == nullptr) refuse("%s: not an %s", device_name, chip_names());
    name_the_port(chosen);
    const unsigned rate = bitbang_rate(*kind, choice->access_floor_ns);
    if (rate == 0)
        refuse(
            "%s: LPTPROG_ACCESS_NS=%u: shorter than the chip's fastest access; it takes %u "
            "or more (0: the fastest)",
            name_of_port, static_cast<unsigned>(choice->access_floor_ns),
            static_cast<unsigned>(fastest_access_ns(*kind)));
    if (ftdi_set_latency_timer(chip, LATENCY_MS) < 0 || ftdi_tcioflush(chip) < 0 ||
        ftdi_write_data_set_chunksize(chip, TRANSFER_BYTES) < 0)
        refuse("%s: cannot be set up: %s", name_of_port, ftdi_get_error_string(chip));
    set_up_lines(chosen);
    if (ftdi_set_baudrate(chip, static_cast<int>(rate)) < 0)
        refuse("%s: the bit-bang clock cannot be set: %s", name_of_port,
               ftdi_get_error_string(chip));
    const std::uint64_t bytes_per_s = std::uint64_t{rate} * kind->bytes_per_rate;
    ftdi_port::tick_ps = (PS_PER_S + bytes_per_s - 1) / bytes_per_s;
    fill_wiring(chosen, wiring);
    return PORT_TAKEN;
}

void release() {
    end_stream();
    let_go();
}

}  // namespace ftdi_port

#endif
