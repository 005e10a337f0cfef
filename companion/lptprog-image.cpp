// lptprog-image: the device's 16,384 bytes moved between the forms around the tool. A dump (what
// `lptprog -r` prints) or a plain binary image becomes an Intel HEX file that `lptprog`
// programs back; a HEX file becomes the image that programming it leaves on the device; any two
// of them are compared byte by byte.
//
// What a file is, decided from its contents alone:
//   - a dump when its first or second line begins with "ID=" or "READ BLOCK #";
//   - else a binary image when it holds exactly 16,384 bytes and is not text beginning with ":";
//   - else a HEX file when it is text: printable ASCII, tabs, carriage returns and line feeds
//     up to a Ctrl-Z, behind which the tool reads nothing;
//   - anything else is bad input.
//
// HEX files go through the tool's own reader, so that the image is the one the program command
// would leave, and a file that the command refuses is refused here too.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/state.h"
#include "hex/hex.h"
#include "hex/record.h"

namespace {

constexpr unsigned IMAGE_SIZE = BLOCK_COUNT * BLOCK_SIZE;
constexpr std::uint8_t ERASED = 0xFF;  // every byte after the erase

constexpr int STATUS_SAME = 0;
constexpr int STATUS_DIFFERENT = 1;
constexpr int STATUS_BAD = 2;

// Far beyond any dump (about 70 KB), image or HEX file of a 16 KiB device; a larger file is
// refused rather than read in part.
constexpr std::size_t INPUT_LIMIT = std::size_t{4} << 20;

// ---- how the tool writes and reads these forms --------------------------------------------

constexpr char ID_HEADING[] = "ID=";
constexpr char BLOCK_HEADING[] = "READ BLOCK #";
constexpr unsigned ID_LINE_LENGTH = 8;         // ID=xxxxH
constexpr unsigned BLOCK_HEADING_LENGTH = 18;  // READ BLOCK #nnn:-
constexpr unsigned BYTE_GROUP_LENGTH = 4;      // XXH and a blank

constexpr std::uint8_t CTRL_Z = 0x1A;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;

// Positions in line_buffer and record types, as the reader takes them.
using hex_record::BASE_DIGITS;
using hex_record::COUNT_AT;
using hex_record::DATA_AT;
using hex_record::TYPE_AT;
constexpr std::uint8_t RECORD_DATA = hex_record::DATA;
constexpr std::uint8_t RECORD_END = hex_record::END;
constexpr std::uint8_t RECORD_SEGMENT_BASE = hex_record::SEGMENT_BASE;
constexpr std::uint8_t RECORD_LINEAR_BASE = hex_record::LINEAR_BASE;

// ---- process-wide state -----------------------------------------------------------------

std::uint8_t input[INPUT_LIMIT + 1];  // one more, to see a file that is too long
std::size_t input_size = 0;
const char* input_name = "";

std::uint8_t image_a[IMAGE_SIZE];
std::uint8_t image_b[IMAGE_SIZE];

// The temporary file beside the output while it is being written; removed on every failure.
char temporary_path[PATH_MAX];
bool temporary_made = false;

const char* USAGE =
    "usage: lptprog-image hex IN [-o OUT] [--skip-erased]\n"
    "       lptprog-image bin IN.hex [-o OUT]\n"
    "       lptprog-image diff A B\n"
    "hex:  a dump of lptprog -r or a 16,384-byte image as Intel HEX for lptprog\n"
    "bin:  the 16,384 bytes that lptprog leaves on the device after programming IN.hex\n"
    "diff: the bytes in which two dumps, images or HEX files differ\n";

// ---- failing ----------------------------------------------------------------------------

[[noreturn, gnu::format(printf, 1, 2)]] void refuse(const char* format, ...) {
    if (temporary_made) unlink(temporary_path);
    std::fputs("lptprog-image: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    std::exit(STATUS_BAD);
}

[[noreturn]] void usage() {
    std::fputs(USAGE, stderr);
    std::exit(STATUS_BAD);
}

// ---- reading a file whole ---------------------------------------------------------------

void read_input(const char* name) {
    input_name = name;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) refuse("%s: cannot open: %s", name, std::strerror(errno));
    input_size = std::fread(input, 1, sizeof input, file);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    // On Linux a directory opens; its read is what fails.
    if (failed) refuse("%s: cannot read: %s", name, std::strerror(reason));
    if (input_size > INPUT_LIMIT) {
        refuse("%s: longer than %zu MiB, too long for a dump, an image or a HEX file", name,
               INPUT_LIMIT >> 20);
    }
}

// One line of the input: its bytes without the line feed, and without a carriage return
// before it, so that CR LF and LF read alike.
struct Line {
    const std::uint8_t* text;
    std::size_t length;
};

bool next_line(std::size_t* at, Line* line) {
    if (*at >= input_size) return false;
    const std::uint8_t* start = input + *at;
    std::size_t length = 0;
    while (*at + length < input_size && start[length] != LINE_FEED) ++length;
    *at += length + (*at + length < input_size ? 1 : 0);
    if (length > 0 && start[length - 1] == CARRIAGE_RETURN) --length;
    *line = {start, length};
    return true;
}

bool begins_with(const Line& line, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return line.length >= n && std::memcmp(line.text, prefix, n) == 0;
}

bool is_exactly(const Line& line, const char* text, std::size_t length) {
    return line.length == length && std::memcmp(line.text, text, length) == 0;
}

using hex_record::digit_value;
constexpr bool is_hex_digit(std::uint8_t ch) {
    return hex_record::is_digit(ch);
}

// ---- which form a file is ---------------------------------------------------------------

enum class Form { dump, binary, hex };

// The first byte that HEX text cannot hold, or input_size when there is none.
std::size_t first_non_text() {
    for (std::size_t i = 0; i < input_size; ++i) {
        const std::uint8_t ch = input[i];
        if (ch == CTRL_Z) return input_size;
        const bool text =
            (ch >= 0x20 && ch < 0x7F) || ch == '\t' || ch == LINE_FEED || ch == CARRIAGE_RETURN;
        if (!text) return i;
    }
    return input_size;
}

Form form_of_input() {
    std::size_t at = 0;
    Line line;
    for (int n = 0; n < 2 && next_line(&at, &line); ++n) {
        if (begins_with(line, ID_HEADING) || begins_with(line, BLOCK_HEADING)) return Form::dump;
    }
    const std::size_t non_text = first_non_text();
    const bool text = non_text == input_size;
    if (input_size == IMAGE_SIZE && !(text && input[0] == ':')) return Form::binary;
    if (text) return Form::hex;
    refuse(
        "%s: neither a dump, a HEX file nor a 16,384-byte image: %zu bytes, byte 0x%02X at "
        "offset %zu",
        input_name, input_size, input[non_text], non_text);
}

// ---- a dump -----------------------------------------------------------------------------

bool is_prompt(const Line& line) {
    // Either of the prompt's two encodings, as the console showed it; without its line end.
    const OperatorTexts* const BOTH[] = {&SHIFT_JIS_TEXTS, &UTF8_TEXTS};
    for (const OperatorTexts* texts : BOTH) {
        if (is_exactly(line, texts->prompt, std::strlen(texts->prompt) - 1)) return true;
    }
    return false;
}

bool is_id_line(const Line& line) {
    if (line.length != ID_LINE_LENGTH || !begins_with(line, ID_HEADING)) return false;
    for (unsigned i = 3; i < 7; ++i) {
        if (!is_hex_digit(line.text[i])) return false;
    }
    return line.text[7] == 'H';
}

// One block's line: its heading, then 64 groups "XXH " (the last blank may be gone).
void read_block_line(const Line& line, unsigned number, unsigned block, std::uint8_t* bytes) {
    char heading[BLOCK_HEADING_LENGTH + 1];
    std::snprintf(heading, sizeof heading, "READ BLOCK #%03u:- ", block);
    if (!begins_with(line, heading)) {
        refuse("%s: line %u: expected the line of block %03u, beginning \"%s\"", input_name, number,
               block, heading);
    }
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        const std::size_t at = BLOCK_HEADING_LENGTH + BYTE_GROUP_LENGTH * i;
        if (at >= line.length) {
            refuse("%s: line %u: block %03u ends after %u of its %u bytes", input_name, number,
                   block, i, BLOCK_SIZE);
        }
        const std::uint8_t* group = line.text + at;
        const std::size_t left = line.length - at;
        const bool last = i == BLOCK_SIZE - 1;
        const bool sound = left >= 3 && is_hex_digit(group[0]) && is_hex_digit(group[1]) &&
                           group[2] == 'H' && (left == 3 ? last : group[3] == ' ');
        if (sound && last && left > BYTE_GROUP_LENGTH) {
            refuse("%s: line %u: column %zu: block %03u has more than %u bytes", input_name, number,
                   at + BYTE_GROUP_LENGTH + 1, block, BLOCK_SIZE);
        }
        if (!sound) {
            refuse("%s: line %u: column %zu: byte %u of block %03u is not written \"XXH \"",
                   input_name, number, at + 1, i, block);
        }
        bytes[i] = static_cast<std::uint8_t>(digit_value(group[0]) * 16 + digit_value(group[1]));
    }
}

