// The tool's own device commands walked through the model's decoder: each write pair, dropped
// pair, read and handshake decoded as the device's documentation has it, every ready wait
// meeting a busy device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_support.h"
#include "tests/support/images.h"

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

constexpr std::uint8_t BUSY = sim::STATUS_OTHER_BITS | sim::STATUS_RETURN;
constexpr std::uint8_t READY = sim::STATUS_OTHER_BITS;

// The status reads of ready waits that each meet a busy device and poll it through its whole
// busy period.
std::vector<std::uint8_t> waits_meeting_busy(std::size_t n) {
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned pulse = 1; pulse < sim::DEFAULT_BUSY_PULSES; ++pulse) all.push_back(BUSY);
        all.push_back(READY);
    }
    return all;
}

// The tool's own device commands, each step's decoded frames and status reads compared whole.
class Tables : public Device {
  protected:
    void SetUp() override {
        Device::SetUp();
        sim::the_port.record(&log);
    }
    void TearDown() override {
        sim::the_port.record(nullptr);
        Device::TearDown();
    }
    // The frames and ready waits of one step of the tool.
    void expect(const Frames& frames, std::size_t wait_count) {
        EXPECT_EQ(taken(), frames);
        EXPECT_EQ(statuses(), waits_meeting_busy(wait_count));
        EXPECT_EQ(error_code, 0);
        log.clear();
    }
    // A step that clocks bits in: its status reads are the bits, not polls.
    void expect_reads(const Frames& frames) {
        EXPECT_EQ(taken(), frames);
        EXPECT_EQ(error_code, 0);
        log.clear();
    }
    std::vector<std::uint8_t> statuses() const {
        std::vector<std::uint8_t> out;
        for (const sim::Access& a : log)
            if (a.kind == 'S') out.push_back(a.value);
        return out;
    }
    std::vector<sim::Access> log;
};

TEST_F(Tables, StartOfEveryCommandDecodesAsItsPairs) {
    model().set_identifier(0xA53C);
    port_write_data(LINES_IN_USE);
    log.clear();
    device_init();
    // The wake-up frame is a pair whose data frame is all zeros: dropped.
    expect(Frames{"10 50 00 dropped 000"} + COMMON_RUN + command_code("09") + COMMON_RUN +
               Frames{"00 FA 01"} + command_code("06") + group_of_8("FC") + group_of_9("EA") +
               group_of_8("FD") + group_of_9("E8"),
           2);
    EXPECT_TRUE(model().started());
    device_setup();
    expect(Frames{"10 F7 10", "10 E0 02"} + COMMON_RUN + Frames{"00 FA 00"} + command_code("06") +
               Frames{"handshake"},
           2);
    EXPECT_EQ(device_read_id(), 0xA53C);
    expect_reads({"read F8 = A5", "read F9 = 3C"});
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

TEST_F(Tables, ProgrammingDecodesAsItsPairs) {
    sim_test::start_device();
    taken();
    log.clear();
    device_erase();
    expect(Frames{TAIL} + KEY + COMMON_RUN + command_code("05") + Frames{"handshake"}, 2);

    std::vector<std::uint8_t> data(64);
    for (unsigned i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    for (unsigned block : {0u, 197u, 255u}) {
        SCOPED_TRACE(block);
        device_load_block(data.data());
        Frames loads;
        for (unsigned i = 0; i < 64; ++i)
            loads.push_back("00 " + hex2(0x80 + i) + " " + hex2(data[i]));
        expect(loads, 0);
        device_set_block(static_cast<std::uint16_t>(block));
        expect({"00 FA " + hex2(block)}, 0);
        device_program_block();
        expect(KEY + COMMON_RUN + command_code("02") + Frames{"handshake"}, 2);
        std::vector<std::uint8_t> stored(model().memory().begin() + block * 64,
                                         model().memory().begin() + block * 64 + 64);
        EXPECT_EQ(stored, data);
    }
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

TEST_F(Tables, ReadingDecodesAsItsFrames) {
    const images::Image image = images::patterned();
    std::copy(image.begin(), image.end(), model().memory().begin());
    sim_test::start_device();
    taken();
    log.clear();
    for (unsigned block : {0u, 100u, 255u}) {
        SCOPED_TRACE(block);
        device_set_block(static_cast<std::uint16_t>(block));
        expect({TAIL, "00 FA " + hex2(block)}, 0);
        device_prepare_read();
        expect(COMMON_RUN + command_code("01"), 1);
        std::vector<std::uint8_t> read(64);
        device_read_block(read.data());
        Frames frames;
        for (unsigned i = 0; i < 64; ++i) {
            if (i > 0) frames.push_back(TAIL);
            frames.push_back("read " + hex2(0x80 + i) + " = " +
                             hex2(model().memory()[block * 64 + i]));
        }
        expect_reads(frames);
        std::vector<std::uint8_t> stored(model().memory().begin() + block * 64,
                                         model().memory().begin() + block * 64 + 64);
        EXPECT_EQ(read, stored);
    }
    EXPECT_EQ(sim::the_port.checker().count(), 0u);
}

}  // namespace
