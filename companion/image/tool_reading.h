// A HEX file as lptprog reads it: the file handed to the tool's own reader, record by record,
// so that what lptprog-image says of a file is what the program and verify commands will do
// with it. Each record is tied to its line of the file, and a refusal comes with its reason.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "companion/image/text.h"
#include "wire/wire.h"

namespace image {

// A data record that the reader yielded: the program command loads all 64 bytes of the buffer
// into the block, whatever the record's count.
struct ToolRecord {
    unsigned line;
    unsigned address;  // the record's load address
    unsigned count;
    std::uint16_t block;  // as the reader gave it; the device takes the low 8 bits
    std::array<std::uint8_t, BLOCK_SIZE> buffer;
};

struct ToolReading {
    std::vector<ToolRecord> records;
    std::vector<unsigned> passed_over;  // lines that the reader read past without a record
    unsigned end_line = 0;              // the end record that ended the input; 0 when none
    unsigned last_line = 0;             // the last line that the reader read
    // The tool's error code when it refuses the file (3, or 2 for a read error), the line
    // where it stopped (0 for the file as a whole) and what is wrong there.
    std::uint8_t code = 0;
    unsigned refused_line = 0;
    std::string why;
};

ToolReading read_as_the_tool(Bytes input);

// What the program command leaves on a device of `image`'s 16,384 bytes: the erase, then each
// record's buffer programmed into its block. Programming only clears bits.
void program_image(const ToolReading& reading, std::span<std::uint8_t> image);

}  // namespace image
