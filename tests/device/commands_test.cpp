// The device commands on a recorded port without a device: the bits each one puts on the wire,
// the fields it writes, and where it stops when the device does not answer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "device/device.h"
#include "sim/sim.h"
#include "tests/support/log_reading.h"
#include "tests/support/port_log.h"

using namespace port_log;
using log_reading::sampled_bits;
using log_reading::without_blanks;

namespace {

// The port and error_code are global, so the fixture resets both around each test. Every command a
// test runs adds to the one log, so a test that loops over cases has to clear it itself.
class DeviceCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::the_port.reset();
        // No device: once a script runs out the pull-up answers every poll.
        sim::the_port.model().set_absent(true);
        sim::the_port.record(&log);
        error_code = 0;
    }
    void TearDown() override {
        // The port has been given a pointer to this fixture's log, which is destroyed with the
        // fixture, so it must be detached here.
        sim::the_port.record(nullptr);
        // Several tests end with ERROR_NO_DEVICE set. Commands skip their waits in that state, so
        // it must not leak into a later test.
        error_code = 0;
    }
    Log log;
};

std::string zeros(std::size_t n) {
    return std::string(n, '0');
}
// Any non-zero entry prints as '1', which lets a bit table be compared directly with the strings
// taken from the log.
std::string table(const std::uint8_t* bits, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += bits[i] ? '1' : '0';
    return s;
}
template <std::size_t N>
std::string table(const std::array<std::uint8_t, N>& t) {
    return table(t.data(), N);
}

// Every poll of a ready wait is one clock pulse with the data line high.
std::string polls(std::size_t n) {
    return std::string(n, '1');
}
// Goes out between the first and second waits of set-up, erase and program, and only when the
// first wait was answered.
const std::string HANDSHAKE = "111111110";

std::size_t count(const Log& log, char kind) {
    std::size_t n = 0;
    for (const sim::Access& a : log) n += a.kind == kind;
    return n;
}

// The second group of each frame is the low byte of the block, most significant bit first, then
// three ones: 197 is 11000101, then 111. Higher bits drop out, so 965 = 3 * 256 + 197 gives the
// same frame as 197, and 256 the same as 0.
TEST_F(DeviceCommands, BlockAddressCarriesTheLowEightBitsOfTheBlockNumber) {
    struct Case {
        std::uint16_t block;
        const char* frame;
    };
    const Case CASES[] = {
        {0, "10011111010 00000000111"},   {5, "10011111010 00000101111"},
        {197, "10011111010 11000101111"}, {255, "10011111010 11111111111"},
        {256, "10011111010 00000000111"}, {965, "10011111010 11000101111"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.block);
        // The expected string covers the whole log, so the bits of the previous case have to go
        // first.
        log.clear();
        device_set_block(c.block);
        EXPECT_EQ(sampled_bits(log), zeros(2000) + without_blanks(c.frame));
        // The command writes the block number into the shared table itself, so the table still
        // holds this block's frame afterwards.
        EXPECT_EQ(table(ADDRESS_FRAME), without_blanks(c.frame));
    }
}

// After 2000 zeros, each byte takes 86 bits: 64 zeros, then 10010, a six-bit index, the eight data
// bits and 111. Byte 42 with value 0xA5 is 10010 101010 10100101 111.
TEST_F(DeviceCommands, BlockLoadSendsSixtyFourFramesOfIndexAndByte) {
    std::array<std::uint8_t, 64> data{};
    data[42] = 0xA5;
    data[63] = 0xFF;
    device_load_block(data.data());
    std::string bits = sampled_bits(log);
    // This must stop the test on failure, because substr throws when a frame would start past the
    // end of a short string.
    ASSERT_EQ(bits.size(), 2000u + 64 * (64 + 22));
    auto frame = [&](std::size_t i) { return bits.substr(2000 + i * 86, 86); };
    EXPECT_EQ(frame(0), zeros(64) + without_blanks("10010000000 00000000111"));
    EXPECT_EQ(frame(42), zeros(64) + "1001010101010100101111");
    EXPECT_EQ(frame(63), zeros(64) + "1001011111111111111111");
    // LOAD_FRAME is rewritten for each byte and is left holding the last one, index 63 with data
    // 0xFF.
    EXPECT_EQ(table(LOAD_FRAME), "1001011111111111111111");
    for (std::size_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        std::string index;
        for (int b = 5; b >= 0; --b) index += (i >> b) & 1 ? '1' : '0';
        EXPECT_EQ(frame(i).substr(64, 11), "10010" + index);
    }
}

