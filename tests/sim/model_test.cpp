// The device model against hand-made frames sent with the line driver.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/sim/sim_support.h"
#include "tests/support/port_log.h"

namespace {

using namespace port_log;
using sim_test::Device;
using sim_test::pair;
using sim_test::read_register;
using sim_test::send_text;
using Frames = std::vector<std::string>;
using Image = std::array<std::uint8_t, sim::MEMORY_SIZE>;

constexpr std::uint8_t BUSY = sim::STATUS_OTHER_BITS | sim::STATUS_RETURN;
constexpr std::uint8_t READY = sim::STATUS_OTHER_BITS;
const Log POLL = writes({0x13, 0x13, 0x11, 0x11});

const std::string START_UP = pair("10", 0xF0, 0x09) + pair("10", 0xFF, 0x12);
const std::string KEY = pair("00", 0xFC, 0x15) + pair("00", 0xFE, 0x56);
std::string command(unsigned code) {
    return pair("10", 0xF0, code) + pair("10", 0xFF, 0x12);
}

Image patterned() {
    Image image;
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a * 7 + 3);
    return image;
}
Image erased() {
    Image image;
    image.fill(0xFF);
    return image;
}
std::vector<std::uint8_t> block_of(const Image& image, unsigned block) {
    return {image.begin() + block * 64, image.begin() + block * 64 + 64};
}

// The device with its start-up done and its busy period waited out.
class Model : public Device {
  protected:
    void start_up() {
        port_write_data(0x01);
        pulse_reset();
        send_text(START_UP);
        wait_ready();
        ASSERT_EQ(error_code, 0);
        taken();
    }
    // The status reads of one ready wait, as levels.
    Log wait_log() {
        Log log;
        sim::the_port.record(&log);
        wait_ready();
        sim::the_port.record(nullptr);
        return log;
    }
};

TEST_F(Model, ReadyOnlyAfterTheFirstStartUpCommand) {
    port_write_data(0x01);
    pulse_reset();
    // A set-up before any start-up keeps the device busy, then never ready.
    send_text(command(0x06));
    EXPECT_EQ(taken(), (Frames{"10 F0 06", "10 FF 12 starts 06"}));
    wait_ready();
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
    EXPECT_FALSE(model().started());

    error_code = 0;
    pulse_reset();
    taken();  // the failed wait's pulses, taken as 1 bits once the busy period was over
    send_text(START_UP);
    EXPECT_EQ(taken(), (Frames{"10 F0 09", "10 FF 12 starts 09"}));
    EXPECT_SAME_ACCESSES(wait_log(), repeat(POLL + Log{S(BUSY)}, 7) + POLL + Log{S(READY)});
    EXPECT_TRUE(model().started());
}

TEST_F(Model, BusyPeriodLastsTheGivenClockPulses) {
    for (std::uint32_t pulses : {1u, 2u, 8u, 1000u}) {
        SCOPED_TRACE(pulses);
        sim::the_port.reset();
        model().set_busy_pulses(pulses);
        start_up();
        send_text(command(0x06));
        EXPECT_SAME_ACCESSES(wait_log(),
                             repeat(POLL + Log{S(BUSY)}, pulses - 1) + POLL + Log{S(READY)});
        send_text("1 11 111110");  // the handshake
        EXPECT_SAME_ACCESSES(wait_log(),
                             repeat(POLL + Log{S(BUSY)}, pulses - 1) + POLL + Log{S(READY)});
        EXPECT_EQ(model().busy_periods(), 3u);
    }
}

TEST_F(Model, WritePairsLandInTheirRegistersAndOthersAreIgnored) {
    start_up();
    send_text(pair("00", 0xFA, 0x2A) + pair("00", 0x80, 0x11) + pair("00", 0xBF, 0x22) +
              pair("10", 0xF0, 0x01));
    // Registers of the other space, and registers the device does not have.
    send_text(pair("10", 0xFA, 0x77) + pair("10", 0x80, 0x77) + pair("00", 0xF0, 0x77) +
              pair("00", 0xC0, 0x77) + pair("00", 0xFB, 0x77) + pair("10", 0xF7, 0x77));
    std::array<std::uint8_t, 64> page;
    page.fill(0xFF);
    page[0] = 0x11;
    page[63] = 0x22;
    EXPECT_EQ(model().block_register(), 0x2A);
    EXPECT_EQ(model().page(), page);
    EXPECT_EQ(model().command_register(), 0x01);
    EXPECT_EQ(taken(), (Frames{"00 FA 2A", "00 80 11", "00 BF 22", "10 F0 01", "10 FA 77",
                               "10 80 77", "00 F0 77", "00 C0 77", "00 FB 77", "10 F7 77"}));
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(read_register(0xBF), 0x22);
}

