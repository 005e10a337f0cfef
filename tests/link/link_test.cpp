/*
 * Runs the line driver's send, receive, wait, reset and delay functions on the simulated port and
 * compares the accesses they make, values and order alike, with logs pieced together from a few
 * short patterns. The fixture attaches a log to the port, a test may script the levels of the
 * return line, and the driver is then called as the tool would call it. The port and error_code
 * outlive a single test, so both are set afresh before each one.
 */
#include "link/link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/cli.h"
#include "sim/sim.h"
#include "tests/support/port_log.h"

using namespace port_log;

namespace {

// Both status values carry STATUS_OTHER_BITS, so a receive has to pick the return line out of the
// byte it reads.
constexpr std::uint8_t STATUS_HIGH = sim::STATUS_OTHER_BITS | sim::STATUS_RETURN;
constexpr std::uint8_t STATUS_LOW = sim::STATUS_OTHER_BITS;

class LineDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::the_port.reset();
        sim::the_port.record(&log);
        // wait_ready makes no access while this is non-zero, so a code left by an earlier test
        // would empty the logs of the wait tests.
        error_code = 0;
    }
    // The log dies with the fixture while the port lives on, so the port must let go of it here.
    void TearDown() override { sim::the_port.record(nullptr); }
    Log log;
};

// Bit 0x10 is the data line and 0x02 the clock, and each level is written twice. A zero bit drops
// data while the clock is high and raises it again only in the last pair, after the clock has
// fallen; a one bit keeps data high throughout.
const Log ZERO_BIT = writes({0x03, 0x03, 0x01, 0x01, 0x11, 0x11});
const Log ONE_BIT = writes({0x13, 0x13, 0x11, 0x11, 0x11, 0x11});
const Log IDLE = writes({0x11, 0x11});
const Log POLL_PULSE = writes({0x13, 0x13, 0x11, 0x11});

TEST_F(LineDriver, ZeroBitRaisesClockWithDataLowAndFallsBeforeIdle) {
    send_bit(0);
    EXPECT_SAME_ACCESSES(log, ZERO_BIT);
}

TEST_F(LineDriver, AnyNonZeroByteIsAOneBit) {
    // The 2 has its lowest bit clear, so a driver that looked at that bit alone would send a zero
    // here.
    for (std::uint8_t bit : {1, 2, 0xFF}) {
        SCOPED_TRACE(int(bit));
        log.clear();
        send_bit(bit);
        EXPECT_SAME_ACCESSES(log, ONE_BIT);
    }
    log.clear();
    send_one();
    EXPECT_SAME_ACCESSES(log, ONE_BIT);
}

TEST_F(LineDriver, EmptySequenceIsOnlyTheIdleWritesAndReadsNoElement) {
    send_bits(nullptr, 0);
    EXPECT_SAME_ACCESSES(log, IDLE + IDLE);
}

TEST_F(LineDriver, SequenceIsFramedByIdleWrites) {
    const std::uint8_t bits[] = {1, 0};
    send_bits(bits, 2);
    EXPECT_SAME_ACCESSES(log, IDLE + ONE_BIT + ZERO_BIT + IDLE);
}

TEST_F(LineDriver, ZerosAreBareZeroBits) {
    send_zeros(0);
    EXPECT_TRUE(log.empty());
    send_zeros(2000);
    EXPECT_EQ(log.size(), 12000u);
    EXPECT_SAME_ACCESSES(log, repeat(ZERO_BIT, 2000));
}

TEST_F(LineDriver, ReceiveSamplesWhileTheClockIsLowFirstBitHighest) {
    sim::the_port.script_return_line({1, 0, 1, 0, 0, 0, 0, 1});
    // The first sample ends up highest: 1, 0, 1, 0, 0, 0, 0, 1 reads as 1010 0001, which is 0xA1.
    EXPECT_EQ(receive_bits(8), 0xA1);
    Log expected = writes({0x13, 0x13});
    for (bool level : {1, 0, 1, 0, 0, 0, 0, 1}) {
        expected =
            expected + IDLE + Log{S(level ? STATUS_HIGH : STATUS_LOW)} + writes({0x13, 0x13});
    }
    expected = expected + IDLE;
    EXPECT_SAME_ACCESSES(log, expected);
}

TEST_F(LineDriver, ReceiveMasksTheOtherStatusBits) {
    sim::the_port.script_return_line(std::vector<bool>(8, false));
    EXPECT_EQ(receive_bits(8), 0x00);
}

TEST_F(LineDriver, ReceiveNothingIsOneClockPulse) {
    EXPECT_EQ(receive_bits(0), 0);
    EXPECT_SAME_ACCESSES(log, writes({0x13, 0x13, 0x11, 0x11}));
}