void dump_to_image(std::uint8_t* image) {
    std::size_t at = 0;
    unsigned number = 0;
    Line line;
    auto next = [&]() {
        if (!next_line(&at, &line)) return false;
        ++number;
        return true;
    };
    bool got = next();
    if (got && is_prompt(line)) got = next();
    if (!got || !is_id_line(line)) {
        refuse("%s: line %u: expected the \"ID=xxxxH\" line of the dump", input_name,
               got ? number : number + 1);
    }
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        if (!next()) {
            refuse("%s: line %u: the dump ends before block %03u; it has %u blocks", input_name,
                   number + 1, block, BLOCK_COUNT);
        }
        read_block_line(line, number, block, image + block * BLOCK_SIZE);
    }
    while (next()) {
        if (line.length != 0) {
            refuse("%s: line %u: more than the dump after block %03u", input_name, number,
                   BLOCK_COUNT - 1);
        }
    }
}

// ---- a HEX file: what the program command leaves on the device --------------------------

// The problem with the line that the reader has just refused, from line_buffer as it read it.
// The checks follow the reader's own order, so that the first fault named is the one it hit.
void describe_refused_line(char* out, std::size_t size) {
    auto bad_character = [&](unsigned at, bool in_data, unsigned count) {
        const std::uint8_t ch = line_buffer[at];
        if (ch == LINE_FEED || ch == 0) {
            if (in_data) {
                std::snprintf(out, size,
                              "the line ends at column %u, short of the %u data bytes "
                              "that its count gives",
                              at + 1, count);
            } else {
                std::snprintf(out, size, "the line ends at column %u, inside the record's fields",
                              at + 1);
            }
        } else if (ch >= 0x20 && ch < 0x7F) {
            std::snprintf(out, size, "column %u: \"%c\" is not a hexadecimal digit", at + 1, ch);
        } else {
            std::snprintf(out, size, "column %u: byte 0x%02X is not a hexadecimal digit", at + 1,
                          ch);
        }
    };
    auto first_non_digit = [&](unsigned from, unsigned digits) {
        for (unsigned at = from; at < from + digits; ++at) {
            if (!is_hex_digit(line_buffer[at])) return at;
        }
        return 0u;
    };
    auto byte_at = [&](unsigned at) {
        return digit_value(line_buffer[at]) * 16 + digit_value(line_buffer[at + 1]);
    };

    if (line_buffer[0] == LINE_FEED || line_buffer[0] == 0) {
        std::snprintf(out, size, "the line is empty");
        return;
    }
    if (unsigned at = first_non_digit(COUNT_AT, DATA_AT - COUNT_AT)) {
        bad_character(at, false, 0);
        return;
    }
    const unsigned count = byte_at(COUNT_AT);
    const unsigned type = byte_at(TYPE_AT);
    if (type == RECORD_DATA) {
        if (count > BLOCK_SIZE) {
            std::snprintf(out, size, "a data record of %u bytes; a block holds %u", count,
                          BLOCK_SIZE);
        } else if (unsigned at = first_non_digit(DATA_AT, 2 * count)) {
            bad_character(at, true, count);
        } else {
            std::snprintf(out, size, "a data record that the tool refuses");
        }
    } else if (type == RECORD_SEGMENT_BASE || type == RECORD_LINEAR_BASE) {
        if (count != 2) {
            std::snprintf(out, size, "an extended address record (type %02X) of %u bytes; it has 2",
                          type, count);
        } else if (unsigned at = first_non_digit(DATA_AT, BASE_DIGITS)) {
            bad_character(at, false, 0);
        } else {
            const unsigned base = byte_at(DATA_AT) * 256 + byte_at(DATA_AT + 2);
            std::snprintf(out, size,
                          "extended address %04X (type %02X) puts the data beyond the device's "
                          "16 KiB",
                          base, type);
        }
    } else if (type == RECORD_END) {
        std::snprintf(out, size, "an end record that the tool refuses");
    } else {
        std::snprintf(out, size, "record type %02X, which the tool does not know", type);
    }
}

