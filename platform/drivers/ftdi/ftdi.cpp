// The FTDI driver: the adapter's lines wired to the data bits of an FTDI chip's interface on USB
// (chips.h), driven through libftdi1 in synchronous bit-bang; chip.cpp finds and sets up the
// chip, stream.cpp carries the accesses. This file reads the value,
// "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S]", and holds the driver's row; without libftdi1
// the value is still read, and the answer says what is missing.
#include "platform/drivers/ftdi/ftdi.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/drivers/ftdi/chips.h"
#include "util/number.h"

namespace ftdi_port {

Choice chosen;

}  // namespace ftdi_port

namespace {

using ftdi_port::chosen;

constexpr const char* FTDI_PREFIX = "ftdi:";
// USB IDs are four hex digits; FTDI chips' serial numbers are a few letters and digits.
constexpr unsigned USB_ID_DIGITS = 4;
constexpr std::size_t LONGEST_SERIAL = 32;
constexpr unsigned HIGHEST_BIT = FTDI_BITS - 1;

char serial_number[LONGEST_SERIAL + 1];

// ---- the value ----------------------------------------------------------------------------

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

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "VID:PID[:SERIAL]" up to the end of the device's part.
bool read_usb_device(const char* p, const char* end) {
    p = usb_id(p, &chosen.vendor);
    if (p == nullptr || *p != ':') return false;
    p = usb_id(p + 1, &chosen.product);
    if (p == nullptr) return false;
    if (p == end) return true;
    if (*p != ':') return false;
    const std::size_t length = static_cast<std::size_t>(end - (p + 1));
    if (length == 0) return false;
    for (const char* c = p + 1; c != end; ++c) {
        if (!is_serial_char(*c)) return false;
    }
    if (length > LONGEST_SERIAL) {
        refuse_port_value("a serial number of %zu characters; it takes at most %zu", length,
                          LONGEST_SERIAL);
    }
    std::memcpy(serial_number, p + 1, length);
    serial_number[length] = '\0';
    chosen.serial = serial_number;
    return true;
}

// Whether the part after "ftdi:" starts with a USB ID and its colon: four hex digits can be no
// interface and no bit list, so "ftdi:VID:PID" with nothing after it needs no slash.
bool starts_with_usb_id(const char* p) {
    std::uint16_t id = 0;
    const char* end = usb_id(p, &id);
    return end != nullptr && *end == ':';
}

// "A" or "B" up to the colon of the bits or the end; a word of other letters is said to be no
// interface.
bool read_interface(const char** at) {
    const char* p = *at;
    std::size_t length = 0;
    while (is_letter(p[length])) ++length;
    if (p[length] != ':' && p[length] != '\0') return false;
    if (length == 1 && (*p == 'A' || *p == 'B')) {
        chosen.interface = static_cast<unsigned char>(*p - 'A');
    } else if (length > 0) {
        refuse_port_value("no interface %.*s; it takes A or B", static_cast<int>(length), p);
    }
    *at = p + length;
    return true;
}

// ":E,C,R,D,S": five different bits of the interface, in decimal without leading zeros.
// Bits that read as numbers but are not five, not five different ones, or beyond the
// interface's are refused with what is wrong with them.
bool read_bits(const char* p) {
    unsigned bits[ADAPTER_LINES + 1] = {};
    unsigned count = 0;
    for (;;) {
        ++p;
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;
        std::uint64_t bit = 0;
        std::string_view rest;
        if (read_number(p, 10, 0, UINT16_MAX, &bit, &rest) != Reading::NUMBER) return false;
        p = rest.data();
        if (*p != ',' && *p != '\0') return false;
        if (count <= ADAPTER_LINES) bits[count] = static_cast<unsigned>(bit);
        ++count;
        if (*p == '\0') break;
    }
    if (count != ADAPTER_LINES) {
        refuse_port_value(
            "%u bit numbers; it takes five: enable, clock, reset, data and the return line", count);
    }
    for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
        if (bits[i] > HIGHEST_BIT) {
            refuse_port_value("bit %u beyond %u; an interface has bits 0 to %u", bits[i],
                              HIGHEST_BIT, HIGHEST_BIT);
        }
        for (unsigned j = 0; j < i; ++j) {
            if (bits[j] == bits[i]) {
                refuse_port_value("bit %u given twice; the five bits must differ", bits[i]);
            }
        }
        chosen.lines[i] = static_cast<std::uint8_t>(bits[i]);
    }
    return true;
}

// "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S]", or "ftdi:VID:PID[:SERIAL]" alone.
bool read_value(const char* value, PortChoice*) {
    const char* p = value + std::strlen(FTDI_PREFIX);
    if (const char* slash = std::strchr(p, '/')) {
        if (!read_usb_device(p, slash)) return false;
        p = slash + 1;
    } else if (starts_with_usb_id(p)) {
        return read_usb_device(p, p + std::strlen(p));
    }
    if (!read_interface(&p)) return false;
    return *p == '\0' || read_bits(p);
}