TEST_F(DeviceCommands, BlockReadSendsAFramePerByteAndKeepsWhatTheLineGave) {
    // Byte i comes back as i on the return line, most significant bit first.
    std::vector<bool> levels;
    for (int i = 0; i < 64; ++i)
        for (int b = 7; b >= 0; --b) levels.push_back((i >> b) & 1);
    // 64 * 8 = 512 levels, one for each time the command samples the line.
    sim::the_port.script_return_line(levels);
    std::array<std::uint8_t, 64> got{};
    device_read_block(got.data());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], i) << i;

    // Each byte: 64 zeros, the read frame, the bit time before the byte, nine pulses that clock
    // it in, one bit time after it, and the tail bit.
    std::string bits = sampled_bits(log);
    ASSERT_EQ(bits.size(), 2000u + 64 * (64 + 11 + 1 + 9 + 1 + 1));
    // The last frame carries index 63, so 10110 is followed by six ones. The twelve ones after it
    // are 1 + 9 + 1 + 1 bit times.
    EXPECT_EQ(bits.substr(2000 + 63 * 87, 87), zeros(64) + "10110111111" + std::string(12, '1'));
    EXPECT_EQ(table(READ_FRAME), "10110111111");
    // Nine pulses clock each byte in, but the line is sampled for only eight of them.
    EXPECT_EQ(count(log, 'S'), 64u * 8);
}

TEST_F(DeviceCommands, IdentifierIsHighByteFirst) {
    std::vector<bool> levels;
    for (std::uint8_t byte : {0x12, 0x34})
        for (int b = 7; b >= 0; --b) levels.push_back((byte >> b) & 1);
    sim::the_port.script_return_line(levels);
    EXPECT_EQ(device_read_id(), 0x1234);
    // Each half is its command table, one bit time and nine pulses. The low half is followed by
    // one more bit time and the tail table.
    EXPECT_EQ(sampled_bits(log), zeros(2000) + table(ID_CMD_HIGH) + "1" + std::string(9, '1') +
                                     table(ID_CMD_LOW) + "1" + std::string(9, '1') + "1" +
                                     table(ID_TAIL));
    EXPECT_EQ(count(log, 'D'), 100u);
}

// With nothing scripted the line stays high, so the wait after the first table uses up its 100000
// polls and the second table is never sent.
TEST_F(DeviceCommands, StartUpWithoutADeviceStopsAfterTheFirstTable) {
    device_init();
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
    // Interrupts are masked from before the reset pulse to the end of the first table.
    ASSERT_EQ(log.front(), (sim::Access{'I', 0}));
    EXPECT_EQ(log[1], W(0x05));
    // The log is split where interrupts come back on: the first table lies wholly before that
    // point and the polls wholly after it, so the long wait does not run masked.
    std::size_t unmasked = log_reading::nth(log, 'I', 1, 0);
    ASSERT_LT(unmasked, log.size());
    EXPECT_EQ(sampled_bits(log, 0, unmasked), table(INIT_SEQ_1));
    EXPECT_EQ(sampled_bits(log, unmasked), polls(100000));
    EXPECT_EQ(count(log, 'S'), 100000u);
    EXPECT_EQ(count(log, 'D'), 100u);
}

