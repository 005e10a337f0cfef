#include "companion/image/tool_reading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "companion/image/forms.h"
#include "hex/hex.h"
#include "hex/record.h"

namespace image {

namespace {

using namespace hex_record;

// Line numbers of byte offsets: one more than the line feeds before the offset.
class LineNumbers {
  public:
    explicit LineNumbers(Bytes input) {
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] == LINE_FEED) feeds_.push_back(i);
        }
    }
    // The offset of a line's first byte.
    std::size_t start(unsigned line) const { return line == 1 ? 0 : feeds_[line - 2] + 1; }
    unsigned of(std::size_t offset) const {
        return 1 + static_cast<unsigned>(std::lower_bound(feeds_.begin(), feeds_.end(), offset) -
                                         feeds_.begin());
    }

  private:
    std::vector<std::size_t> feeds_;
};

unsigned byte_at(unsigned at) {
    return digit_value(line_buffer[at]) * 16u + digit_value(line_buffer[at + 1]);
}

// The first of n positions from `from` that holds no hexadecimal digit, or 0 when none does.
unsigned first_non_digit(unsigned from, unsigned n) {
    for (unsigned at = from; at < from + n; ++at) {
        if (!is_digit(line_buffer[at])) return at;
    }
    return 0;
}

// The character at a position of the line that the reader refused, as the reason names it.
std::string bad_character(unsigned at, bool in_data, unsigned count) {
    const std::uint8_t ch = line_buffer[at];
    if (ch == LINE_FEED || ch == 0) {
        if (in_data) {
            return format(
                "the line ends at column %u, short of the %u data bytes that its count "
                "gives",
                at + 1, count);
        }
        return format("the line ends at column %u, inside the record's fields", at + 1);
    }
    if (ch >= 0x20 && ch < 0x7F) {
        return format("column %u: \"%c\" is not a hexadecimal digit", at + 1, ch);
    }
    return format("column %u: byte 0x%02X is not a hexadecimal digit", at + 1, ch);
}

// The characters of the line from `offset` as the line read keeps them (carriage returns
// dropped), its line feed counted when it has one; the text ends at a Ctrl-Z.
std::size_t kept_length(Bytes input, std::size_t offset) {
    std::size_t kept = 0;
    for (std::size_t i = offset; i < input.size(); ++i) {
        if (input[i] == CTRL_Z) break;
        if (input[i] == CARRIAGE_RETURN) continue;
        ++kept;
        if (input[i] == LINE_FEED) break;
    }
    return kept;
}

// Why the reader refused the line it has just read, from the line and from line_buffer as the
// reader left it. The checks follow the reader's own order, so that the first fault named is the
// one it hit.
// A record mark that the line read kept at `at`, behind the first character: where it stands in
// the file's own line, where carriage returns still count, and whether one came just before it.
std::string second_mark(Bytes input, std::size_t line_offset, unsigned at) {
    std::size_t column = 0;
    for (unsigned kept = 0;; ++column) {
        if (input[line_offset + column] == CARRIAGE_RETURN) continue;
        if (kept++ == at) break;
    }
    std::string text = format("a second record mark at column %zu", column + 1);
    if (column > 0 && input[line_offset + column - 1] == CARRIAGE_RETURN) {
        text +=
            ", behind a lone carriage return: lptprog reads lines that end in carriage "
            "returns alone as one line";
    }
    return text;
}

