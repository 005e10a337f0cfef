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

// "VID:PID[:SERIAL]" up to the slash.
bool read_usb_device(const char* p, const char* slash) {
    p = usb_id(p, &chosen.vendor);
    if (p == nullptr || *p != ':') return false;
    p = usb_id(p + 1, &chosen.product);
    if (p == nullptr) return false;
    if (p == slash) return true;
    if (*p != ':') return false;
    const std::size_t length = static_cast<std::size_t>(slash - (p + 1));
    if (length == 0 || length > LONGEST_SERIAL) return false;
    for (const char* c = p + 1; c != slash; ++c) {
        if (!is_serial_char(*c)) return false;
    }
    std::memcpy(serial_number, p + 1, length);
    serial_number[length] = '\0';
    chosen.serial = serial_number;
    return true;
}

// "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S]": the lines distinct bits 0 to 7.
bool read_value(const char* value, PortChoice*) {
    const char* p = value + std::strlen(FTDI_PREFIX);
    if (const char* slash = std::strchr(p, '/')) {
        if (!read_usb_device(p, slash)) return false;
        p = slash + 1;
    }
    if (*p == 'A' || *p == 'B') chosen.interface = static_cast<unsigned char>(*p++ - 'A');
    if (*p == ':') {
        for (unsigned i = 0; i < ADAPTER_LINES; ++i) {
            if (i > 0 && *p != ',') return false;
            const char digit = p[1];
            if (digit < '0' || digit > static_cast<char>('0' + HIGHEST_BIT)) return false;
            chosen.lines[i] = static_cast<std::uint8_t>(digit - '0');
            for (unsigned j = 0; j < i; ++j) {
                if (chosen.lines[j] == chosen.lines[i]) return false;
            }
            p += 2;
        }
    }
    return *p == '\0';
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
#else
    .take = built_without,
    .write_data = nullptr,
    .read_data = nullptr,
    .read_status = nullptr,
    .sample_status = nullptr,
    .resolve_samples = nullptr,
    .write_from_signal = nullptr,
    .release = nullptr,
#endif
};
