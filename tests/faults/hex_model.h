// What the program and verify commands make of a HEX file, worked out here from the record
// rules rather than taken from the tool: the lines as the file gives them under the DOS text
// rules, the fields at their fixed places in a line buffer that is never cleared, and the
// commands' output and the device afterwards; with the lines that the commands print. The
// fault tests compare every damaged file's run with it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/texts.h"

namespace model {

using images::dump;
using images::erased;
using images::Image;
using images::IMAGE_SIZE;
// Never what a run leaves by chance: every block differs from its neighbours and from 0xFF.
using images::patterned;
using Block = std::array<std::uint8_t, 64>;

// ---- the reader ---------------------------------------------------------------------------

// The lines the tool reads: nothing from the first Ctrl-Z on, carriage returns gone, and each
// line up to and with its line feed. A line of more than 249 characters, its line feed counted,
// does not fit the line read: the lines end before it, and too_long says so.
struct Lines {
    std::vector<std::string> lines;
    bool too_long = false;
    std::string cut;  // the first 249 characters of the line that does not fit
};

inline Lines dos_lines(std::string_view file) {
    file = file.substr(0, file.find('\x1a'));
    std::string text;
    for (char c : file) {
        if (c != '\r') text += c;
    }
    Lines lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t length = (feed == std::string::npos ? text.size() : feed + 1) - at;
        if (length > 249) {
            lines.too_long = true;
            lines.cut = text.substr(at, 249);
            break;
        }
        lines.lines.push_back(text.substr(at, length));
        at += length;
    }
    return lines;
}

struct Record {
    unsigned block;  // the load address over 64, as printed
    Block data;      // the block buffer once the record has been read
    bool bad;        // the error code was set by the time the record came back
};

// One pass of the reader over a file: the data records it yields up to the end of the input
// (those of no bytes passed over), and the error code that the pass leaves (0, or 3 for a line
// holding a second record mark, a character that is not a digit, a record too long for a block or
// off a block boundary, a record that names other memory, or a line that does not fit).
// The first fault also gives the English line's line number and rule, and whether its next
// step is the conversion (a record the device cannot take as it is, or a file that does not
// begin with a record mark) rather than the check.
struct Pass {
    std::vector<Record> records;
    int code = 0;
    unsigned line = 0;
    std::string rule;
    bool convert = false;
};

inline Pass read_pass(std::string_view file) {
    Pass pass;
    std::array<std::uint8_t, 250> line{};
    Block buffer{};
    unsigned line_number = 0;
    const std::string_view text_part = file.substr(0, file.find('\x1a'));
    const bool other_form = !text_part.empty() && text_part[0] != ':';
    auto refuse = [&](const std::string& rule, bool convert) {
        if (pass.code == 0) {
            pass.line = line_number;
            pass.rule = rule;
            pass.convert = convert || other_form;
        }
        pass.code = 3;
    };
    auto digit_at = [&](std::size_t at) -> unsigned {
        const std::uint8_t c = line[at];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
        char rule[64];
        if (c == '\n' || c == 0) {
            std::snprintf(rule, sizeof rule, "column %zu: the line ends where a hex digit is due",
                          at + 1);
        } else if (c >= 0x20 && c < 0x7F) {
            std::snprintf(rule, sizeof rule, "column %zu: \"%c\" is not a hex digit", at + 1, c);
        } else {
            std::snprintf(rule, sizeof rule, "column %zu: byte 0x%02X is not a hex digit", at + 1,
                          c);
        }
        refuse(rule, false);
        return 0;
    };
    auto is_digit = [](std::uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    auto byte_at = [&](std::size_t at) { return digit_at(at) * 16 + digit_at(at + 1); };
    auto all_digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i) {
            if (!is_digit(line[i])) return false;
        }
        return true;
    };

    const Lines lines = dos_lines(file);
    for (const std::string& text : lines.lines) {
        ++line_number;
        // A second record mark: two records run together, refused before any field is read.
        if (const std::size_t mark = text.find(':', 1); mark != std::string::npos) {
            refuse("a second record mark at column " + std::to_string(mark + 1), true);
            return pass;
        }
        for (std::size_t i = 0; i < text.size(); ++i) line[i] = static_cast<std::uint8_t>(text[i]);
        line[text.size()] = 0;
        const unsigned count = byte_at(1);
        const unsigned address = byte_at(3) * 256 + byte_at(5);
        const unsigned type = byte_at(7);
        // Count, address and type as written: the fields alone then say what the record is.
        const bool header_sound = all_digits(1, 8);
        if (type == 0x00) {
            if (count > 64) {
                refuse("a data record of " + std::to_string(count) + " bytes; a block holds 64",
                       true);
                return pass;
            }
            // A data record of no bytes carries nothing for the device; one off a block
            // boundary cannot be placed in it.
            if (header_sound && count == 0) continue;
            if (header_sound && address % 64 != 0) {
                char rule[64];
                std::snprintf(rule, sizeof rule,
                              "a data record at 0x%04X, off the start of a 64-byte block", address);
                refuse(rule, true);
                return pass;
            }
            for (unsigned i = 0; i < count; ++i) {
                buffer[i] = static_cast<std::uint8_t>(byte_at(9 + 2 * i));
            }
            pass.records.push_back({address >> 6, buffer, pass.code != 0});
            continue;
        }
        if (type == 0x01) return pass;
        // Start records, and base records of 0, say nothing the device needs; every digit of
        // their header must be sound all the same.
        const bool start = type == 0x03 || type == 0x05;
        const bool zero_base = (type == 0x02 || type == 0x04) && count == 2 && all_digits(9, 4) &&
                               byte_at(9) == 0 && byte_at(11) == 0;
        if (!header_sound || !(start || zero_base)) {
            char rule[96];
            if (type == 0x02 || type == 0x04) {
                std::snprintf(rule, sizeof rule,
                              "an address record (type %02X) that puts the data beyond the "
                              "device's 16 KiB",
                              type);
            } else {
                std::snprintf(rule, sizeof rule,
                              "record type %02X, which the device's files do not hold", type);
            }
            refuse(rule, false);
            return pass;
        }
    }
    // The line read holds the first 249 characters of a line that does not fit, and a second
    // record mark among them is named first.
    if (lines.too_long) {
        ++line_number;
        const std::size_t mark = lines.cut.find(':', 1);
        refuse(mark != std::string::npos
                   ? "a second record mark at column " + std::to_string(mark + 1)
                   : "a line longer than 248 characters and its line feed",
               true);
    }
    return pass;
}

