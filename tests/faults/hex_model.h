// What the program and verify commands make of a HEX file, worked out here from the record
// rules rather than taken from the tool: the lines as the file gives them under the DOS text
// rules, the fields at their fixed places in a line buffer that is never cleared, and the
// commands' output and the device afterwards; with the lines that the commands print. The
// fault tests compare every damaged file's run with it.
#pragma once

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// line up to and with its line feed; with each character, where the file holds it. A line of
// more than 249 characters, its line feed counted, does not fit the line read: the lines end
// before it, and too_long says so.
struct Line {
    std::string text;
    std::vector<std::size_t> from;  // the offset in the file of each character
};
struct Lines {
    std::vector<Line> lines;
    bool too_long = false;
    Line cut;  // the first 249 characters of the line that does not fit
};

inline Lines dos_lines(std::string_view file) {
    file = file.substr(0, file.find('\x1a'));
    Line kept;
    for (std::size_t at = 0; at < file.size(); ++at) {
        if (file[at] == '\r') continue;
        kept.text += file[at];
        kept.from.push_back(at);
    }
    Lines lines;
    for (std::size_t at = 0; at < kept.text.size();) {
        const std::size_t feed = kept.text.find('\n', at);
        const std::size_t length = (feed == std::string::npos ? kept.text.size() : feed + 1) - at;
        const std::size_t n = length > 249 ? 249 : length;
        Line line{
            kept.text.substr(at, n),
            std::vector<std::size_t>(kept.from.begin() + static_cast<std::ptrdiff_t>(at),
                                     kept.from.begin() + static_cast<std::ptrdiff_t>(at + n))};
        if (length > 249) {
            lines.too_long = true;
            lines.cut = line;
            break;
        }
        lines.lines.push_back(line);
        at += length;
    }
    return lines;
}

// Where a byte of the file stands as an editor shows it: the file's lines end at a line feed, a
// carriage return and line feed, and a carriage return alone, and every byte of a line is a
// column, a carriage return that the tool drops as much as any. The end of a line of CR LF is
// at its carriage return.
struct Place {
    unsigned line;
    unsigned column;
};
inline Place editor_place(std::string_view file, std::size_t at) {
    file = file.substr(0, file.find('\x1a'));
    Place place{1, 1};
    for (std::size_t i = 0; i < at && i < file.size(); ++i) {
        const bool pair = file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n';
        if (file[i] == '\n' || (file[i] == '\r' && !pair)) {
            place = {place.line + 1, 1};
        } else if (!(pair && i + 1 == at)) {
            ++place.column;
        }
    }
    return place;
}

// What the file looks like, as lptprog-image tells the forms apart, but that a file whose first
// line that holds anything begins with a record mark is Intel HEX whatever else it holds: "" for
// Intel HEX (or text of no form), "unseen" for such a file that lptprog-image would take for
// another form (bytes that make it a binary or a dump, blanks before that first record mark),
// else the form's name.
inline bool valid_utf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    std::string in(text), out(4 * text.size() + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    const bool valid = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    return valid;
}

inline std::vector<std::string> editor_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

