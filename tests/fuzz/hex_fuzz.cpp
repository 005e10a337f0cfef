// Arbitrary bytes as a HEX file: every pass must come to its end without a read or write
// out of bounds, leave only the reader's own codes, take no record from a line that does not
// fit the line read or holds a second record mark, and read the same the second time, as the
// program command reads the file once to check it and again to program it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/state.h"
#include "hex/hex.h"

namespace {

constexpr std::uint16_t NO_BLOCK = 0xFFFF;  // no load address gives it
constexpr std::uint16_t BLOCK_NUMBERS = 1024;

constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t DOS_END_OF_FILE = 0x1A;
constexpr std::uint8_t RECORD_MARK = ':';
constexpr std::size_t LINE_READ = 249;  // characters a line read keeps, its line feed included

// The text that one call returning a record took, from `from` up to where the reader stands:
// nothing from a Ctrl-Z on, and lines that each fit the line read. A line without its line
// feed, 249 characters long or shorter, is the last one: only carriage returns may follow it
// before the end of the text or a Ctrl-Z.
void check_lines_taken(std::size_t from) {
    std::size_t kept = 0;
    for (std::size_t at = from; at < hex_text_at; ++at) {
        const std::uint8_t ch = hex_text[at];
        if (ch == DOS_END_OF_FILE) __builtin_trap();
        if (ch == CARRIAGE_RETURN) continue;
        if (++kept > LINE_READ) __builtin_trap();
        // A line that holds a second record mark is never taken.
        if (ch == RECORD_MARK && kept > 1) __builtin_trap();
        if (ch == LINE_FEED) kept = 0;
    }
    if (kept == 0) return;
    std::size_t at = hex_text_at;
    while (at < hex_text_length && hex_text[at] == CARRIAGE_RETURN) ++at;
    if (at < hex_text_length && hex_text[at] != DOS_END_OF_FILE) __builtin_trap();
}

// The records of one pass, from zeroed buffers, folded into one number (FNV-1a).
std::uint64_t read_pass(std::size_t size) {
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;
    std::uint64_t digest = 14695981039346656037ull;
    auto mix = [&digest](std::uint8_t b) { digest = (digest ^ b) * 1099511628211ull; };

    std::size_t records = 0;
    std::uint16_t block = NO_BLOCK;
    std::size_t from = hex_text_at;
    while (read_data_record(&block)) {
        // Every record takes at least one character, so more records than bytes is a loop.
        if (++records > size) __builtin_trap();
        check_lines_taken(from);
        from = hex_text_at;
        if (block >= BLOCK_NUMBERS) __builtin_trap();
        mix(static_cast<std::uint8_t>(block >> 8));
        mix(static_cast<std::uint8_t>(block));
        for (std::uint8_t b : block_buffer) mix(b);
        block = NO_BLOCK;
    }
    // The copy is in memory and never fails a read, so 3 is the only code the reader may leave.
    if (error_code != 0 && error_code != ERROR_NOT_HEX) __builtin_trap();
    mix(error_code);
    return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader's copy of the file, as the tool holds it once the file is read; the reader
    // only ever reads it.
    hex_text = data;
    hex_text_length = size;
    hex_text_at = 0;
    const std::uint64_t first = read_pass(size);
    hex_text_at = 0;
    if (read_pass(size) != first) __builtin_trap();
    hex_text = nullptr;
    hex_text_length = 0;
    return 0;
}