// ---- what the commands print and leave --------------------------------------------------

inline std::string format(const char* pattern, unsigned value) {
    char text[40];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}
inline std::string prog(unsigned block) {
    return format("PROG. BLOCK #%03u\n", block);
}
inline std::string verify(unsigned block) {
    return format("VERIFY BLOCK #%03u\n", block);
}
inline std::string message(int code) {
    return texts::message(code);
}

// The simulated device's identifier, all of it and as the read command shows it.
inline const std::string FULL_ID = "ID=a53cH\n";
inline const std::string READ_ID = "ID=003cH\n";

struct Outcome {
    int status;
    std::string out;
    Image image;
    std::string err = "";  // the English line on standard error
};

// The English line of a pass that set code 3, the file named as the command line names it.
inline std::string refused(const Pass& pass, const std::string& name) {
    return texts::refused(name, pass.line, pass.rule, pass.convert);
}

// The device takes the low 8 bits of the block number; a program step only clears bits.
inline void program_block(Image& image, const Record& r) {
    const std::size_t at = (r.block & 0xFF) * 64;
    for (std::size_t i = 0; i < 64; ++i) image[at + i] &= r.data[i];
}

inline Image programmed(std::string_view file) {
    Image image = erased();
    for (const Record& r : read_pass(file).records) program_block(image, r);
    return image;
}

// The program command from the erase on, programming each record as its second pass over the
// file reads it: every record is programmed, one that set the code included, and the run ends
// at the check behind it; a code from the line that ended the input ends it after the loop.
// Once the first pass has found the file sound, neither can happen.
inline Outcome program_streamed(std::string_view file, const std::string& name = "in.hex") {
    const Pass pass = read_pass(file);
    Outcome o{0, texts::PROMPT + FULL_ID + texts::ERASE, erased()};
    for (const Record& r : pass.records) {
        o.out += prog(r.block);
        program_block(o.image, r);
        if (r.bad) return {1, o.out + message(3), o.image, refused(pass, name)};
    }
    if (pass.code != 0) return {1, o.out + message(pass.code), o.image, refused(pass, name)};
    return o;
}

// The file is read whole and through once before the prompt, whatever kind of file it is: a
// code found there ends the run with its message alone and the device untouched.
inline Outcome program_run(std::string_view file, const Image& before,
                           const std::string& name = "in.hex") {
    const Pass pass = read_pass(file);
    if (pass.code != 0) return {1, message(pass.code), before, refused(pass, name)};
    return program_streamed(file, name);
}

// The verify command: the file read through before the prompt as for program, then each
// record's block read back and compared whole.
inline Outcome verify_run(std::string_view file, const Image& device,
                          const std::string& name = "in.hex") {
    const Pass pass = read_pass(file);
    if (pass.code != 0) return {1, message(pass.code), device, refused(pass, name)};
    Outcome o{0, texts::PROMPT + FULL_ID, device};
    for (const Record& r : pass.records) {
        o.out += verify(r.block);
        const std::size_t at = (r.block & 0xFF) * 64;
        for (unsigned i = 0; i < 64; ++i) {
            if (r.data[i] != device[at + i]) {
                char line[40];
                std::snprintf(line, sizeof line, "%u %02XH -> %02XH\n", i, r.data[i],
                              device[at + i]);
                return {1, o.out + line + message(4), device,
                        texts::differs(name, r.block, i, r.data[i], device[at + i])};
            }
        }
    }
    o.out += "Verify OK!\n";
    return o;
}

}  // namespace model