TEST_F(DeviceCommands, StartUpSendsAllThreeTablesAndEndsUnmasked) {
    // One low level for each of the two waits, after the first and second tables. Each wait ends
    // on its first poll, and nothing is polled after the third table.
    sim::the_port.script_return_line({false, false});
    device_init();
    EXPECT_EQ(error_code, 0);
    std::size_t last_i = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == 'I') last_i = i;
    EXPECT_EQ(log[last_i], (sim::Access{'I', 1}));
    EXPECT_EQ(sampled_bits(log),
              table(INIT_SEQ_1) + polls(1) + table(INIT_SEQ_2) + polls(1) + table(INIT_SEQ_3));
}

// An empty script makes the first wait run out. A single low level ends the first wait after one
// poll, lets the handshake out and leaves the second wait to run out. Read set-up has one wait and
// so one case. Erase and read set-up lead with 2000 zeros, program with 200 and set-up with none.
TEST_F(DeviceCommands, WaitsThatRunOutStopEachCommandWhereItShould) {
    struct Case {
        const char* name;
        void (*command)();
        std::vector<bool> levels;  // then the pull-up for ever
        std::string bits;
    };
    const std::string SETUP = table(SETUP_SEQ), ERASE = table(ERASE_SEQ),
                      PROGRAM = table(PROGRAM_SEQ), READ_SETUP = table(READ_SETUP_SEQ);
    const Case CASES[] = {
        {"set-up, first wait", device_setup, {}, SETUP + polls(100000)},
        {"set-up, second wait",
         device_setup,
         {false},
         SETUP + polls(1) + HANDSHAKE + polls(100000)},
        {"erase, first wait", device_erase, {}, zeros(2000) + ERASE + polls(100000)},
        {"erase, second wait",
         device_erase,
         {false},
         zeros(2000) + ERASE + polls(1) + HANDSHAKE + polls(100000)},
        {"program, first wait", device_program_block, {}, zeros(200) + PROGRAM + polls(100000)},
        {"program, second wait",
         device_program_block,
         {false},
         zeros(200) + PROGRAM + polls(1) + HANDSHAKE + polls(100000)},
        {"read set-up", device_prepare_read, {}, zeros(2000) + READ_SETUP + polls(100000)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The previous case left ERROR_NO_DEVICE behind, and with it set this command would send
        // its table without polling at all.
        error_code = 0;
        sim::the_port.script_return_line(c.levels);
        c.command();
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
        EXPECT_EQ(sampled_bits(log), c.bits);
    }
}

// With an error already set, each command still sends its leading zeros and its table, but neither
// polls nor sends the handshake, and it leaves the error as it was.
TEST_F(DeviceCommands, AfterAFailureCommandsSendWithoutWaiting) {
    struct Case {
        const char* name;
        void (*command)();
        std::string bits;
    };
    const Case CASES[] = {
        {"set-up", device_setup, table(SETUP_SEQ)},
        {"erase", device_erase, zeros(2000) + table(ERASE_SEQ)},
        {"program", device_program_block, zeros(200) + table(PROGRAM_SEQ)},
        {"read set-up", device_prepare_read, zeros(2000) + table(READ_SETUP_SEQ)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        log.clear();
        error_code = ERROR_NO_DEVICE;
        c.command();
        EXPECT_EQ(sampled_bits(log), c.bits);
        // No samples at all shows that the wait is skipped outright, not merely cut short.
        EXPECT_EQ(count(log, 'S'), 0u);
        EXPECT_EQ(error_code, ERROR_NO_DEVICE);
    }
}

// Load and read do not look at the earlier error: all 64 bytes are sent and all 64 are clocked in.
TEST_F(DeviceCommands, LoadAndReadRunInFullAfterAFailure) {
    error_code = ERROR_NO_DEVICE;
    std::array<std::uint8_t, 64> data{};
    device_load_block(data.data());
    EXPECT_EQ(sampled_bits(log).size(), 2000u + 64 * 86);
    // Starts as zeros, so 0xFF in every byte can only have come from sampling the line.
    std::array<std::uint8_t, 64> got{};
    device_read_block(got.data());
    std::array<std::uint8_t, 64> all_ones;
    all_ones.fill(0xFF);
    EXPECT_EQ(got, all_ones);  // the pull-up
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
}

}  // namespace
