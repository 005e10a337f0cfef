#include "hex/hex.h"

#include <cstdio>

#include "cli/state.h"
#include "hex/record.h"

std::uint8_t line_buffer[LINE_BUFFER_SIZE];
std::uint8_t block_buffer[BLOCK_SIZE];

namespace {

// The file is DOS text: carriage returns are dropped wherever they stand and Ctrl-Z is its end.
constexpr int CARRIAGE_RETURN = 0x0D;
constexpr int LINE_FEED = 0x0A;
constexpr int DOS_END_OF_FILE = 0x1A;

using namespace hex_record;

// A load address names the block it falls in; its low bits are dropped.
constexpr unsigned BLOCK_SHIFT = 6;
static_assert((1u << BLOCK_SHIFT) == BLOCK_SIZE);

// A data record is taken only when it fits the block, so the last digit read stays well inside
// the line.
static_assert(DATA_AT + 2 * BLOCK_SIZE <= LINE_BUFFER_SIZE - 1);

// A record that is passed over must be sound in every field read, and error_code cannot tell:
// an earlier data record may have left 3 in it.
bool all_digits(const std::uint8_t* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (!is_digit(p[i])) return false;
    }
    return true;
}

enum class LineRead { line, end, failed };

// One line into line_buffer: up to and with its line feed, at most 249 characters, then a zero
// byte. A longer line comes in pieces. Nothing read at all is the end of the input.
LineRead read_line() {
    unsigned stored = 0;
    while (stored < LINE_BUFFER_SIZE - 1) {
        const int ch = std::getc(hex_file);
        if (ch == EOF) {
            // A failed read is no end of the file: the rest of the image would go missing.
            if (std::ferror(hex_file)) return LineRead::failed;
            break;
        }
        if (ch == DOS_END_OF_FILE) {
            // Pushed back, so that every later read ends here too; seeking to the start drops it.
            std::ungetc(ch, hex_file);
            break;
        }
        if (ch == CARRIAGE_RETURN) continue;
        line_buffer[stored++] = static_cast<std::uint8_t>(ch);
        if (ch == LINE_FEED) break;
    }
    if (stored == 0) return LineRead::end;
    line_buffer[stored] = 0;
    return LineRead::line;
}

// Start records carry nothing for the device, and a segment or linear base of 0 keeps every
// load address where it was. Any other base names memory beyond the device's 16 KiB.
bool passes_over(std::uint8_t type, std::uint8_t count) {
    if (!all_digits(line_buffer + COUNT_AT, HEADER_DIGITS)) return false;
    switch (type) {
        case SEGMENT_START:
        case LINEAR_START:
            return true;
        case SEGMENT_BASE:
        case LINEAR_BASE:
            return count == BASE_COUNT && all_digits(line_buffer + DATA_AT, BASE_DIGITS) &&
                   hex_word(line_buffer + DATA_AT) == 0;
        default:
            return false;
    }
}

}  // namespace

std::uint8_t hex_digit(std::uint8_t ch) {
    const std::uint8_t value = digit_value(ch);
    if (value != NOT_A_DIGIT) return value;
    error_code = ERROR_NOT_HEX;
    return 0;
}

std::uint8_t hex_byte(const std::uint8_t* p) {
    const std::uint8_t high = hex_digit(p[0]);
    const std::uint8_t low = hex_digit(p[1]);
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::uint16_t hex_word(const std::uint8_t* p) {
    const std::uint8_t high = hex_byte(p);
    const std::uint8_t low = hex_byte(p + 2);
    return static_cast<std::uint16_t>(high * 256 + low);
}

bool read_data_record(std::uint16_t* block) {
    for (;;) {
        switch (read_line()) {
            case LineRead::end:
                return false;
            case LineRead::failed:
                error_code = ERROR_NO_FILE;
                return false;
            case LineRead::line:
                break;
        }
        const std::uint8_t count = hex_byte(line_buffer + COUNT_AT);
        const std::uint16_t address = hex_word(line_buffer + ADDRESS_AT);
        const std::uint8_t type = hex_byte(line_buffer + TYPE_AT);

        if (type == DATA) {
            // More than a block cannot be programmed as one; refused whole rather than cut.
            if (count > BLOCK_SIZE) {
                error_code = ERROR_NOT_HEX;
                return false;
            }
            for (unsigned i = 0; i < count; ++i) {
                block_buffer[i] = hex_byte(line_buffer + DATA_AT + 2 * i);
            }
            *block = static_cast<std::uint16_t>(address >> BLOCK_SHIFT);
            return true;
        }
        if (type == END) return false;
        if (!passes_over(type, count)) {
            error_code = ERROR_NOT_HEX;
            return false;
        }
    }
}
