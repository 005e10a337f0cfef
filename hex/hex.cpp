#include "hex/hex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/state.h"
#include "hex/record.h"
#include "hex/refused.h"

std::uint8_t line_buffer[LINE_BUFFER_SIZE];
std::uint8_t block_buffer[BLOCK_SIZE];

const std::uint8_t* hex_text = nullptr;
std::size_t hex_text_length = 0;
std::size_t hex_text_at = 0;

namespace {

// The copy of the HEX file; one more byte than the limit shows a file that goes beyond it.
std::uint8_t* file_copy = nullptr;
std::size_t file_copy_size = 0;
constexpr std::size_t FILE_COPY_MAX = HEX_FILE_LIMIT + 1;
// A pipe's first share; HEX files of a whole device are about 35 KB.
constexpr std::size_t FILE_COPY_START = 64 * 1024;

// The file is DOS text: carriage returns are dropped wherever they stand and Ctrl-Z is its end.
constexpr int CARRIAGE_RETURN = 0x0D;
constexpr int LINE_FEED = 0x0A;
constexpr int DOS_END_OF_FILE = 0x1A;

using namespace hex_record;

// A load address names the block that starts there; from 0x4000 up the device's blocks come
// round again, since it takes only the low 8 bits of the block number.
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

// No room for the copy is a file that cannot be read, as a failed read is.
bool grow_file_copy(std::size_t size) {
    void* grown = std::realloc(file_copy, size);
    if (grown == nullptr) return false;
    file_copy = static_cast<std::uint8_t*>(grown);
    file_copy_size = size;
    return true;
}

// Where the line in line_buffer starts in hex_text, for the line that names a refused record.
std::size_t line_start = 0;
// The characters that the last line read stored, its line feed included.
unsigned line_length = 0;

// Where position p of line_buffer was read from in hex_text; for a position behind the line's
// last character, the byte behind that character.
std::size_t offset_of(unsigned position) {
    std::size_t behind = line_start;
    unsigned kept = 0;
    for (std::size_t at = line_start; kept < line_length && at < hex_text_length; ++at) {
        if (hex_text[at] == CARRIAGE_RETURN) continue;
        if (kept == position) return at;
        ++kept;
        behind = at + 1;
    }
    return behind;
}

EditorPlace place_in_file(unsigned position) {
    return editor_place(hex_text, hex_text_length, offset_of(position));
}

// The line of the first refusal as an editor shows it, and the lines that the tool read as one
// with it when carriage returns alone ended them: from the record's first character to the
// refused one, or to the record's last.
void place(Failure* refused, unsigned position) {
    if (refused != &failure) return;
    const EditorPlace start = place_in_file(0);
    const EditorPlace here = place_in_file(position);
    refused->line = here.line;
    refused->column = here.column;
    if (here.line > start.line) {
        refused->joined_first = start.line;
        refused->joined_last = here.line;
    }
}

void place_record(Failure* refused) {
    place(refused, line_length - 1);
    if (refused == &failure) {
        refused->line = place_in_file(0).line;
        refused->column = 0;
    }
}

// The first refusal says what the file looks like.
Failure* refuse(FailureReason reason) {
    const bool first = error_code == 0;
    Failure* refused = fail(ERROR_NOT_HEX, reason);
    if (first) refused->form = file_form(hex_text, hex_text_length);
    return refused;
}

// A digit of the line in line_buffer: a bad one is named with its place.
std::uint8_t digit_in_line(const std::uint8_t* p) {
    const bool first = error_code == 0;
    const std::uint8_t value = hex_digit(*p);
    if (first && error_code != 0 && p >= line_buffer && p < line_buffer + LINE_BUFFER_SIZE) {
        const unsigned position = static_cast<unsigned>(p - line_buffer);
        // The zero byte behind the line, or what an earlier line left there: the line's end.
        if (position >= line_length) failure.value = VALUE_LINE_END;
        place(&failure, position);
    }
    return value;
}

enum class LineRead { line, end, too_long };

// The next character a line read would keep, past carriage returns; -1 at the end of the text.
int next_kept_character() {
    std::size_t at = hex_text_at;
    while (at < hex_text_length && hex_text[at] == CARRIAGE_RETURN) ++at;
    if (at == hex_text_length || hex_text[at] == DOS_END_OF_FILE) return -1;
    return hex_text[at];
}

// One line into line_buffer: up to and with its line feed, at most 249 characters, then a zero
// byte. Nothing read at all is the end of the input. A line that goes on behind 249 characters
// does not fit: its rest would come as further lines, each taken for a record.
LineRead read_line() {
    unsigned stored = 0;
    while (stored < LINE_BUFFER_SIZE - 1 && hex_text_at < hex_text_length) {
        const std::uint8_t ch = hex_text[hex_text_at];
        // Not taken, so that every later read ends here too.
        if (ch == DOS_END_OF_FILE) break;
        ++hex_text_at;
        if (ch == CARRIAGE_RETURN) continue;
        line_buffer[stored++] = ch;
        if (ch == LINE_FEED) break;
    }
    line_length = stored;
    if (stored == 0) return LineRead::end;
    line_buffer[stored] = 0;
    if (stored == LINE_BUFFER_SIZE - 1 && line_buffer[stored - 1] != LINE_FEED &&
        next_kept_character() >= 0)
        return LineRead::too_long;
    return LineRead::line;
}

// A record mark behind the first character is a second record run into this one: lines joined
// by lone carriage returns, which the line read drops, or a line cut and pasted into another.
// Taken as one record, only the first would reach the device, and the rest would be lost. In a
// line that does not begin with one, it is the line's own mark behind something else.
bool holds_second_record_mark() {
    return line_length > 1 && std::memchr(line_buffer + 1, MARK, line_length - 1) != nullptr;
}

// Where it stands, from 0.
unsigned second_mark_position() {
    for (unsigned at = 1; at < line_length; ++at) {
        if (line_buffer[at] == MARK) return at;
    }
    return 0;
}

// An editor's UTF-8 byte order mark, which the converters read behind at the start of a file.
constexpr std::uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

// A second record mark, or the line's own behind something else: named with where it stands.
void refuse_marks() {
    const unsigned mark = second_mark_position();
    if (line_buffer[0] == MARK) {
        place(refuse(REASON_SECOND_MARK), mark);
        return;
    }
    Failure* refused = refuse(REASON_BEFORE_MARK);
    const bool byte_order_mark =
        mark >= sizeof BYTE_ORDER_MARK &&
        std::memcmp(line_buffer, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0;
    refused->value = byte_order_mark ? VALUE_BYTE_ORDER_MARK : line_buffer[0];
    place(refused, mark);
}

// Two and four digits, the first the most significant; every digit is converted.
std::uint8_t hex_byte(const std::uint8_t* p) {
    const std::uint8_t high = digit_in_line(p);
    const std::uint8_t low = digit_in_line(p + 1);
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::uint16_t hex_word(const std::uint8_t* p) {
    const std::uint8_t high = hex_byte(p);
    const std::uint8_t low = hex_byte(p + 2);
    return static_cast<std::uint16_t>(high * 256 + low);
}

// Start records carry nothing for the device, and a segment or linear base of 0 keeps every
// load address where it was. Any other base moves the data where the tool does not put them.
bool passed_over(std::uint8_t type, std::uint8_t count) {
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

// A record that is not passed over, by what makes it so; a bad digit of its count, address or
// type has been refused where it stands as the fields were read.
void refuse_other_record(std::uint8_t type, std::uint8_t count) {
    if (type != SEGMENT_BASE && type != LINEAR_BASE) {
        Failure* refused = refuse(REASON_UNKNOWN_TYPE);
        refused->value = type;
        place_record(refused);
        return;
    }
    if (count != BASE_COUNT) {
        Failure* refused = refuse(REASON_ADDRESS_COUNT);
        refused->value = type;
        refused->detail = count;
        place_record(refused);
        return;
    }
    // Read as a field is, so that a bad digit of the base is refused where it stands.
    const std::uint16_t base = hex_word(line_buffer + DATA_AT);
    Failure* refused = refuse(REASON_ADDRESS_BASE);
    refused->value = type;
    refused->detail = base;
    place_record(refused);
}

}  // namespace

void read_hex_file() {
    hex_text = file_copy;
    hex_text_length = 0;
    hex_text_at = 0;
    const int fd = fileno(hex_file);
    // A regular file says how much it holds; one byte more shows that it grew meanwhile.
    std::size_t wanted = FILE_COPY_START;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        wanted = static_cast<std::size_t>(info.st_size) < HEX_FILE_LIMIT
                     ? static_cast<std::size_t>(info.st_size) + 1
                     : FILE_COPY_MAX;
    }
    if (file_copy_size < wanted && !grow_file_copy(wanted)) {
        fail(ERROR_NO_FILE, REASON_NOT_READ)->value = ENOMEM;
        return;
    }
    std::size_t length = 0;
    for (;;) {
        if (length == file_copy_size) {
            // Full, with no Ctrl-Z: beyond the limit once the byte behind it has come.
            if (file_copy_size == FILE_COPY_MAX) {
                fail(ERROR_NOT_HEX, REASON_FILE_TOO_LARGE)->form =
                    file_form(file_copy, file_copy_size);
                return;
            }
            const std::size_t doubled = 2 * file_copy_size;
            if (!grow_file_copy(doubled < FILE_COPY_MAX ? doubled : FILE_COPY_MAX)) {
                fail(ERROR_NO_FILE, REASON_NOT_READ)->value = ENOMEM;
                return;
            }
        }
        // Whatever the input has now, not a full buffer: a pipe that stays open behind its
        // Ctrl-Z must not hold the read.
        const ssize_t got = read(fd, file_copy + length, file_copy_size - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(ERROR_NO_FILE, REASON_NOT_READ)->value = static_cast<unsigned>(errno);
            return;
        }
        if (got == 0) break;
        const void* end =
            std::memchr(file_copy + length, DOS_END_OF_FILE, static_cast<std::size_t>(got));
        if (end != nullptr) {
            length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - file_copy);
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    hex_text = file_copy;
    hex_text_length = length;
}

std::uint8_t hex_digit(std::uint8_t ch) {
    const std::uint8_t value = digit_value(ch);
    if (value != NOT_A_DIGIT) return value;
    refuse(REASON_NOT_A_DIGIT)->value = ch;
    return 0;
}

bool read_data_record(std::uint16_t* block) {
    for (;;) {
        line_start = hex_text_at;
        const LineRead read = read_line();
        if (read == LineRead::end) return false;
        // Before any field or rule of the line: whatever its first record says, the second
        // would be lost.
        if (holds_second_record_mark()) {
            refuse_marks();
            return false;
        }
        if (read == LineRead::too_long) {
            Failure* refused = refuse(REASON_LINE_TOO_LONG);
            refused->value = LINE_BUFFER_SIZE - 2;
            place_record(refused);
            return false;
        }
        const std::uint8_t count = hex_byte(line_buffer + COUNT_AT);
        const std::uint16_t address = hex_word(line_buffer + ADDRESS_AT);
        const std::uint8_t type = hex_byte(line_buffer + TYPE_AT);

        if (type == DATA) {
            // More than a block cannot be programmed as one; refused whole rather than cut.
            if (count > BLOCK_SIZE) {
                Failure* refused = refuse(REASON_OVER_A_BLOCK);
                refused->value = count;
                place_record(refused);
                return false;
            }
            // Only fields that read as written can say what the record is; one with a bad
            // digit is taken as it reads and reported at the command's next check.
            if (all_digits(line_buffer + COUNT_AT, HEADER_DIGITS)) {
                // No byte to program or compare: its block would get whatever the buffer held.
                if (count == 0) continue;
                // Its bytes would land at the start of the block, not where the file puts them.
                if (address % BLOCK_SIZE != 0) {
                    Failure* refused = refuse(REASON_OFF_BLOCK);
                    refused->value = address;
                    place_record(refused);
                    return false;
                }
            }
            for (unsigned i = 0; i < count; ++i) {
                block_buffer[i] = hex_byte(line_buffer + DATA_AT + 2 * i);
            }
            *block = static_cast<std::uint16_t>(address >> BLOCK_SHIFT);
            return true;
        }
        if (type == END) return false;
        if (!passed_over(type, count)) {
            refuse_other_record(type, count);
            return false;
        }
    }
}