inline std::string form_of(std::string_view file) {
    const std::string_view text = file.substr(0, file.find('\x1a'));
    if (text.starts_with("\x7f"
                         "ELF"))
        return "an ELF file";
    std::string first;
    const std::string_view body = text.starts_with("\xef\xbb\xbf") ? text.substr(3) : text;
    for (const std::string& line : editor_lines(body)) {
        if (line.find_first_not_of(" \t") != std::string::npos) {
            first = line;
            break;
        }
    }
    const std::size_t lead = first.find_first_not_of(" \t");
    const bool marked = lead != std::string::npos && first[lead] == ':';
    bool tool_output = false;
    for (int code = 1; code <= 4; ++code) {
        for (const std::string& m : {texts::message(code), texts::message_utf8(code)})
            tool_output |= text.find(m.substr(0, m.size() - 1)) != std::string_view::npos;
    }
    for (const std::string& p : {texts::PROMPT, texts::PROMPT_UTF8})
        tool_output |= text.find(p.substr(0, p.size() - 1)) != std::string_view::npos;
    const std::vector<std::string> lines = editor_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        tool_output |= lines[i].starts_with("lptprog: ");
        if (i < 2)
            tool_output |= lines[i].starts_with("ID=") || lines[i].starts_with("READ BLOCK #");
    }
    bool control = false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        control |= u < 0x20 && u != '\t' && u != '\n' && u != '\f' && u != '\r';
    }
    const bool binary = control || !valid_utf8(text);
    if (marked) return tool_output || binary || lead > 0 ? "unseen" : "";
    if (tool_output) return "a dump of lptprog -r";
    if (binary) return "a binary";
    if (first.size() >= 2 && first[0] == 'S' && first[1] >= '0' && first[1] <= '9')
        return "S-records";
    return "";
}

struct Record {
    unsigned block;  // the load address over 64, as printed
    Block data;      // the block buffer once the record has been read
    bool bad;        // the error code was set by the time the record came back
};

// One pass of the reader over a file: the data records it yields up to the end of the input
// (those of no bytes passed over), and the error code that the pass leaves (0, or 3 for a line
// holding a second record mark or something before its mark, a character that is not a digit, a
// record too long for a block or off a block boundary, an address record of a count or base
// other than its own, a record of another type, or a line that does not fit).
// The first fault also gives the English line's line and rule in an editor's terms, and whether
// its next step is the conversion (a record that the device cannot take as it is, which the
// conversion mends) rather than the check; and what the file looks like.
struct Pass {
    std::vector<Record> records;
    int code = 0;
    unsigned line = 0;
    std::string rule;
    bool convert = false;
    std::string form;
};

