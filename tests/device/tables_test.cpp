// The tool's bit tables against the tables as the device's documentation lists them.
#include "device/device.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/tables.h"

namespace {

// A value other than 0 or 1 becomes '?', so a stray entry stands out at its own position instead
// of passing for a bit.
std::string as_text(const std::uint8_t* bits, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += bits[i] == 0 ? '0' : bits[i] == 1 ? '1' : '?';
    return text;
}

// The three frame tables as they stand at start, before any field is written.
const frames::Bits<22> ADDRESS_FRAME_AT_START = ADDRESS_FRAME;
const frames::Bits<22> LOAD_FRAME_AT_START = LOAD_FRAME;
const frames::Bits<11> READ_FRAME_AT_START = READ_FRAME;

// Holds a pointer to the bits, not a copy, so the array behind it has to outlive the case.
struct TableCase {
    const char* name;
    const std::uint8_t* bits;
    std::size_t length;
    std::string_view listed;
};

// The name serves twice, as the label in a failure and as the listing looked up in tables. The
// bits come separately, because the three frames are compared through their copies taken at start.
#define TABLE(name, at_start) \
    { #name, at_start.data(), at_start.size(), tables::name }
const TableCase TABLES[] = {
    TABLE(INIT_SEQ_1, INIT_SEQ_1),
    TABLE(INIT_SEQ_2, INIT_SEQ_2),
    TABLE(INIT_SEQ_3, INIT_SEQ_3),
    TABLE(SETUP_SEQ, SETUP_SEQ),
    TABLE(ID_CMD_HIGH, ID_CMD_HIGH),
    TABLE(ID_CMD_LOW, ID_CMD_LOW),
    TABLE(ID_TAIL, ID_TAIL),
    TABLE(ERASE_SEQ, ERASE_SEQ),
    TABLE(ADDRESS_FRAME, ADDRESS_FRAME_AT_START),
    TABLE(LOAD_FRAME, LOAD_FRAME_AT_START),
    TABLE(PROGRAM_SEQ, PROGRAM_SEQ),
    TABLE(READ_SETUP_SEQ, READ_SETUP_SEQ),
    TABLE(READ_FRAME, READ_FRAME_AT_START),
    TABLE(READ_TAIL, READ_TAIL),
};
#undef TABLE

TEST(Tables, EveryTableHoldsExactlyTheListedBits) {
    std::size_t total = 0;
    for (const TableCase& c : TABLES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(as_text(c.bits, c.length), tables::text(c.listed));
        total += c.length;
    }
    // The sum also notices a table dropped from the list above, which the comparison in the loop
    // cannot.
    EXPECT_EQ(total, 2808u);
}

}  // namespace