std::string why_refused(Bytes input, std::size_t line_offset) {
    // More than the line read stores, its line feed counted.
    const std::size_t kept = kept_length(input, line_offset);
    // The first rule of the reader, before the line's length and its fields.
    const std::size_t stored = std::min<std::size_t>(kept, LINE_BUFFER_SIZE - 1);
    for (unsigned at = 1; at < stored; ++at) {
        if (line_buffer[at] == MARK) return second_mark(input, line_offset, at);
    }
    if (kept > LINE_BUFFER_SIZE - 1) {
        return format("a line longer than the %u characters and line feed that lptprog reads",
                      LINE_BUFFER_SIZE - 2);
    }
    if (line_buffer[0] == LINE_FEED || line_buffer[0] == 0) return "the line is empty";
    if (unsigned at = first_non_digit(COUNT_AT, HEADER_DIGITS)) return bad_character(at, false, 0);
    const unsigned count = byte_at(COUNT_AT);
    const unsigned type = byte_at(TYPE_AT);
    if (type == DATA) {
        if (count > BLOCK_SIZE) {
            return format("a data record of %u bytes; a block holds %u", count, BLOCK_SIZE);
        }
        const unsigned address = byte_at(ADDRESS_AT) * 256 + byte_at(ADDRESS_AT + 2);
        if (address % BLOCK_SIZE != 0) {
            return format("a data record at 0x%04X, off the start of a block (a multiple of %u)",
                          address, BLOCK_SIZE);
        }
        if (unsigned at = first_non_digit(DATA_AT, 2 * count)) {
            return bad_character(at, true, count);
        }
        return "a data record that the tool refuses";
    }
    if (type == SEGMENT_BASE || type == LINEAR_BASE) {
        if (count != BASE_COUNT) {
            return format("an extended address record (type %02X) of %u bytes; it has %u", type,
                          count, BASE_COUNT);
        }
        if (unsigned at = first_non_digit(DATA_AT, BASE_DIGITS)) {
            return bad_character(at, false, 0);
        }
        return format("extended address %04X (type %02X) puts the data beyond the device's 16 KiB",
                      byte_at(DATA_AT) * 256 + byte_at(DATA_AT + 2), type);
    }
    if (type == END) return "an end record that the tool refuses";
    return format("record type %02X, which the tool does not know", type);
}

}  // namespace

ToolReading read_as_the_tool(Bytes input) {
    ToolReading reading;
    // The reader's state as at the start of the tool.
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;

    // The tool keeps nothing behind the first Ctrl-Z, and refuses more than its limit before one.
    const std::size_t length =
        static_cast<std::size_t>(std::find(input.begin(), input.end(), CTRL_Z) - input.begin());
    if (length > HEX_FILE_LIMIT) {
        reading.code = ERROR_NOT_HEX;
        reading.why = "longer than 16 MiB, too long for a HEX file of the device";
        return reading;
    }
    hex_text = input.data();
    hex_text_length = length;
    hex_text_at = 0;

    const LineNumbers numbers(input);
    std::size_t before = 0;
    for (;;) {
        std::uint16_t block = 0;
        const bool data = read_data_record(&block);
        const std::size_t after = hex_text_at;
        // Every line read in this call: the last is the record or the line that ended the
        // input; those before it were passed over.
        if (after > before) {
            const unsigned first = numbers.of(before);
            const unsigned last = numbers.of(after - 1);
            for (unsigned line = first; line < last; ++line) reading.passed_over.push_back(line);
            reading.last_line = last;
            if (error_code != 0) {
                reading.code = error_code;
                reading.refused_line = last;
                reading.why = error_code == ERROR_NOT_HEX ? why_refused(input, numbers.start(last))
                                                          : "cannot be read";
                break;
            }
            if (data) {
                ToolRecord record{
                    last,
                    static_cast<unsigned>(byte_at(ADDRESS_AT) * 256 + byte_at(ADDRESS_AT + 2)),
                    byte_at(COUNT_AT),
                    block,
                    {}};
                std::copy(std::begin(block_buffer), std::end(block_buffer), record.buffer.begin());
                reading.records.push_back(record);
            } else if (byte_at(TYPE_AT) == END) {
                reading.end_line = last;
            } else {
                reading.passed_over.push_back(last);
            }
        }
        before = after;
        if (!data) break;
    }
    hex_text = nullptr;
    hex_text_length = 0;
    hex_text_at = 0;
    return reading;
}

void program_image(const ToolReading& reading, std::span<std::uint8_t> image) {
    std::fill(image.begin(), image.end(), ERASED);
    for (const ToolRecord& record : reading.records) {
        std::uint8_t* target = image.data() + (record.block % BLOCK_COUNT) * BLOCK_SIZE;
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) target[i] &= record.buffer[i];
    }
}

}  // namespace image
