// The device commands against the simulated device: what each one does to it, with the
// protocol checker watching every access.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "device/device.h"
#include "platform/platform.h"
#include "sim/sim.h"

namespace {

using Block = std::array<std::uint8_t, 64>;

// The fixture runs the device commands against one global simulated port and the global
// error_code, so both are put back before every test. Tests reach the simulated memory directly
// through device() and compare it with what the commands read over the wire.
class OnTheDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::the_port.reset();
        error_code = 0;
    }
    void TearDown() override {
        EXPECT_EQ(sim::the_port.checker().lines(), std::vector<std::string>{});
        error_code = 0;
    }
    sim::DeviceModel& device() { return sim::the_port.model(); }

    // What every command begins with: the lines opened, start-up and set-up.
    void start() {
        port_write_data(LINES_IN_USE);
        device_init();
        device_setup();
    }
    void program(std::uint16_t block, const Block& data) {
        // Loading, addressing and programming run as one stretch with interrupts off, the data
        // going in before the block number.
        interrupts_disable();
        device_load_block(data.data());
        device_set_block(block);
        device_program_block();
        interrupts_enable();
    }
    // Goes through the read commands, so it sees a stuck byte that stored() does not. It leaves
    // error_code for the caller to check.
    Block read(std::uint16_t block) {
        Block got{};
        device_set_block(block);
        device_prepare_read();
        device_read_block(got.data());
        return got;
    }
    // Takes the bytes straight from the model without any command. Block 255 is the last one: it
    // ends at 255 * 64 + 63 = 16383.
    Block stored(std::size_t block) {
        Block b;
        for (std::size_t i = 0; i < 64; ++i) b[i] = device().memory()[block * 64 + i];
        return b;
    }
};

// The cast wraps past 0xFF: counting(0x40) runs from 0x40 to 0x7F, and a start above 0xC0 would go
// on from 0x00.
Block counting(std::uint8_t from) {
    Block b;
    for (std::size_t i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

TEST_F(OnTheDevice, StartUpAndSetUpBringItUp) {
    EXPECT_FALSE(device().started());
    start();
    EXPECT_EQ(error_code, 0);
    EXPECT_TRUE(device().started());
    EXPECT_FALSE(device().busy());
}

TEST_F(OnTheDevice, IdentifierReadsBackHighByteFirst) {
    // 0x1234 and 0xA53C have unequal halves, so swapped bytes would show, as 0x3412 for the first.
    for (std::uint16_t id : {0x0000, 0x1234, 0xA53C, 0xFFFF}) {
        SCOPED_TRACE(id);
        sim::the_port.reset();
        device().set_identifier(id);
        start();
        EXPECT_EQ(device_read_id(), id);
        EXPECT_EQ(error_code, 0);
    }
}

TEST_F(OnTheDevice, EraseThenProgramThenReadBack) {
    // Gives the erase something to clear; the pattern repeats every 256 bytes.
    for (std::size_t a = 0; a < 16384; ++a) device().memory()[a] = static_cast<std::uint8_t>(a);
    start();
    device_erase();
    EXPECT_EQ(error_code, 0);
    for (std::uint8_t b : device().memory()) ASSERT_EQ(b, 0xFF);

    program(7, counting(0x40));
    // Bits only go from 1 to 0: a second program of the same block leaves the AND of both.
    Block second;
    for (std::size_t i = 0; i < 64; ++i) second[i] = static_cast<std::uint8_t>(0xF0 | i);
    // 7 + 256 is 0x107, whose low byte is 7 again.
    program(7 + 256, second);  // the device takes the low 8 bits of the block number
    Block both;
    // Byte 17 is 0x51 & 0xF1 = 0x51; a device that simply overwrote would hold 0xF1.
    for (std::size_t i = 0; i < 64; ++i) both[i] = counting(0x40)[i] & second[i];
    EXPECT_EQ(stored(7), both);
    EXPECT_EQ(read(7), both);
    Block erased;
    erased.fill(0xFF);
    // The neighbouring block must still be erased, so programming block 7 did not spill over.
    EXPECT_EQ(read(8), erased);
    EXPECT_EQ(error_code, 0);
}

TEST_F(OnTheDevice, ReadGivesEveryBlockBack) {
    // As 13 is odd, the 64 bytes of a block all differ, and a shifted or repeated byte shows.
    for (std::size_t a = 0; a < 16384; ++a)
        device().memory()[a] = static_cast<std::uint8_t>(a * 13 + 5);
    start();
    for (std::uint16_t b : {0, 1, 128, 255}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(read(b), stored(b));
    }
    EXPECT_EQ(error_code, 0);
}

TEST_F(OnTheDevice, AStuckByteShowsOnTheWireOnly) {
    device().set_stuck(0x0145, 0x5A);  // block 5, byte 5
    start();
    device_erase();
    Block expected;
    expected.fill(0xFF);
    expected[5] = 0x5A;
    EXPECT_EQ(read(5), expected);
    EXPECT_EQ(device().memory()[0x145], 0xFF);
}

TEST_F(OnTheDevice, AHangShowsAtTheCommandWhoseBusyPeriodItIs) {
    // Busy periods: start-up, second start-up table, set-up, set-up handshake, erase, erase
    // handshake, then program step and handshake of each block.
    struct Case {
        const char* name;
        std::uint64_t hang_at;
        int failing_step;  // 0 start-up, 1 set-up, 2 erase, 3 program
    };
    const Case CASES[] = {
        {"start-up", 1, 0},     {"second start-up table", 2, 0},
        {"set-up", 3, 1},       {"set-up handshake", 4, 1},
        {"erase", 5, 2},        {"erase handshake", 6, 2},
        {"program step", 7, 3}, {"program handshake", 8, 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case clears the port and error_code itself.
        sim::the_port.reset();
        error_code = 0;
        device().set_hang_at(c.hang_at);
        port_write_data(LINES_IN_USE);
        // The index of a step is the number that failing_step uses. The lambda captures nothing,
        // which lets it convert to a plain function pointer.
        void (*steps[])() = {device_init, device_setup, device_erase, [] {
                                 Block data = counting(0);
                                 device_load_block(data.data());
                                 device_set_block(0);
                                 device_program_block();
                             }};
        for (int step = 0; step < 4; ++step) {
            steps[step]();
            // With hang_at 6, steps 0 and 1 must leave 0 and the erase, step 2, must report
            // ERROR_NO_DEVICE.
            EXPECT_EQ(error_code, step >= c.failing_step ? ERROR_NO_DEVICE : 0) << step;
            if (error_code != 0) break;
        }
        EXPECT_TRUE(device().busy());
        // Checked inside the loop so that a protocol complaint is reported under the case that
        // caused it.
        EXPECT_EQ(sim::the_port.checker().lines(), std::vector<std::string>{});
    }
}

}  // namespace