[[noreturn]] void refuse_hex_line() {
    // The reader stops inside the line at fault: the byte before its position is its last.
    const std::size_t last = hex_text_at > 0 ? hex_text_at - 1 : 0;
    unsigned number = 1;
    for (std::size_t i = 0; i < last; ++i) {
        if (input[i] == LINE_FEED) ++number;
    }
    if (error_code != ERROR_NOT_HEX) {
        refuse(
            "%s: line %u: cannot be read; lptprog stops with error %u (the file cannot be "
            "read)",
            input_name, number, error_code);
    }
    char problem[160];
    describe_refused_line(problem, sizeof problem);
    refuse(
        "%s: line %u: %s; lptprog refuses the file with error 3 (not valid HEX for this "
        "device)",
        input_name, number, problem);
}

// The program command on a device: the erase, then each data record in the order of the file
// programmed into the block that its number names, the device taking the low 8 bits.
void hex_to_image(std::uint8_t* image) {
    std::memset(image, ERASED, IMAGE_SIZE);
    // The reader's state as at the start of the tool.
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;
    hex_text = input;
    hex_text_length = input_size;
    hex_text_at = 0;
    std::uint16_t block;
    for (;;) {
        const bool data = read_data_record(&block);
        // The command checks the file before the erase: any code left is a refusal.
        if (error_code != 0) refuse_hex_line();
        if (!data) break;
        std::uint8_t* target = image + (block % BLOCK_COUNT) * BLOCK_SIZE;
        // Programming can only clear bits: a block named twice holds the AND of both.
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) target[i] &= block_buffer[i];
    }
}

