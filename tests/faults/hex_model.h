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
struct Pass {
    std::vector<Record> records;
    int code = 0;
};

inline Pass read_pass(std::string_view file) {
    Pass pass;
    std::array<std::uint8_t, 250> line{};
    Block buffer{};
    auto digit = [&](std::uint8_t c) -> unsigned {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
        pass.code = 3;
        return 0;
    };
    auto is_digit = [](std::uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    auto byte_at = [&](std::size_t at) { return digit(line[at]) * 16 + digit(line[at + 1]); };
    auto all_digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i) {
            if (!is_digit(line[i])) return false;
        }
        return true;
    };

    const Lines lines = dos_lines(file);
    for (const std::string& text : lines.lines) {
        // A second record mark: two records run together, refused before any field is read.
        if (text.find(':', 1) != std::string::npos) {
            pass.code = 3;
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
                pass.code = 3;
                return pass;
            }
            // A data record of no bytes carries nothing for the device; one off a block
            // boundary cannot be placed in it.
            if (header_sound && count == 0) continue;
            if (header_sound && address % 64 != 0) {
                pass.code = 3;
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
            pass.code = 3;
            return pass;
        }
    }
    if (lines.too_long) pass.code = 3;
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
};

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
inline Outcome program_streamed(std::string_view file) {
    const Pass pass = read_pass(file);
    Outcome o{0, texts::PROMPT + FULL_ID + texts::ERASE, erased()};
    for (const Record& r : pass.records) {
        o.out += prog(r.block);
        program_block(o.image, r);
        if (r.bad) return {1, o.out + message(3), o.image};
    }
    if (pass.code != 0) return {1, o.out + message(pass.code), o.image};
    return o;
}

// The file is read whole and through once before the prompt, whatever kind of file it is: a
// code found there ends the run with its message alone and the device untouched.
inline Outcome program_run(std::string_view file, const Image& before) {
    const Pass pass = read_pass(file);
    if (pass.code != 0) return {1, message(pass.code), before};
    return program_streamed(file);
}

// The verify command: the file read through before the prompt as for program, then each
// record's block read back and compared whole.
inline Outcome verify_run(std::string_view file, const Image& device) {
    const Pass pass = read_pass(file);
    if (pass.code != 0) return {1, message(pass.code), device};
    Outcome o{0, texts::PROMPT + FULL_ID, device};
    for (const Record& r : pass.records) {
        o.out += verify(r.block);
        const std::size_t at = (r.block & 0xFF) * 64;
        for (unsigned i = 0; i < 64; ++i) {
            if (r.data[i] != device[at + i]) {
                char line[40];
                std::snprintf(line, sizeof line, "%u %02XH -> %02XH\n", i, r.data[i],
                              device[at + i]);
                return {1, o.out + line + message(4), device};
            }
        }
    }
    o.out += "Verify OK!\n";
    return o;
}

}  // namespace model