// A line driver that moves the data line in the write that lowers the clock: the device takes
// the level the line has as the clock falls, not the one it had while the clock was high.
TEST_F(Model, BitIsTheDataLineAsTheClockFalls) {
    const std::string PAIR = pair("00", 0xFA, 0x2A);
    struct Case {
        const char* name;
        std::string falling;  // the levels as the clock falls; PAIR's with the rising clock
        Frames taken;
        std::uint8_t block;
        std::uint64_t violations;  // one per bit whose level moved with the fall
    };
    const Case CASES[] = {
        {"held through the fall", PAIR, {"00 FA 2A"}, 0x2A, 0},
        {"the data byte's ones dropped", pair("00", 0xFA, 0x00), {"00 FA 00"}, 0x00, 3},
        {"the data byte's zeros raised", pair("00", 0xFA, 0xFF), {"00 FA FF"}, 0xFF, 5},
        {"a stop bit dropped", pair("00", 0xFA, 0x2A, "110"), {"00 FA 2A dropped 110"}, 0x00, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::the_port.reset();
        sim::the_port.record_events(&events);
        start_up();
        sim_test::play(sim_test::clocked(PAIR, c.falling));
        EXPECT_EQ(taken(), c.taken);
        EXPECT_EQ(model().block_register(), c.block);
        EXPECT_EQ(sim::the_port.checker().count(), c.violations);
    }
}

TEST_F(Model, PairsWithoutThreeStopBitsAreDropped) {
    model().memory() = patterned();
    start_up();
    const char* STOPS[] = {"110", "101", "011", "000"};
    for (const char* stop : STOPS) {
        SCOPED_TRACE(stop);
        send_text(pair("00", 0xFA, 0x2A, stop) + pair("00", 0x85, 0x11, stop) +
                  pair("10", 0xF0, 0x05, stop) + KEY + pair("10", 0xF0, 0x05) +
                  pair("10", 0xFF, 0x12, stop));
        EXPECT_EQ(model().block_register(), 0x00);
        EXPECT_EQ(model().page()[5], 0xFF);
        EXPECT_EQ(model().command_register(), 0x05);  // held, never started
        EXPECT_FALSE(model().busy());
        EXPECT_EQ(taken(), (Frames{std::string("00 FA 2A dropped ") + stop,
                                   std::string("00 85 11 dropped ") + stop,
                                   std::string("10 F0 05 dropped ") + stop, "00 FC 15", "00 FE 56",
                                   "10 F0 05", std::string("10 FF 12 dropped ") + stop}));
    }
    EXPECT_EQ(model().memory(), patterned());
}

TEST_F(Model, IdentifierReadsBackOverTheWire) {
    struct Case {
        const char* name;
        bool set;
        std::uint16_t id;
    };
    const Case CASES[] = {
        {"default", false, 0xA53C},
        {"given", true, 0x1234},
        {"all zero", true, 0x0000},
        {"all one", true, 0xFFFF},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::the_port.reset();
        if (c.set) model().set_identifier(c.id);
        start_up();
        EXPECT_EQ(read_register(0xF8), c.id >> 8);
        EXPECT_EQ(read_register(0xF9), c.id & 0xFF);
        // The device gives the line back after its eleven bit times: a pair still lands.
        send_text(pair("00", 0xFA, 0x5C));
        EXPECT_EQ(model().block_register(), 0x5C);
    }
}

TEST_F(Model, EraseWithTheKeySetsEveryByte) {
    model().memory() = patterned();
    start_up();
    send_text(command(0x05));  // no key: nothing happens but the busy period
    wait_ready();
    EXPECT_EQ(model().memory(), patterned());
    send_text(KEY + command(0x05));
    EXPECT_EQ(model().memory(), erased());
    wait_ready();
    EXPECT_EQ(error_code, 0);
}

TEST_F(Model, KeyOpensOneEraseOrProgramOnly) {
    start_up();
    send_text(KEY + command(0x05));
    wait_ready();
    model().memory() = patterned();
    send_text(command(0x05));
    wait_ready();
    send_text(pair("00", 0xFA, 3) + pair("00", 0x80, 0x00) + command(0x02));
    wait_ready();
    EXPECT_EQ(model().memory(), patterned());
    // Other commands leave it in place.
    send_text(KEY + command(0x06));
    wait_ready();
    send_text(command(0x01));  // the page now holds block 3
    wait_ready();
    send_text(pair("00", 0x80, 0x00) + command(0x02));
    wait_ready();
    Image expected = patterned();
    expected[3 * 64] = 0;
    EXPECT_EQ(model().memory(), expected);
}

TEST_F(Model, ProgramClearsOnlyTheBitsThatThePageClears) {
    tables::Tool tool;
    std::vector<std::uint8_t> page(64);
    for (unsigned i = 0; i < 64; ++i) page[i] = static_cast<std::uint8_t>(0xF0 ^ (i * 37));
    for (unsigned block : {0u, 77u, 255u}) {
        SCOPED_TRACE(block);
        sim::the_port.reset();
        model().memory() = patterned();
        tool.start();
        tool.load_block(page.data());
        tool.set_block(static_cast<std::uint16_t>(block));
        tool.program_block();
        EXPECT_EQ(error_code, 0);
        Image expected = patterned();
        for (unsigned i = 0; i < 64; ++i) expected[block * 64 + i] &= page[i];
        EXPECT_EQ(model().memory(), expected);
    }
}

TEST_F(Model, ReadBlockGivesTheBlockBack) {
    tables::Tool tool;
    model().memory() = patterned();
    tool.start();
    for (unsigned block : {0u, 1u, 128u, 255u}) {
        SCOPED_TRACE(block);
        std::vector<std::uint8_t> read(64);
        tool.set_block(static_cast<std::uint16_t>(block));
        tool.prepare_read();
        tool.read_block(read.data());
        EXPECT_EQ(read, block_of(patterned(), block));
    }
    EXPECT_EQ(error_code, 0);
}

TEST_F(Model, StuckBytesShowOnTheWireOnly) {
    tables::Tool tool;
    model().memory() = patterned();
    model().set_stuck(0x0145, 0x5A);  // block 5, byte 5
    model().set_stuck(0x017F, 0x00);  // block 5, byte 63
    model().set_stuck(0x3FFF, 0x7E);  // the last byte
    tool.start();
    for (unsigned block : {4u, 5u, 255u}) {
        SCOPED_TRACE(block);
        std::vector<std::uint8_t> read(64), expected = block_of(patterned(), block);
        if (block == 5) expected[5] = 0x5A, expected[63] = 0x00;
        if (block == 255) expected[63] = 0x7E;
        tool.set_block(static_cast<std::uint16_t>(block));
        tool.prepare_read();
        tool.read_block(read.data());
        EXPECT_EQ(read, expected);
    }
    // Programming block 5 with what was read back keeps the stored bytes.
    std::vector<std::uint8_t> ones(64, 0xFF);
    tool.load_block(ones.data());
    tool.set_block(5);
    tool.program_block();
    EXPECT_EQ(model().memory(), patterned());
}

TEST_F(Model, HangsFromTheGivenBusyPeriodOn) {
    // Busy periods of the tool's start: INIT_SEQ_1, INIT_SEQ_2, the set-up and its handshake.
    for (std::uint64_t hang : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(hang);
        sim::the_port.reset();
        error_code = 0;
        model().set_hang_at(hang);
        static int waits;
        waits = 0;
        tables::Tool tool;
        tool.wait = [] {
            ++waits;
            wait_ready();
        };
        tool.start();
        EXPECT_EQ(waits, static_cast<int>(hang));
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
        // Neither a reset nor a new start-up brings it back.
        error_code = 0;
        pulse_reset();
        send_text(START_UP);
        wait_ready();
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
        EXPECT_EQ(model().busy_periods(), hang);
    }
    sim::the_port.reset();
    error_code = 0;
    model().set_hang_at(5);
    tables::Tool().start();
    EXPECT_EQ(error_code, 0);
}

TEST_F(Model, EnableLowOrResetStartsTheInterfaceOver) {
    start_up();
    model().memory() = patterned();
    const std::string half = pair("00", 0xFA, 0x2A).substr(0, 12);
    struct Case {
        const char* name;
        void (*restart)();
    };
    const Case CASES[] = {
        {"reset pulse", pulse_reset},
        {"enable low",
         [] {
             port_write_data(0x00);
             port_write_data(0x01);
         }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        send_text(half);
        c.restart();
        send_text(pair("00", 0xFA, 0x07));
        EXPECT_EQ(model().block_register(), 0x07);
        EXPECT_EQ(taken(), Frames{"00 FA 07"});
        // A command's effect stays when its busy period is cut short.
        send_text(KEY + command(0x05));
        c.restart();
        EXPECT_EQ(model().memory(), erased());
        EXPECT_FALSE(model().busy());
        model().memory() = patterned();
        taken();
    }
    EXPECT_TRUE(model().started());
}

TEST_F(Model, StartWithNoCommandHeldIsNoBusyPeriod) {
    start_up();
    send_text(pair("10", 0xFF, 0x12) + pair("10", 0xF0, 0x06) + pair("10", 0xFF, 0x11));
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(model().busy_periods(), 1u);
    EXPECT_EQ(taken(), (Frames{"10 FF 12", "10 F0 06", "10 FF 11"}));
}

TEST_F(Model, AbsentDeviceDecodesNothingAndNeverAnswers) {
    model().memory() = patterned();
    model().set_absent(true);
    tables::Tool tool;
    tool.start();
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
    error_code = 0;
    send_text(KEY + command(0x05));
    EXPECT_EQ(read_register(0xF8), 0xFF);
    EXPECT_EQ(taken(), Frames{});
    EXPECT_EQ(model().memory(), patterned());
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

}  // namespace
