// Arbitrary bytes as a HEX file: every pass must come to its end without a read or write
// out of bounds, leave only the reader's own codes, and read the same the second time, as the
// program command reads the file once to check it and again to program it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/state.h"
#include "hex/hex.h"

namespace {

constexpr std::uint16_t NO_BLOCK = 0xFFFF;  // no load address gives it
constexpr std::uint16_t BLOCK_NUMBERS = 1024;

// The records of one pass, from zeroed buffers, folded into one number (FNV-1a).
std::uint64_t read_pass(std::size_t size) {
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;
    std::uint64_t digest = 14695981039346656037ull;
    auto mix = [&digest](std::uint8_t b) { digest = (digest ^ b) * 1099511628211ull; };

    std::size_t records = 0;
    std::uint16_t block = NO_BLOCK;
    while (read_data_record(&block)) {
        // Every record takes at least one character, so more records than bytes is a loop.
        if (++records > size) __builtin_trap();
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