// ---- any of the three -------------------------------------------------------------------

void read_image(const char* name, std::uint8_t* image) {
    read_input(name);
    switch (form_of_input()) {
        case Form::dump:
            dump_to_image(image);
            break;
        case Form::binary:
            std::memcpy(image, input, IMAGE_SIZE);
            break;
        case Form::hex:
            hex_to_image(image);
            break;
    }
}

// ---- writing ----------------------------------------------------------------------------

// Standard output, or a temporary file beside out that finish_output renames over it.
std::FILE* open_output(const char* out) {
    if (out == nullptr) return stdout;
    const int length = std::snprintf(temporary_path, sizeof temporary_path, "%s.XXXXXX", out);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary_path) {
        refuse("%s: the name is too long", out);
    }
    const int fd = mkstemp(temporary_path);
    if (fd == -1) {
        refuse("%s: cannot create a temporary file beside it: %s", out, std::strerror(errno));
    }
    temporary_made = true;
    // The mode a new file would get, not mkstemp's owner-only one.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) refuse("%s: cannot write: %s", out, std::strerror(errno));
    return file;
}

void finish_output(std::FILE* file, const char* out) {
    if (out == nullptr) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            refuse("standard output: cannot write: %s", std::strerror(errno));
        }
        return;
    }
    // Flushed to the disk before the rename, so that OUT is the old file or the whole new one.
    bool written = std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
    int reason = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) refuse("%s: cannot write: %s", out, std::strerror(reason));
    if (std::rename(temporary_path, out) != 0) {
        refuse("%s: cannot rename %s over it: %s", out, temporary_path, std::strerror(errno));
    }
    temporary_made = false;
}

