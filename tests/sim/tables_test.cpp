// Every table of the device commands walked through the model's decoder: each write pair,
// dropped pair, read and handshake decoded as meant, every ready wait meeting a busy device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_support.h"

namespace {

using sim_test::Device;
using sim_test::hex2;
using Frames = std::vector<std::string>;

Frames operator+(Frames a, const Frames& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Write pairs in the device's notation: operation bits, register, data byte.
const Frames COMMON_RUN = {"10 F7 00", "10 F6 00", "00 F8 3A", "00 F9 03", "10 F5 00",
                           "10 F4 03", "00 FB 80", "10 F9 30", "10 FA 40"};
Frames command_code(const char* code) {
    return {std::string("10 F0 ") + code, "10 F8 00", std::string("10 FF 12 starts ") + code};
}
const Frames KEY = {"00 FC 15", "00 FE 56"};
Frames group_of_8(const char* x) {
    return {"10 F7 00", "10 F4 03", "10 F5 00", "10 F6 08", "10 F8 51", std::string("10 F9 ") + x,
            "10 FA 30", "10 FF 12"};
}
Frames group_of_9(const char* y) {
    return {"10 F7 00", "10 F4 03", "10 F5 00", "10 F6 08", "10 F8 60", std::string("10 F9 ") + y,
            "10 FA 30", "10 F7 10", "10 FF 12"};
}
// The 1 bit after a read starts a frame that the zeros that follow complete and spoil.
const std::string TAIL = "00 00 00 dropped 000";

// Each ready wait: was the device busy when it began, and how many polls did it make.
struct Wait {
    bool busy;
    std::uint64_t polls;
    bool operator==(const Wait&) const = default;
};
std::vector<Wait> waits;
void watched_wait() {
    bool busy = sim::the_port.model().busy();
    std::uint64_t before = sim::the_port.accesses();
    wait_ready();
    waits.push_back({busy, (sim::the_port.accesses() - before) / 5});
}
std::vector<Wait> waits_meeting_busy(std::size_t n) {
    return std::vector<Wait>(n, {true, sim::DEFAULT_BUSY_PULSES});
}

class Tables : public Device {
  protected:
    void SetUp() override {
        Device::SetUp();
        waits.clear();
        tool.wait = watched_wait;
    }
    // The frames and waits of one step of the tool.
    void expect(const Frames& frames, std::size_t wait_count) {
        EXPECT_EQ(taken(), frames);
        EXPECT_EQ(waits, waits_meeting_busy(wait_count));
        EXPECT_EQ(error_code, 0);
        waits.clear();
    }
    tables::Tool tool;
};

TEST(TableBits, EachTableHasItsLength) {
    struct Case {
        const char* name;
        std::string_view bits;
        std::size_t length;
    };
    const Case CASES[] = {
        {"INIT_SEQ_1", tables::INIT_SEQ_1, 396},
        {"INIT_SEQ_2", tables::INIT_SEQ_2, 286},
        {"INIT_SEQ_3", tables::INIT_SEQ_3, 836},
        {"SETUP_SEQ", tables::SETUP_SEQ, 330},
        {"ID_CMD_HIGH", tables::ID_CMD_HIGH, 11},
        {"ID_CMD_LOW", tables::ID_CMD_LOW, 12},
        {"ID_TAIL", tables::ID_TAIL, 1},
        {"ERASE_SEQ", tables::ERASE_SEQ, 308},
        {"ADDRESS_FRAME", tables::ADDRESS_FRAME, 22},
        {"LOAD_FRAME", tables::LOAD_FRAME, 22},
        {"PROGRAM_SEQ", tables::PROGRAM_SEQ, 308},
        {"READ_SETUP_SEQ", tables::READ_SETUP_SEQ, 264},
        {"READ_FRAME", tables::READ_FRAME, 11},
        {"READ_TAIL", tables::READ_TAIL, 1},
    };
    std::size_t total = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tables::bits(c.bits).size(), c.length);
        total += tables::bits(c.bits).size();
    }
    EXPECT_EQ(total, 2808u);
}

TEST_F(Tables, StartOfEveryCommandDecodesAsItsPairs) {
    model().set_identifier(0xA53C);
    tool.init();
    // The wake-up frame is a pair whose data frame is all zeros: dropped.
    expect(Frames{"10 50 00 dropped 000"} + COMMON_RUN + command_code("09") + COMMON_RUN +
               Frames{"00 FA 01"} + command_code("06") + group_of_8("FC") + group_of_9("EA") +
               group_of_8("FD") + group_of_9("E8"),
           2);
    EXPECT_TRUE(model().started());
    tool.setup();
    expect(Frames{"10 F7 10", "10 E0 02"} + COMMON_RUN + Frames{"00 FA 00"} + command_code("06") +
               Frames{"handshake"},
           2);
    EXPECT_EQ(tool.read_id(), 0xA53C);
    expect({"read F8 = A5", "read F9 = 3C"}, 0);
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

TEST_F(Tables, ProgrammingDecodesAsItsPairs) {
    tool.start();
    taken();
    waits.clear();
    tool.erase();
    expect(Frames{TAIL} + KEY + COMMON_RUN + command_code("05") + Frames{"handshake"}, 2);

    std::vector<std::uint8_t> data(64);
    for (unsigned i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    for (unsigned block : {0u, 197u, 255u}) {
        SCOPED_TRACE(block);
        tool.load_block(data.data());
        Frames loads;
        for (unsigned i = 0; i < 64; ++i)
            loads.push_back("00 " + hex2(0x80 + i) + " " + hex2(data[i]));
        expect(loads, 0);
        tool.set_block(static_cast<std::uint16_t>(block));
        expect({"00 FA " + hex2(block)}, 0);
        tool.program_block();
        expect(KEY + COMMON_RUN + command_code("02") + Frames{"handshake"}, 2);
        std::vector<std::uint8_t> stored(model().memory().begin() + block * 64,
                                         model().memory().begin() + block * 64 + 64);
        EXPECT_EQ(stored, data);
    }
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

TEST_F(Tables, ReadingDecodesAsItsFrames) {
    for (std::size_t a = 0; a < sim::MEMORY_SIZE; ++a)
        model().memory()[a] = static_cast<std::uint8_t>(a * 13 + 1);
    tool.start();
    taken();
    waits.clear();
    for (unsigned block : {0u, 100u, 255u}) {
        SCOPED_TRACE(block);
        tool.set_block(static_cast<std::uint16_t>(block));
        expect({TAIL, "00 FA " + hex2(block)}, 0);
        tool.prepare_read();
        expect(COMMON_RUN + command_code("01"), 1);
        std::vector<std::uint8_t> read(64);
        tool.read_block(read.data());
        Frames frames;
        for (unsigned i = 0; i < 64; ++i) {
            if (i > 0) frames.push_back(TAIL);
            frames.push_back("read " + hex2(0x80 + i) + " = " +
                             hex2(model().memory()[block * 64 + i]));
        }
        expect(frames, 0);
        std::vector<std::uint8_t> stored(model().memory().begin() + block * 64,
                                         model().memory().begin() + block * 64 + 64);
        EXPECT_EQ(read, stored);
    }
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

}  // namespace
