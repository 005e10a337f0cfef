// The simulator's own options.
#include <string_view>

#include "sim/front_end.h"

namespace sim {

namespace {

// Decimal digits only, from min to max.
bool parse_decimal(std::string_view text, std::uint64_t min, std::uint64_t max,
                   std::uint64_t* value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (v < min) return false;
    *value = v;
    return true;
}

// Hex digits with an optional 0x, at most max_digits of them (0: any number) and at most max.
bool parse_hex(std::string_view text, std::size_t max_digits, std::uint64_t max,
               std::uint64_t* value) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || (max_digits != 0 && text.size() > max_digits)) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + digit;
        if (v > max) return false;
    }
    *value = v;
    return true;
}

std::string hex4(unsigned value) {
    const char* digits = "0123456789ABCDEF";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 15];
    return text;
}

std::string line(std::string_view option, std::string_view value, std::string_view what) {
    std::string text = "lptprog-sim: ";
    text += option;
    if (value.data() != nullptr) {
        text += ' ';
        text += value.empty() ? std::string_view("\"\"") : value;
    }
    text += ": ";
    text += what;
    return text;
}

}  // namespace

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    bool image_given = false, trace_given = false, vcd_given = false, hang_given = false,
         interrupt_given = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.substr(0, 2) != "--") break;

        if (arg == "--absent") {
            if (o->absent) return *error = line(arg, {}, "given twice"), false;
            o->absent = true;
            continue;
        }
        const bool known = arg == "--image" || arg == "--id" || arg == "--hang-at" ||
                           arg == "--stuck" || arg == "--busy" || arg == "--trace" ||
                           arg == "--vcd" || arg == "--interrupt-at";
        if (!known) return *error = line(arg, {}, "no such simulator option"), false;
        if (i + 1 >= argc) return *error = line(arg, {}, "needs a value"), false;
        std::string_view value = argv[++i];
        auto fail = [&](std::string_view what) {
            *error = line(arg, value, what);
            return false;
        };
        std::uint64_t n = 0;

        if (arg == "--image" || arg == "--trace" || arg == "--vcd") {
            bool& given = arg == "--image"   ? image_given
                          : arg == "--trace" ? trace_given
                                             : vcd_given;
            const char*& name = arg == "--image" ? o->image : arg == "--trace" ? o->trace : o->vcd;
            if (given) return fail("given twice");
            if (value.empty()) return fail("expected a file name");
            given = true;
            name = argv[i];
        } else if (arg == "--id") {
            if (o->id_given) return fail("given twice");
            if (!parse_hex(value, 4, 0xFFFF, &n)) return fail("expected 1 to 4 hex digits");
            o->id_given = true;
            o->id = static_cast<std::uint16_t>(n);
        } else if (arg == "--hang-at") {
            if (hang_given) return fail("given twice");
            if (!parse_decimal(value, 1, UINT64_MAX, &n))
                return fail("expected a busy period number, decimal from 1");
            hang_given = true;
            o->hang_at = n;
        } else if (arg == "--busy") {
            if (o->busy_given) return fail("given twice");
            if (!parse_decimal(value, 1, UINT32_MAX, &n))
                return fail("expected a number of clock pulses, decimal from 1");
            o->busy_given = true;
            o->busy = static_cast<std::uint32_t>(n);
        } else if (arg == "--interrupt-at") {
            if (interrupt_given) return fail("given twice");
            if (!parse_decimal(value, 1, UINT64_MAX, &n))
                return fail("expected an access number, decimal from 1");
            interrupt_given = true;
            o->interrupt_at = n;
        } else {  // --stuck ADDR=VALUE
            std::size_t equals = value.find('=');
            std::uint64_t address = 0, byte = 0;
            if (equals == std::string_view::npos ||
                !parse_hex(value.substr(0, equals), 0, MEMORY_SIZE - 1, &address) ||
                !parse_hex(value.substr(equals + 1), 0, 0xFF, &byte))
                return fail("expected ADDR=VALUE in hex, ADDR below 4000, VALUE to FF");
            if (!o->stuck
                     .emplace(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(byte))
                     .second)
                return fail("address " + hex4(static_cast<unsigned>(address)) + " given twice");
        }
    }
    o->tool_first = i < argc ? i : argc;
    return true;
}

}  // namespace sim