inline Pass read_pass(std::string_view file) {
    Pass pass;
    std::array<std::uint8_t, 250> line{};
    Block buffer{};
    const Line* current = nullptr;
    // Where a character of the current line stands in the file; behind its last one, the
    // byte that follows that one.
    auto offset_of = [&](std::size_t at) {
        return at < current->from.size() ? current->from[at] : current->from.back() + 1;
    };
    // The first fault: its line (of the character at `at`, or of the record's first one when
    // at is npos), the rule, and the lines read as one up to it (or to the record's last).
    auto refuse = [&](const std::string& rule, bool convert, std::size_t at = std::string::npos) {
        if (pass.code == 0) {
            const Place start = editor_place(file, offset_of(0));
            const Place here = editor_place(
                file, offset_of(at == std::string::npos ? current->from.size() - 1 : at));
            pass.line = at == std::string::npos ? start.line : here.line;
            pass.rule = rule;
            if (here.line > start.line) {
                pass.rule += " (lines " + std::to_string(start.line) +
                             (here.line == start.line + 1 ? " and " : " to ") +
                             std::to_string(here.line) +
                             " are one line to lptprog, which drops carriage returns)";
            }
            pass.convert = convert;
            pass.form = form_of(file);
        }
        pass.code = 3;
    };
    auto column_of = [&](std::size_t at) { return editor_place(file, offset_of(at)).column; };
    auto digit_at = [&](std::size_t at) -> unsigned {
        const std::uint8_t c = line[at];
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
        char rule[64];
        const unsigned column = column_of(at);
        if (c == '\n' || at >= current->text.size()) {
            std::snprintf(rule, sizeof rule, "column %u: the line ends where a hex digit is due",
                          column);
        } else if (c == 0) {
            std::snprintf(rule, sizeof rule, "column %u: a NUL byte (0x00) is not a hex digit",
                          column);
        } else if (c >= 0x20 && c < 0x7F) {
            std::snprintf(rule, sizeof rule, "column %u: \"%c\" is not a hex digit", column, c);
        } else {
            std::snprintf(rule, sizeof rule, "column %u: byte 0x%02X is not a hex digit", column,
                          c);
        }
        refuse(rule, false, at);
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
    // A record mark behind the first character: a second record run into the line, or the
    // line's own behind something else.
    auto refuse_marks = [&](const std::string& text) {
        const std::size_t mark = text.find(':', 1);
        if (text[0] == ':') {
            refuse("a second record mark at column " + std::to_string(column_of(mark)), true, mark);
        } else if (mark >= 3 && text.starts_with("\xef\xbb\xbf")) {
            // The converters read behind it at the start of the file only.
            refuse("a byte order mark before the record mark",
                   editor_place(file, offset_of(0)).line == 1, mark);
        } else {
            const auto first = static_cast<unsigned char>(text[0]);
            char what[24];
            if (first == ' ') {
                std::snprintf(what, sizeof what, "a space");
            } else if (first == '\t') {
                std::snprintf(what, sizeof what, "a tab");
            } else if (first == 0) {
                std::snprintf(what, sizeof what, "a NUL byte (0x00)");
            } else if (first >= 0x20 && first < 0x7F) {
                std::snprintf(what, sizeof what, "\"%c\"", first);
            } else {
                std::snprintf(what, sizeof what, "byte 0x%02X", first);
            }
            refuse(std::string(what) + " before the record mark, which is at column " +
                       std::to_string(column_of(mark)),
                   false, mark);
        }
    };
    auto address_record = [](unsigned type) {
        return std::string(type == 2 ? "an extended segment address record (type 02)"
                                     : "an extended linear address record (type 04)");
    };

    const Lines lines = dos_lines(file);
    for (const Line& source : lines.lines) {
        current = &source;
        const std::string& text = source.text;
        // A second record mark: two records run together, refused before any field is read.
        if (text.find(':', 1) != std::string::npos) {
            refuse_marks(text);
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
        const bool base_record = type == 0x02 || type == 0x04;
        const bool zero_base =
            base_record && count == 2 && all_digits(9, 4) && byte_at(9) == 0 && byte_at(11) == 0;
        if (header_sound && (start || zero_base)) continue;
        if (!base_record) {
            char rule[64];
            std::snprintf(rule, sizeof rule,
                          "record type %02X, which the device's files do not hold", type);
            refuse(rule, false);
        } else if (count != 2) {
            refuse(
                address_record(type) + " of " + std::to_string(count) + " bytes, where it holds 2",
                false);
        } else {
            // The base is read as the other fields are: a bad digit there is named first.
            const unsigned base = byte_at(9) * 256 + byte_at(11);
            char rule[128];
            bool convert = false;
            if (type == 0x04) {
                std::snprintf(rule, sizeof rule,
                              " that puts the data at 0x%08X and up, beyond the device's 16 KiB",
                              base << 16);
            } else if (base * 16 < 0x4000) {
                // Moved by 16 bytes a unit, the data may stay on the device: the conversion
                // places them.
                std::snprintf(rule, sizeof rule,
                              " that moves the data up by 0x%X bytes; lptprog takes only a base "
                              "of 0",
                              base * 16);
                convert = true;
            } else {
                std::snprintf(rule, sizeof rule,
                              " that puts the data at 0x%05X and up, beyond the device's 16 KiB",
                              base * 16);
            }
            refuse(address_record(type) + rule, convert);
        }
        return pass;
    }
    // The line read holds the first 249 characters of a line that does not fit, and a second
    // record mark among them is named first.
    if (lines.too_long) {
        current = &lines.cut;
        if (lines.cut.text.find(':', 1) != std::string::npos) {
            refuse_marks(lines.cut.text);
        } else {
            refuse("a line longer than 248 characters and its line feed", true);
        }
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

// The English line of a pass that set code 3, the file named as the command line names it: a
// file of another form by that form, else the line, the rule and the next step.
inline std::string refused(const Pass& pass, const std::string& name) {
    if (!pass.form.empty() && pass.form != "unseen") return texts::looks_like(name, pass.form);
    return texts::refused(name, pass.line, pass.rule, pass.convert, pass.form == "unseen");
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
