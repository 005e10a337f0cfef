#include "companion/image/dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/state.h"
#include "hex/record.h"
#include "wire/wire.h"

namespace image {

namespace {

using hex_record::digit_value;
using hex_record::is_digit;

constexpr char ID_HEADING[] = "ID=";
constexpr char BLOCK_HEADING[] = "READ BLOCK #";
constexpr unsigned ID_LINE_LENGTH = 8;         // ID=xxxxH
constexpr unsigned BLOCK_HEADING_LENGTH = 18;  // READ BLOCK #nnn:-
constexpr unsigned BYTE_LENGTH = 3;            // XXH
constexpr unsigned BYTE_GROUP_LENGTH = 4;      // XXH and a blank

[[gnu::format(printf, 2, 3)]] Fault fault(unsigned line, const char* pattern, ...) {
    char text[200];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return {line, 0, text};
}

bool is_prompt(const Line& line) {
    // Either of the prompt's two encodings, as the console showed it; without its line end.
    const OperatorTexts* const BOTH[] = {&SHIFT_JIS_TEXTS, &UTF8_TEXTS};
    for (const OperatorTexts* texts : BOTH) {
        if (line.is(texts->prompt, std::strlen(texts->prompt) - 1)) return true;
    }
    return false;
}

// Each failure message of the tool's in the words of what happened. A read ends only with a
// silent device or a port that cannot be used; the other messages end a program or verify run,
// whose output was kept in place of the dump.
constexpr const char* ENDED_WITH[] = {
    nullptr,
    "the read ended with: no device answered",
    "lptprog ended with: the HEX file could not be opened, which no read says",
    "lptprog ended with: the HEX file is no valid HEX for the device, which no read says",
    "lptprog ended with: the device differs from the HEX file, which no read says",
};
constexpr char PORT_FAILED[] = "the read ended with: the port could not be used";

// What a line says when the run that should have printed the dump failed there: the failure
// message that the tool printed (in either encoding), or a line of its platform about the port.
std::string failure_on(const Line& line) {
    const Bytes text(line.text, line.length);
    const OperatorTexts* const BOTH[] = {&SHIFT_JIS_TEXTS, &UTF8_TEXTS};
    for (const OperatorTexts* texts : BOTH) {
        for (unsigned code = 1; code <= 4; ++code) {
            const auto* message = reinterpret_cast<const std::uint8_t*>(texts->message[code]);
            const std::size_t n = std::strlen(texts->message[code]) - 1;  // without its line end
            if (std::search(text.begin(), text.end(), message, message + n) != text.end()) {
                return std::string(ENDED_WITH[code]) + "; ";
            }
        }
    }
    if (line.begins_with("lptprog: ")) return std::string(PORT_FAILED) + "; ";
    return "";
}

bool is_id_line(const Line& line) {
    if (line.length != ID_LINE_LENGTH || !line.begins_with(ID_HEADING)) return false;
    for (unsigned i = 3; i < 7; ++i) {
        if (!is_digit(line[i])) return false;
    }
    return line[7] == 'H';
}

// One block's line: its heading, then 64 groups "XXH " (the last blank may be gone).
std::optional<Fault> read_block_line(const Line& line, unsigned block, std::uint8_t* bytes) {
    char heading[BLOCK_HEADING_LENGTH + 1];
    std::snprintf(heading, sizeof heading, "READ BLOCK #%03u:- ", block);
    if (!line.begins_with(heading)) {
        return fault(line.number, "expected the line of block %03u, beginning \"%s\"", block,
                     heading);
    }
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        const std::size_t at = BLOCK_HEADING_LENGTH + BYTE_GROUP_LENGTH * i;
        if (at >= line.length) {
            return fault(line.number, "block %03u ends after %u of its %u bytes", block, i,
                         BLOCK_SIZE);
        }
        const std::uint8_t* group = line.text + at;
        const std::size_t left = line.length - at;
        const bool last = i == BLOCK_SIZE - 1;
        const bool written =
            left >= BYTE_LENGTH && is_digit(group[0]) && is_digit(group[1]) && group[2] == 'H';
        // Behind the last byte only its blank may stand, or nothing: whatever else follows is
        // more than the block, even one stray character.
        if (written && last && left > BYTE_LENGTH &&
            (group[3] != ' ' || left > BYTE_GROUP_LENGTH)) {
            const std::size_t stray = group[3] == ' ' ? at + BYTE_GROUP_LENGTH : at + BYTE_LENGTH;
            return fault(line.number, "column %zu: block %03u has more than %u bytes", stray + 1,
                         block, BLOCK_SIZE);
        }
        const bool sound = written && (left == BYTE_LENGTH ? last : group[3] == ' ');
        if (!sound) {
            return fault(line.number, "column %zu: byte %u of block %03u is not written \"XXH \"",
                         at + 1, i, block);
        }
        bytes[i] = static_cast<std::uint8_t>(digit_value(group[0]) * 16 + digit_value(group[1]));
    }
    return std::nullopt;
}

// The dump whole, or the first line that is not what a whole dump has there.
std::optional<Fault> read_whole_dump(Bytes input, std::span<std::uint8_t> image) {
    Lines lines(input);
    Line line;
    bool got = lines.next(&line);
    if (got && is_prompt(line)) got = lines.next(&line);
    if (!got || !is_id_line(line)) {
        return fault(got ? line.number : line.number + 1,
                     "expected the \"ID=xxxxH\" line of the dump");
    }
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        if (!lines.next(&line)) {
            return fault(line.number + 1, "the dump ends before block %03u; it has %u blocks",
                         block, BLOCK_COUNT);
        }
        if (auto f = read_block_line(line, block, image.data() + block * BLOCK_SIZE)) return f;
    }
    while (lines.next(&line)) {
        if (line.length != 0) {
            return fault(line.number, "more than the dump after block %03u", BLOCK_COUNT - 1);
        }
    }
    return std::nullopt;
}

}  // namespace

bool looks_like_dump(Bytes input) {
    Lines lines(input);
    Line line;
    for (int n = 0; n < 2 && lines.next(&line); ++n) {
        if (line.begins_with(ID_HEADING) || line.begins_with(BLOCK_HEADING)) return true;
    }
    return false;
}

std::optional<Fault> read_dump(Bytes input, std::span<std::uint8_t> image) {
    if (auto f = read_whole_dump(input, image)) {
        // Said first where the tool's own failure stands on the line.
        Lines lines(input);
        Line line;
        while (lines.next(&line) && line.number < f->line) {
        }
        if (line.number == f->line) f->text = failure_on(line) + f->text;
        return f;
    }
    return std::nullopt;
}

}  // namespace image
