// The FTDI driver: the adapter's lines wired to the data bits of an FTDI chip's interface on USB
// (FT232H, FT2232H with its two interfaces, FT232R), driven through libftdi1 in synchronous
// bit-bang. There every byte sent is put on the bits at one tick of the chip's clock, and the
// bits are read back at that tick into the receive FIFO: each port access is one byte in
// program order (a write its new value, a data or status read the value already on the
// lines), and the chip's clock, set from the access floor, paces the accesses.
//
// A USB round trip costs about a millisecond, so the bytes are batched: writes are queued, a
// status read queues its byte too, and the transfer goes out when a value is needed, at each
// poll of a ready wait and at the end of a receive sequence. The bytes go out in write
// transfers of at most libftdi's chunk (a larger one would be split, and its later parts could
// pass the next transfer), several in flight, with one read transfer beside them taking the
// bytes back: in synchronous bit-bang the chip stops when its receive FIFO is full, so the
// FIFO must be drained while a long run of writes is still going out.
#include "platform/hw_port.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hw.h"
#include "platform/platform.h"
#include "wire/wire.h"

#if LPT_FTDI

#include <ftdi.h>

namespace {

// The data register's enable, clock, reset and data bits, in the order of the wiring.
constexpr std::uint8_t DATA_REGISTER_BITS[FTDI_PORT_LINES - 1] = {LINE_ENABLE, LINE_CLOCK,
                                                                  LINE_RESET, LINE_DATA};
constexpr unsigned RETURN_LINE = FTDI_PORT_LINES - 1;

// One write transfer: libftdi's chunk, so that libftdi never splits it.
constexpr unsigned TRANSFER_BYTES = 4096;
// Write transfers that may be under way at once, the one being filled not counted.
constexpr unsigned TRANSFERS_IN_FLIGHT = 3;
constexpr unsigned TRANSFER_SLOTS = TRANSFERS_IN_FLIGHT + 1;
// Samples whose values are on their way: a block's 512 received bits and more.
constexpr unsigned MOST_SAMPLES = 1024;
// The chip sends what its receive FIFO holds after this many milliseconds at the latest.
constexpr unsigned char LATENCY_MS = 1;

// ---- the chips ----------------------------------------------------------------------------

constexpr std::uint16_t FTDI_VENDOR = 0x0403;
struct ChipKind {
    ftdi_chip_type type;
    std::uint16_t product;  // FTDI's own product ID for it
    const char* name;
    bool two_interfaces;
    // The rate rule. libftdi asks the baud generator for four times the rate it is given in
    // bit-bang; the bit-bang clock is a multiple of the baud rate that differs between chip
    // families, so that the FT232H and FT2232H put out one byte per tick at the rate given,
    // the FT232R one at four times it.
    unsigned bytes_per_rate;
    unsigned fastest_rate;  // the largest rate that libftdi takes in bit-bang
    unsigned generator_hz;  // the baud generator's clock: its rates are this over a divisor
    const char* bit_names[8];
};
constexpr ChipKind CHIPS[] = {
    {TYPE_232H,
     0x6014,
     "FT232H",
     false,
     1,
     3000000,
     12000000,
     {"ADBUS0", "ADBUS1", "ADBUS2", "ADBUS3", "ADBUS4", "ADBUS5", "ADBUS6", "ADBUS7"}},
    // Interface A's bits are ADBUS0 to 7, interface B's BDBUS0 to 7.
    {TYPE_2232H,
     0x6010,
     "FT2232H",
     true,
     1,
     3000000,
     12000000,
     {"DBUS0", "DBUS1", "DBUS2", "DBUS3", "DBUS4", "DBUS5", "DBUS6", "DBUS7"}},
    {TYPE_R,
     0x6001,
     "FT232R",
     false,
     4,
     750000,
     3000000,
     {"D0 (TXD)", "D1 (RXD)", "D2 (RTS#)", "D3 (CTS#)", "D4 (DTR#)", "D5 (DSR#)", "D6 (DCD#)",
      "D7 (RI#)"}},
};
constexpr unsigned CHIP_KINDS = sizeof CHIPS / sizeof CHIPS[0];
constexpr std::uint64_t NS_PER_S = 1000000000;
// The baud generator divides by a whole number and eighths, from 2 on; 1 and 1.5 are the two
// special divisors above it.
constexpr unsigned DIVISOR_EIGHTHS = 8;
constexpr unsigned ONE_AND_A_HALF = 12;
constexpr unsigned SMALLEST_FREE_DIVISOR = 2 * DIVISOR_EIGHTHS;
// The longest floor, 1 ms, needs a divisor of 3,000 at most, well below the largest, 16,384.
constexpr unsigned LIBFTDI_BITBANG_FACTOR = 4;

// ---- the state of the run -----------------------------------------------------------------

ftdi_context* chip = nullptr;
const ChipKind* kind = nullptr;
// Set once a transfer has failed or the last one has begun: the release sends nothing more.
bool ended = false;
char port_name[sizeof "FT2232H " + 32 + sizeof " interface B"];
char places[FTDI_PORT_LINES][sizeof "BDBUS7"];
char wires[sizeof "BDBUS7, " * FTDI_PORT_LINES + sizeof "and "];

std::uint8_t pins_of[256];  // the byte on the chip's bits for each data register value
std::uint8_t return_mask = 0;
std::uint8_t on_the_pins = 0;

struct Transfer {
    unsigned char bytes[TRANSFER_BYTES];
    ftdi_transfer_control* under_way;
    std::uint64_t end;  // the stream position after its last byte
};
Transfer transfers[TRANSFER_SLOTS];
unsigned filling = 0;  // the slot that takes the next byte
unsigned filled = 0;
unsigned oldest = 0;  // the oldest write under way, when in_flight is not 0
unsigned in_flight = 0;

// Stream positions, counted in bytes from the start: queued, in write transfers, asked for
// by read transfers, and back.
std::uint64_t queued = 0;
std::uint64_t sent = 0;
std::uint64_t asked = 0;
std::uint64_t back = 0;

// The one read under way (libftdi keeps one read buffer per interface) and where its bytes go.
unsigned char read_back[TRANSFER_SLOTS * TRANSFER_BYTES];
ftdi_transfer_control* reading = nullptr;
std::uint64_t reading_from = 0;

struct Sample {
    std::uint64_t at;
    std::uint8_t* into;
};
Sample samples[MOST_SAMPLES];
unsigned sample_count = 0;
unsigned sample_next = 0;
std::uint8_t status_now = 0;

// A data write asked for by a signal handler, which may make no libusb call: the next
// transfer takes it.
volatile std::sig_atomic_t rest_from_signal = 0;

// ---- a failure mid-run --------------------------------------------------------------------

// A transfer that fails (the chip unplugged, most often) ends the run: with the lines out of
// reach, nothing can put them to rest.
[[noreturn, gnu::cold, gnu::noinline]] void lost() {
    ended = true;
    port_line("%s: a USB transfer failed: %s", port_name, ftdi_get_error_string(chip));
}

// libftdi gives no text for a transfer that ends short or with a bad status (a timeout, most
// often): the line says which it was and how far it got (got < 0: it did not complete).
[[noreturn, gnu::cold, gnu::noinline]] void cut_short(const char* transfer, int got,
                                                      std::uint64_t size) {
    ended = true;
    const auto bytes = static_cast<unsigned long long>(size);
    if (got < 0)
        port_line("%s: a USB transfer failed: a %s of %llu bytes did not complete", port_name,
                  transfer, bytes);
    port_line("%s: a USB transfer failed: a %s of %llu bytes ended after %d", port_name, transfer,
              bytes, got);
}

// ---- the transfers ------------------------------------------------------------------------

std::uint8_t status_of(unsigned char pins) {
    return (pins & return_mask) != 0 ? STATUS_RETURN : 0;
}

// The samples whose bytes the finished read brought back.
void hand_out_samples() {
    while (sample_next < sample_count && samples[sample_next].at < back) {
        const Sample& sample = samples[sample_next++];
        *sample.into = status_of(read_back[sample.at - reading_from]);
    }
    if (sample_next == sample_count) sample_next = sample_count = 0;
}

// A read of every byte sent and not yet asked for, unless one is under way.
void keep_reading() {
    if (reading != nullptr || asked == sent) return;
    const std::uint64_t left = sent - asked;
    const int size = static_cast<int>(left < sizeof read_back ? left : sizeof read_back);
    reading = ftdi_read_data_submit(chip, read_back, size);
    if (reading == nullptr) lost();
    reading_from = asked;
    asked += static_cast<std::uint64_t>(size);
}

void finish_reading() {
    const std::uint64_t size = asked - reading_from;
    const int got = ftdi_transfer_data_done(reading);
    reading = nullptr;
    if (got < 0 || static_cast<std::uint64_t>(got) != size) cut_short("read", got, size);
    back = asked;
    hand_out_samples();
}

// The chip takes a write only while its receive FIFO has room, so its bytes must be asked
// back before it is waited for.
void finish_oldest_write() {
    Transfer& transfer = transfers[oldest];
    while (asked < transfer.end) {
        if (reading != nullptr) finish_reading();
        keep_reading();
    }
    const int size = transfer.under_way->size;
    const int got = ftdi_transfer_data_done(transfer.under_way);
    // The bytes a short write did not send would be taken from the writes after it.
    if (got != size) {
        transfer.under_way = nullptr;
        cut_short("write", got, static_cast<std::uint64_t>(size));
    }
    transfer.under_way = nullptr;
    oldest = (oldest + 1) % TRANSFER_SLOTS;
    --in_flight;
    keep_reading();
}

void send_filled() {
    if (filled == 0) return;
    Transfer& transfer = transfers[filling];
    transfer.under_way = ftdi_write_data_submit(chip, transfer.bytes, static_cast<int>(filled));
    if (transfer.under_way == nullptr) lost();
    sent += filled;
    transfer.end = sent;
    filled = 0;
    filling = (filling + 1) % TRANSFER_SLOTS;
    ++in_flight;
    keep_reading();
    if (in_flight == TRANSFERS_IN_FLIGHT) finish_oldest_write();
}

inline void queue(std::uint8_t pins) {
    transfers[filling].bytes[filled++] = pins;
    ++queued;
    if (filled == TRANSFER_BYTES) [[unlikely]]
        send_filled();
}

// Everything queued goes out and comes back; every sample has its value.
void resolve_all() {
    send_filled();
    while (back < sent) {
        keep_reading();
        finish_reading();
    }
    while (in_flight != 0) finish_oldest_write();
}

// ---- the driver ---------------------------------------------------------------------------

void write_data(std::uint8_t value) {
    on_the_pins = pins_of[value];
    queue(on_the_pins);
}

std::uint8_t read_data() {
    queue(on_the_pins);
    return 0;
}

void sample_status(std::uint8_t* sample) {
    if (sample_count == MOST_SAMPLES) [[unlikely]]
        resolve_all();
    samples[sample_count++] = {queued, sample};
    queue(on_the_pins);
}

void resolve_samples() {
    resolve_all();
}

// A ready wait decides on this value, so it goes out and comes back at once.
std::uint8_t read_status() {
    sample_status(&status_now);
    resolve_all();
    return status_now;
}

// No libusb call may come from a handler: the value waits for the next transfer.
void write_from_signal(std::uint8_t value) {
    rest_from_signal = value;
}

// The lines stay where the last byte left them (at rest after a run) when the interface is
// given back; the chip stays in bit-bang until it is next opened or unplugged.
void release() {
    if (!ended) {
        ended = true;
        resolve_all();
    }
    ftdi_usb_close(chip);
    ftdi_free(chip);
    chip = nullptr;
}

// ---- taking the chip ----------------------------------------------------------------------

// The one line when the chip cannot be had; the chip is let go first.
[[noreturn, gnu::format(printf, 1, 2)]] void refuse(const char* format, ...) {
    static char line[512];
    va_list details;
    va_start(details, format);
    std::vsnprintf(line, sizeof line, format, details);
    va_end(details);
    if (chip != nullptr) {
        ftdi_usb_close(chip);
        ftdi_free(chip);
        chip = nullptr;
    }
    port_line("%s", line);
}

const ChipKind* kind_of(ftdi_chip_type type) {
    for (const ChipKind& k : CHIPS) {
        if (k.type == type) return &k;
    }
    return nullptr;
}

// The chips that match, and what the message needs when there are none or several.
constexpr unsigned MOST_LISTS = CHIP_KINDS;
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

libusb_device* find_chip(const FtdiChoice& choice) {
    std::uint16_t vendors[MOST_LISTS] = {};
    std::uint16_t products[MOST_LISTS] = {};
    unsigned searches = 0;
    if (choice.vendor != 0) {
        vendors[0] = choice.vendor;
        products[0] = choice.product;
        searches = 1;
    } else {
        for (const ChipKind& k : CHIPS) {
            // Only the FT2232H has an interface B.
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
        if (choice.vendor != 0) {
            refuse("ftdi: no USB device %04x:%04x", static_cast<unsigned>(choice.vendor),
                   static_cast<unsigned>(choice.product));
        }
        refuse("ftdi: %s", choice.interface == 1 ? "no FT2232H found (only it has an interface B)"
                                                 : "no FT232H, FT2232H or FT232R found");
    }
    return found;
}

// The shortest access the chip can clock, rounded up to whole nanoseconds.
std::uint32_t fastest_access_ns(const ChipKind& k) {
    const std::uint64_t bytes_per_s = std::uint64_t{k.fastest_rate} * k.bytes_per_rate;
    return static_cast<std::uint32_t>((NS_PER_S + bytes_per_s - 1) / bytes_per_s);
}

// The libftdi rate that clocks each byte for at least floor_ns (0: the chip's fastest), or 0
// when the floor is shorter than the chip's fastest access. The generator's divisor is rounded
// up, so that a rate that cannot be had exactly is slower than the floor asks, never faster.
unsigned bitbang_rate(const ChipKind& k, std::uint32_t floor_ns) {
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

void name_the_port(const FtdiChoice& choice) {
    int used = std::snprintf(port_name, sizeof port_name, "%s", kind->name);
    if (found_serial[0] != '\0')
        used += std::snprintf(port_name + used, sizeof port_name - static_cast<unsigned>(used),
                              " %s", found_serial);
    if (kind->two_interfaces)
        std::snprintf(port_name + used, sizeof port_name - static_cast<unsigned>(used),
                      " interface %c", 'A' + choice.interface);
}

void fill_wiring(const FtdiChoice& choice, PortWiring* wiring) {
    for (unsigned i = 0; i < FTDI_PORT_LINES; ++i) {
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
    wiring->port = port_name;
    wiring->wires = wires;
    wiring->ground = "the board's GND";
}

void set_up_lines(const FtdiChoice& choice) {
    std::uint8_t outputs = 0;
    for (unsigned i = 0; i < RETURN_LINE; ++i)
        outputs = static_cast<std::uint8_t>(outputs | 1u << choice.lines[i]);
    for (unsigned value = 0; value < 256; ++value) {
        std::uint8_t pins = 0;
        for (unsigned i = 0; i < RETURN_LINE; ++i) {
            if (value & DATA_REGISTER_BITS[i])
                pins = static_cast<std::uint8_t>(pins | 1u << choice.lines[i]);
        }
        pins_of[value] = pins;
    }
    return_mask = static_cast<std::uint8_t>(1u << choice.lines[RETURN_LINE]);
    on_the_pins = pins_of[LINES_AT_REST];
    if (ftdi_set_bitmode(chip, outputs, BITMODE_SYNCBB) < 0)
        refuse("%s: synchronous bit-bang refused: %s", port_name, ftdi_get_error_string(chip));
}

// Opens the chosen interface in synchronous bit-bang, clocked at the access floor; when it
// cannot be had, the one line says why.
PortTaken take(PortChoice* choice, PortWiring* wiring) {
    const FtdiChoice& ftdi = choice->ftdi;
    chip = ftdi_new();
    if (chip == nullptr) refuse("ftdi: libftdi cannot start");
    ftdi_set_interface(chip, ftdi.interface == 0 ? INTERFACE_A : INTERFACE_B);
    libusb_device* device = find_chip(ftdi);
    const int opened = ftdi_usb_open_dev(chip, device);
    free_lists();
    std::snprintf(device_name, sizeof device_name, "ftdi:%04x:%04x%s%s/%c",
                  static_cast<unsigned>(found_vendor), static_cast<unsigned>(found_product),
                  found_serial[0] != '\0' ? ":" : "", found_serial, 'A' + ftdi.interface);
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
    if (kind == nullptr) refuse("%s: not an FT232H, FT2232H or FT232R", device_name);
    name_the_port(ftdi);
    const unsigned rate = bitbang_rate(*kind, choice->access_floor_ns);
    if (rate == 0)
        refuse(
            "%s: LPTPROG_ACCESS_NS=%u: shorter than the chip's fastest access; it takes %u "
            "or more (0: the fastest)",
            port_name, static_cast<unsigned>(choice->access_floor_ns),
            static_cast<unsigned>(fastest_access_ns(*kind)));
    if (ftdi_set_latency_timer(chip, LATENCY_MS) < 0 || ftdi_tcioflush(chip) < 0 ||
        ftdi_write_data_set_chunksize(chip, TRANSFER_BYTES) < 0)
        refuse("%s: cannot be set up: %s", port_name, ftdi_get_error_string(chip));
    set_up_lines(ftdi);
    if (ftdi_set_baudrate(chip, static_cast<int>(rate)) < 0)
        refuse("%s: the bit-bang clock cannot be set: %s", port_name, ftdi_get_error_string(chip));
    fill_wiring(ftdi, wiring);
    return PORT_TAKEN;
}

}  // namespace

const PortDriver FTDI_DRIVER = {take,          write_data,      read_data,         read_status,
                                sample_status, resolve_samples, write_from_signal, release};

#else

namespace {

// Built without libftdi1: the form is still known, so the answer says what is missing.
PortTaken take(PortChoice*, PortWiring*) {
    port_line("ftdi: built without FTDI support (libftdi1)");
}

}  // namespace

const PortDriver FTDI_DRIVER = {take,    nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr};

#endif