// FTDI's own vendor with the products of the chips; any chip when no IDs are named.
bool setuid_may_take(const PortChoice&) {
    if (chosen.vendor == 0) return true;
    if (chosen.vendor != FTDI_VENDOR) return false;
    for (const FtdiChip& chip : FTDI_CHIPS) {
        if (chosen.product == chip.product) return true;
    }
    return false;
}

// ---- the lists of the chips ----------------------------------------------------------------

// "A, B or C" of what each chip gives, in the order of the table or of the product IDs.
template <typename Write>
const char* listed(char* out, std::size_t size, bool by_product, Write write) {
    unsigned order[FTDI_CHIP_COUNT];
    for (unsigned i = 0; i < FTDI_CHIP_COUNT; ++i) order[i] = i;
    for (unsigned i = 1; by_product && i < FTDI_CHIP_COUNT; ++i) {
        for (unsigned j = i;
             j > 0 && FTDI_CHIPS[order[j - 1]].product > FTDI_CHIPS[order[j]].product; --j) {
            const unsigned earlier = order[j - 1];
            order[j - 1] = order[j];
            order[j] = earlier;
        }
    }
    std::size_t used = 0;
    out[0] = '\0';
    for (unsigned i = 0; i < FTDI_CHIP_COUNT && used < size; ++i) {
        const char* between = i == 0 ? "" : i + 1 == FTDI_CHIP_COUNT ? " or " : ", ";
        int added = std::snprintf(out + used, size - used, "%s", between);
        if (added > 0) used += static_cast<std::size_t>(added);
        if (used < size) used += write(out + used, size - used, FTDI_CHIPS[order[i]]);
    }
    return out;
}

std::size_t write_name(char* out, std::size_t size, const FtdiChip& chip) {
    int added = std::snprintf(out, size, "%s", chip.name);
    return added > 0 ? static_cast<std::size_t>(added) : 0;
}

std::size_t write_product(char* out, std::size_t size, const FtdiChip& chip) {
    int added = std::snprintf(out, size, "%04x", static_cast<unsigned>(chip.product));
    return added > 0 ? static_cast<std::size_t>(added) : 0;
}

const char* forms(bool setuid) {
    static char text[256];
    if (setuid) {
        char products[64];
        std::snprintf(text, sizeof text, "%s[%04x:PID[:SERIAL]/][A|B][:E,C,R,D,S] with PID %s",
                      FTDI_PREFIX, static_cast<unsigned>(FTDI_VENDOR),
                      listed(products, sizeof products, true, write_product));
    } else {
        std::snprintf(text, sizeof text,
                      "%s[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its "
                      "bits 0 to %u)",
                      FTDI_PREFIX, HIGHEST_BIT);
    }
    return text;
}

#if !LPT_FTDI
// Built without libftdi1: the form is still known, so the answer says what is missing.
PortTaken built_without(PortChoice*, PortWiring*) {
    exit_with_line("ftdi: built without FTDI support (libftdi1)");
}
#endif

}  // namespace

namespace ftdi_port {

const char* chip_names() {
    static char names[128];
    return listed(names, sizeof names, false, write_name);
}

const char* two_interface_chip() {
    for (const FtdiChip& chip : FTDI_CHIPS) {
        if (chip.two_interfaces) return chip.name;
    }
    return "";
}

}  // namespace ftdi_port

// The chip clocks each access at the floor itself, so the host-side pacing is not put around
// it; no libusb call may come from a signal handler, so the lines are put to rest by the main
// flow.
extern const PortDriver FTDI_DRIVER = {
    .name = "FTDI",
    .prefix = FTDI_PREFIX,
    .first_port = nullptr,
    .read_value = read_value,
    .setuid_may_take = setuid_may_take,
    .forms = forms,
    .stands_in_for = nullptr,
    .paces_itself = true,
    .signal_safe = false,
    .reads_data = false,
#if LPT_FTDI
    .take = ftdi_port::take,
    .write_data = ftdi_port::write_data,
    .read_data = ftdi_port::read_data,
    .read_status = ftdi_port::read_status,
    .sample_status = ftdi_port::sample_status,
    .resolve_samples = ftdi_port::resolve_samples,
    .write_from_signal = nullptr,
    .release = ftdi_port::release,
    .keep_times = ftdi_port::keep_times,
    .made_at = ftdi_port::made_at,
#else
    .take = built_without,
    .write_data = nullptr,
    .read_data = nullptr,
    .read_status = nullptr,
    .sample_status = nullptr,
    .resolve_samples = nullptr,
    .write_from_signal = nullptr,
    .release = nullptr,
    .keep_times = nullptr,
    .made_at = nullptr,
#endif
};
