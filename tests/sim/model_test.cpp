// The device model against hand-made frames sent with the line driver, and against the tool's
// own device commands.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/sim_support.h"
#include "tests/support/images.h"
#include "tests/support/port_log.h"

namespace {

using namespace port_log;
using images::erased;
using images::Image;
using images::patterned;
using sim_test::Device;
using sim_test::pair;
using sim_test::read_register;
using sim_test::send_text;
using Frames = std::vector<std::string>;
using Block = std::vector<std::uint8_t>;

constexpr std::uint8_t BUSY = sim::STATUS_OTHER_BITS | sim::STATUS_RETURN;
constexpr std::uint8_t READY = sim::STATUS_OTHER_BITS;
const Log POLL = writes({0x13, 0x13, 0x11, 0x11});

const std::string START_UP = pair("10", 0xF0, 0x09) + pair("10", 0xFF, 0x12);
const std::string KEY = pair("00", 0xFC, 0x15) + pair("00", 0xFE, 0x56);
std::string command(unsigned code) {
    return pair("10", 0xF0, code) + pair("10", 0xFF, 0x12);
}

// The device with its start-up done and its busy period waited out.
class Model : public Device {
  protected:
    void load(const Image& image) {
        std::copy(image.begin(), image.end(), model().memory().begin());
    }
    Image memory() { return Image(model().memory().begin(), model().memory().end()); }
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
    load(patterned());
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
    EXPECT_EQ(memory(), patterned());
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
    load(patterned());
    start_up();
    send_text(command(0x05));  // no key: nothing happens but the busy period
    wait_ready();
    EXPECT_EQ(memory(), patterned());
    send_text(KEY + command(0x05));
    EXPECT_EQ(memory(), erased());
    wait_ready();
    EXPECT_EQ(error_code, 0);
}

TEST_F(Model, KeyOpensOneEraseOrProgramOnly) {
    start_up();
    send_text(KEY + command(0x05));
    wait_ready();
    load(patterned());
    send_text(command(0x05));
    wait_ready();
    send_text(pair("00", 0xFA, 3) + pair("00", 0x80, 0x00) + command(0x02));
    wait_ready();
    EXPECT_EQ(memory(), patterned());
    // Other commands leave it in place.
    send_text(KEY + command(0x06));
    wait_ready();
    send_text(command(0x01));  // the page now holds block 3
    wait_ready();
    send_text(pair("00", 0x80, 0x00) + command(0x02));
    wait_ready();
    Image expected = patterned();
    expected[3 * 64] = 0;
    EXPECT_EQ(memory(), expected);
}

// ---- the tool's device commands ----------------------------------------------------------

// One step of a command of the tool, with the device commands of device/.
struct Step {
    enum Kind { INIT, SETUP, ID, ERASE, PROGRAM, READ } kind;
    std::uint16_t block = 0;
    Block data = {};
};
const std::vector<Step> START = {{Step::INIT}, {Step::SETUP}, {Step::ID}};
Step program(std::uint16_t block, const Block& data) {
    return {Step::PROGRAM, block, data};
}
Step read(std::uint16_t block) {
    return {Step::READ, block};
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Block counting(std::uint8_t from) {
    Block b(64);
    for (std::size_t i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}
Block operator&(Block a, const Block& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] &= b[i];
    return a;
}
Image with_block(Image image, std::size_t block, const Block& data) {
    std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(block * 64));
    return image;
}

struct CommandRun {
    std::string name;
    Image before;
    std::function<void(sim::DeviceModel&)> faults;
    std::vector<Step> steps;
    std::size_t fails_at;  // the step that leaves error code 1; steps.size() when none does
    std::uint16_t id;      // what the identifier read gave, 0 when it was not reached
    std::vector<Block> reads;
    Image after;
};

std::vector<CommandRun> runs() {
    const Block page = [] {
        Block b(64);
        for (unsigned i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(0xF0 ^ (i * 37));
        return b;
    }();
    Block second(64);
    for (std::size_t i = 0; i < 64; ++i) second[i] = static_cast<std::uint8_t>(0xF0 | i);
    const Image P = patterned(), E = erased();
    const Block ones(64, 0xFF);
    std::vector<CommandRun> out = {
        {"start-up, set-up and the default identifier", P, nullptr, START, 3, 0xA53C, {}, P},
        {"identifier 0000",
         P,
         [](sim::DeviceModel& m) { m.set_identifier(0x0000); },
         START,
         3,
         0x0000,
         {},
         P},
        {"identifier 1234, high byte first",
         P,
         [](sim::DeviceModel& m) { m.set_identifier(0x1234); },
         START,
         3,
         0x1234,
         {},
         P},
        {"identifier FFFF",
         P,
         [](sim::DeviceModel& m) { m.set_identifier(0xFFFF); },
         START,
         3,
         0xFFFF,
         {},
         P},
        // Bits only go from 1 to 0: a second program of a block leaves the AND of both; the
        // device takes the low 8 bits of the block number.
        {"erase, program a block twice, read back",
         P,
         nullptr,
         START + std::vector<Step>{{Step::ERASE},
                                   program(7, counting(0x40)),
                                   program(7 + 256, second),
                                   read(7),
                                   read(8)},
         8,
         0xA53C,
         {counting(0x40) & second, ones},
         with_block(E, 7, counting(0x40) & second)},
        {"program without an erase clears only the bits that the page clears",
         P,
         nullptr,
         START + std::vector<Step>{program(0, page), program(77, page), program(255, page)},
         6,
         0xA53C,
         {},
         with_block(with_block(with_block(P, 0, images::block_of(P, 0) & page), 77,
                               images::block_of(P, 77) & page),
                    255, images::block_of(P, 255) & page)},
        {"read gives every block back",
         P,
         nullptr,
         START + std::vector<Step>{read(0), read(1), read(128), read(255)},
         7,
         0xA53C,
         {images::block_of(P, 0), images::block_of(P, 1), images::block_of(P, 128),
          images::block_of(P, 255)},
         P},
        // Programming block 5 with what was read back keeps the stored bytes.
        {"stuck bytes show on the wire only",
         P,
         [](sim::DeviceModel& m) {
             m.set_stuck(0x0145, 0x5A);  // block 5, byte 5
             m.set_stuck(0x017F, 0x00);  // block 5, byte 63
             m.set_stuck(0x3FFF, 0x7E);  // the last byte
         },
         START + std::vector<Step>{read(4), read(5), read(255), program(5, ones)},
         7,
         0xA53C,
         {images::block_of(P, 4),
          [&] {
              Block b = images::block_of(P, 5);
              b[5] = 0x5A, b[63] = 0x00;
              return b;
          }(),
          [&] {
              Block b = images::block_of(P, 255);
              b[63] = 0x7E;
              return b;
          }()},
         P},
        {"no device",
         P,
         [](sim::DeviceModel& m) { m.set_absent(true); },
         START + std::vector<Step>{{Step::ERASE}},
         0,
         0,
         {},
         P},
    };
    // Busy periods: the two start-up tables, the set-up and its handshake, the erase and its
    // handshake, the program step and its handshake. A command takes effect as it starts.
    const std::vector<Step> whole =
        START + std::vector<Step>{{Step::ERASE}, program(0, counting(0))};
    const struct {
        std::uint64_t at;
        std::size_t fails_at;
        Image after;
    } HANGS[] = {{1, 0, P},
                 {2, 0, P},
                 {3, 1, P},
                 {4, 1, P},
                 {5, 3, E},
                 {6, 3, E},
                 {7, 4, with_block(E, 0, counting(0))},
                 {8, 4, with_block(E, 0, counting(0))}};
    for (const auto& h : HANGS) {
        const std::uint64_t at = h.at;
        out.push_back({"hang at busy period " + std::to_string(at),
                       P,
                       [at](sim::DeviceModel& m) { m.set_hang_at(at); },
                       whole,
                       h.fails_at,
                       static_cast<std::uint16_t>(at >= 5 ? 0xA53C : 0),
                       {},
                       h.after});
    }
    return out;
}

// The folded table: what the tool's commands do to the device, with the checker watching.
TEST_F(Model, ToolCommandsDoWhatTheDeviceSays) {
    for (const CommandRun& r : runs()) {
        SCOPED_TRACE(r.name);
        sim::the_port.reset();
        error_code = 0;
        load(r.before);
        if (r.faults) r.faults(model());
        std::uint16_t id = 0;
        std::vector<Block> reads;
        std::size_t failed = r.steps.size();
        port_write_data(LINES_IN_USE);
        for (std::size_t i = 0; i < r.steps.size() && failed == r.steps.size(); ++i) {
            const Step& step = r.steps[i];
            switch (step.kind) {
                case Step::INIT:
                    device_init();
                    break;
                case Step::SETUP:
                    device_setup();
                    break;
                case Step::ID:
                    id = device_read_id();
                    break;
                case Step::ERASE:
                    device_erase();
                    break;
                case Step::PROGRAM:
                    interrupts_disable();
                    device_load_block(step.data.data());
                    device_set_block(step.block);
                    device_program_block();
                    interrupts_enable();
                    break;
                case Step::READ: {
                    Block got(64);
                    device_set_block(step.block);
                    device_prepare_read();
                    device_read_block(got.data());
                    reads.push_back(got);
                    break;
                }
            }
            if (error_code != 0) failed = i;
        }
        EXPECT_EQ(failed, r.fails_at);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(reads, r.reads);
        EXPECT_TRUE(memory() == r.after);
        EXPECT_EQ(sim::the_port.checker().lines(), std::vector<std::string>{});
    }
}

TEST_F(Model, AHungDeviceStaysHung) {
    // Busy periods of the tool's start: INIT_SEQ_1, INIT_SEQ_2, the set-up and its handshake.
    for (std::uint64_t hang : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(hang);
        sim::the_port.reset();
        error_code = 0;
        model().set_hang_at(hang);
        sim_test::start_device();
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
        // Neither a reset nor a new start-up brings it back.
        error_code = 0;
        pulse_reset();
        send_text(START_UP);
        wait_ready();
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
        EXPECT_TRUE(model().busy());
        EXPECT_EQ(model().busy_periods(), hang);
    }
}

TEST_F(Model, EnableLowOrResetStartsTheInterfaceOver) {
    start_up();
    load(patterned());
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
        EXPECT_EQ(memory(), erased());
        EXPECT_FALSE(model().busy());
        load(patterned());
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
    load(patterned());
    model().set_absent(true);
    sim_test::start_device();
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
    error_code = 0;
    send_text(KEY + command(0x05));
    EXPECT_EQ(read_register(0xF8), 0xFF);
    EXPECT_EQ(taken(), Frames{});
    EXPECT_EQ(memory(), patterned());
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

}  // namespace