// One record with its checksum: the two's complement of the sum of every byte before it.
void put_record(std::FILE* file, unsigned count, unsigned address, unsigned type,
                const std::uint8_t* data) {
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    std::fprintf(file, ":%02X%04X%02X", count, address, type);
    for (unsigned i = 0; i < count; ++i) {
        std::fprintf(file, "%02X", data[i]);
        sum += data[i];
    }
    std::fprintf(file, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

bool is_erased(const std::uint8_t* block) {
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        if (block[i] != ERASED) return false;
    }
    return true;
}

// ---- the subcommands --------------------------------------------------------------------

struct Arguments {
    const char* names[2];
    unsigned count;
    const char* out;
    bool skip_erased;
};

Arguments parse(int argc, char** argv, unsigned names, bool takes_out, bool takes_skip) {
    Arguments a = {{nullptr, nullptr}, 0, nullptr, false};
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && takes_out && std::strcmp(arg, "-o") == 0) {
            if (i + 1 >= argc || a.out != nullptr) usage();
            a.out = argv[++i];
        } else if (options && takes_skip && std::strcmp(arg, "--skip-erased") == 0) {
            a.skip_erased = true;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            usage();
        } else {
            if (a.count == names) usage();
            a.names[a.count++] = arg;
        }
    }
    if (a.count != names) usage();
    return a;
}

int hex_command(const Arguments& a) {
    read_input(a.names[0]);
    switch (form_of_input()) {
        case Form::dump:
            dump_to_image(image_a);
            break;
        case Form::binary:
            std::memcpy(image_a, input, IMAGE_SIZE);
            break;
        case Form::hex:
            refuse(
                "%s: a text that is no dump; hex takes a dump of lptprog -r or a 16,384-byte "
                "image",
                a.names[0]);
    }
    std::FILE* file = open_output(a.out);
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        const std::uint8_t* data = image_a + block * BLOCK_SIZE;
        // The erase leaves such a block as it is: programming it would change nothing.
        if (a.skip_erased && is_erased(data)) continue;
        put_record(file, BLOCK_SIZE, block * BLOCK_SIZE, RECORD_DATA, data);
    }
    put_record(file, 0, 0, RECORD_END, nullptr);
    finish_output(file, a.out);
    return STATUS_SAME;
}

int bin_command(const Arguments& a) {
    // Whatever the file looks like, the program command reads it as HEX.
    read_input(a.names[0]);
    hex_to_image(image_a);
    std::FILE* file = open_output(a.out);
    std::fwrite(image_a, 1, IMAGE_SIZE, file);
    finish_output(file, a.out);
    return STATUS_SAME;
}

int diff_command(const Arguments& a) {
    read_image(a.names[0], image_a);
    read_image(a.names[1], image_b);
    unsigned differing = 0;
    for (unsigned address = 0; address < IMAGE_SIZE; ++address) {
        if (image_a[address] == image_b[address]) continue;
        ++differing;
        std::printf("%04X block %03u index %02u: %02X %02X\n", address, address / BLOCK_SIZE,
                    address % BLOCK_SIZE, image_a[address], image_b[address]);
    }
    if (differing == 1) {
        std::printf("1 byte differs\n");
    } else {
        std::printf("%u bytes differ\n", differing);
    }
    finish_output(stdout, nullptr);
    return differing == 0 ? STATUS_SAME : STATUS_DIFFERENT;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const char* command = argv[1];
    if (std::strcmp(command, "hex") == 0) return hex_command(parse(argc, argv, 1, true, true));
    if (std::strcmp(command, "bin") == 0) return bin_command(parse(argc, argv, 1, true, false));
    if (std::strcmp(command, "diff") == 0) return diff_command(parse(argc, argv, 2, false, false));
    usage();
}