TEST_F(LineDriver, ReceiveKeepsOnlyTheLastEightSamples) {
    sim::the_port.script_return_line({1, 1, 0, 0, 1, 1, 0, 0, 1, 1});
    // Earlier samples are shifted out at the top: of 11 0011 0011 the first two are lost and 0011
    // 0011, 0x33, is left.
    EXPECT_EQ(receive_bits(10), 0x33);
}

// A value needed only at the end of a sequence costs the same accesses, in the same order,
// and comes out the same once the sequence ends.
TEST_F(LineDriver, ReceiveLaterMakesTheSameAccessesAndValuesAsReceive) {
    struct Case {
        const char* name;
        std::uint16_t count;
        std::vector<bool> levels;
    };
    const Case CASES[] = {
        {"a byte", 8, {1, 0, 1, 0, 0, 0, 0, 1}},
        {"nothing", 0, {}},
        {"three bits", 3, {1, 0, 1}},
        {"ten bits keep the last eight", 10, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::the_port.script_return_line(c.levels);
        log.clear();
        const std::uint8_t now = receive_bits(c.count);
        const Log at_once = log;
        // The same levels are scripted again, so that both ways of receiving sample the same line.
        sim::the_port.script_return_line(c.levels);
        log.clear();
        // A start value that no case expects, so that a count of 0 must also store its 0.
        std::uint8_t later = 0x5A;
        receive_bits_later(c.count, &later);
        receive_end();
        EXPECT_SAME_ACCESSES(log, at_once);
        EXPECT_EQ(later, now);
    }
}

// A sequence longer than one block's bytes is resolved in parts, every byte in its place.
TEST_F(LineDriver, ReceiveLaterKeepsEveryByteOfALongSequence) {
    constexpr unsigned BYTES = 150;
    std::vector<bool> levels;
    std::vector<std::uint8_t> expected;
    for (unsigned i = 0; i < BYTES; ++i) {
        // As 37 is odd, the 150 bytes all differ modulo 256, and a byte stored in another's place
        // shows.
        const std::uint8_t byte = static_cast<std::uint8_t>(i * 37 + 11);
        expected.push_back(byte);
        for (int bit = 7; bit >= 0; --bit) levels.push_back((byte >> bit) & 1);
    }
    sim::the_port.script_return_line(levels);
    // Sized in full beforehand: the addresses handed to receive_bits_later must hold until
    // receive_end, and a growing vector could move its bytes.
    std::vector<std::uint8_t> got(BYTES, 0);
    for (std::uint8_t& byte : got) receive_bits_later(8, &byte);
    receive_end();
    EXPECT_EQ(got, expected);
    // A byte costs 44 accesses: two writes to open, five for each of its 8 bits (two writes, a
    // status read, two writes) and two to close.
    EXPECT_EQ(log.size(), BYTES * 44u);
}

TEST_F(LineDriver, WaitAfterAFailureMakesNoAccess) {
    for (std::uint8_t code : {1, 3, 0x80}) {
        SCOPED_TRACE(int(code));
        error_code = code;
        wait_ready();
        // The log is not cleared between codes, so it must stay empty through all of them.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(error_code, code);
    }
}

TEST_F(LineDriver, WaitEndsAtTheFirstPollThatSeesReady) {
    sim::the_port.script_return_line({0});
    wait_ready();
    EXPECT_SAME_ACCESSES(log, POLL_PULSE + Log{S(STATUS_LOW)});
    EXPECT_EQ(error_code, 0);
}

TEST_F(LineDriver, WaitGoesOnAcrossRounds) {
    std::vector<bool> levels(1000, true);
    levels.push_back(false);
    sim::the_port.script_return_line(levels);
    wait_ready();
    EXPECT_SAME_ACCESSES(
        log, repeat(POLL_PULSE + Log{S(STATUS_HIGH)}, 1000) + POLL_PULSE + Log{S(STATUS_LOW)});
    EXPECT_EQ(error_code, 0);
}

TEST_F(LineDriver, WaitGivesUpAfterAHundredThousandPolls) {
    wait_ready();  // no script: the pull-up holds the return line high
    // Each poll is four writes and one status read, so 100000 polls make 500000 accesses.
    EXPECT_EQ(log.size(), 500000u);
    EXPECT_SAME_ACCESSES(log, repeat(POLL_PULSE + Log{S(STATUS_HIGH)}, 100000));
    EXPECT_EQ(error_code, ERROR_NO_DEVICE);
}

TEST_F(LineDriver, ResetPulseIsOneWriteEachSideOfAHundredReads) {
    pulse_reset();
    // The reads give the pulse its width, and the last write leaves data and clock low, not at the
    // idle 0x11.
    EXPECT_SAME_ACCESSES(log, Log{W(0x05)} + repeat({D()}, 100) + Log{W(0x01)});
}

TEST_F(LineDriver, DelayIsCountedDataReads) {
    port_delay(0);
    EXPECT_TRUE(log.empty());
    port_delay(65535);
    EXPECT_SAME_ACCESSES(log, repeat({D()}, 65535));
}

}  // namespace
