// The protocol checker: each class of violation on a small hand-made access sequence, and the
// same sequence put right, which must pass without a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_support.h"
#include "tests/support/folder.h"
#include "tests/support/port_log.h"

namespace {

using namespace port_log;
using sim_test::clocked;
using sim_test::pair;
using sim_test::play;
using sim_test::read_frame;
using Lines = std::vector<std::string>;

// Bit 02 of a written value is the clock and bit 10 the data. Each round holds the clock high for
// two writes and low for two with the data high throughout, then reads the status once, so a round
// is five accesses.
const Log POLLS = repeat(writes({0x13, 0x13, 0x11, 0x11}) + Log{S(0)}, sim::DEFAULT_BUSY_PULSES);
// Enabled, reset, started and its busy period waited out.
const Log STARTED = writes({0x01, 0x05, 0x01, 0x11}) +
                    clocked(pair("10", 0xF0, 0x09) + pair("10", 0xFF, 0x12)) + POLLS;
// Still a string of frame bits, like what command() returns, so that the two can be joined before
// clocked() turns them into port accesses.
const std::string KEY = pair("00", 0xFC, 0x15) + pair("00", 0xFE, 0x56);
// The code goes to F0 and then 12 to FF. The key is judged at the last bit of the FF write, which
// is why the cases below expect the line at the end of the log.
std::string command(unsigned code) {
    return pair("10", 0xF0, code) + pair("10", 0xFF, 0x12);
}

// Accesses count from 1, and reads count as well as writes.
std::string at(std::size_t access, const std::string& text) {
    return "lptprog-sim: access " + std::to_string(access) + ": " + text + "\n";
}
// A frame's violation is found at the falling edge of its last bit: the third of its six writes.
std::size_t last_fall(const Log& log) {
    // With 12 writes in the log the last bit takes accesses 7 to 12, and its third write is access
    // 9 = 12 - 3.
    return log.size() - 3;
}

TEST(Checker, FlagsEachViolationAndPassesItsFixedTwin) {
    struct Case {
        const char* name;
        bool absent;
        Log bad;
        Log fixed;
        // Takes the bad log because in the longer cases the access number follows from the log's
        // length.
        Lines (*expected)(const Log& bad);
    };
    const Case CASES[] = {
        {"values outside the six, repeats each counted", false,
         writes({0x11, 0x07, 0x07, 0x01, 0x91}), writes({0x11, 0x05, 0x05, 0x01, 0x11}),
         [](const Log&) {
             // 11 and 01 are allowed values, so only accesses 2, 3 and 5 are named; the second 07
             // gets its own line although nothing changed.
             const char* EXPECTED = "expected a write of 00, 01, 03, 05, 11 or 13, saw W ";
             return Lines{at(2, EXPECTED + std::string("07")), at(3, EXPECTED + std::string("07")),
                          at(5, EXPECTED + std::string("91"))};
         }},
        {"data line moved with the clock high", false, writes({0x11, 0x13, 0x03, 0x01}),
         // 11 -> 03 raises the clock and lowers the data at once: the clock was low before.
         writes({0x11, 0x13, 0x11, 0x03, 0x01}),
         [](const Log&) {
             // From 13 to 03 bit 02 stays set while bit 10 drops.
             return Lines{
                 at(3, "expected the data line held while the clock is high, saw W 03 after W 13")};
         }},
        {"data line changed with the falling clock, either way", false,
         writes({0x11, 0x13, 0x01, 0x11, 0x03, 0x11, 0x11}),
         // The clock falls with the data held; the data moves only while the clock is low.
         writes({0x11, 0x13, 0x11, 0x01, 0x11, 0x03, 0x01, 0x11}),
         [](const Log&) {
             // From 13 to 01 both bits drop, and from 03 to 11 the clock drops as the data rises.
             // The step from 11 to 03 between them is allowed, since the clock was low before it.
             const char* EXPECTED = "expected the data line held as the clock falls, saw W ";
             return Lines{at(3, EXPECTED + std::string("01 after W 13")),
                          at(6, EXPECTED + std::string("11 after W 03"))};
         }},
        {"a frame's bit dropped with the falling clock", false,
         STARTED + clocked(pair("00", 0xFA, 0x01), pair("00", 0xFA, 0x00)),
         STARTED + clocked(pair("00", 0xFA, 0x01)),
         [](const Log& bad) {
             // The third write of the data byte's last bit, the fourth bit from the end.
             return Lines{
                 at(bad.size() - 4 * 6 + 3,
                    "expected the data line held as the clock falls, saw W 01 after W 13")};
         }},
        {"reads do not part two writes", false, Log{W(0x11), W(0x03), D(), S(0), W(0x13)},
         Log{W(0x11), W(0x03), D(), S(0), W(0x01), W(0x13)},
         [](const Log&) {
             // The two reads are accesses 3 and 4, so the write is number 5, yet it is compared
             // with the write at access 2.
             return Lines{
                 at(5, "expected the data line held while the clock is high, saw W 13 after W 03")};
         }},
        {"erase without the key", false, STARTED + clocked(command(0x05)),
         STARTED + clocked(KEY + command(0x05)),
         [](const Log& bad) {
             // With no key written since the start, both registers are reported as 00.
             return Lines{at(last_fall(bad),
                             "expected the unlock key FC = 15, FE = 56 before erase, saw FC = 00, "
                             "FE = 00")};
         }},
        {"program with a wrong key", false,
         STARTED + clocked(pair("00", 0xFC, 0x15) + pair("00", 0xFE, 0x65) + command(0x02)),
         STARTED + clocked(pair("00", 0xFC, 0x15) + pair("00", 0xFE, 0x56) + command(0x02)),
         [](const Log& bad) {
             // Only FE is wrong, but the line gives both registers as they were found.
             return Lines{at(last_fall(bad),
                             "expected the unlock key FC = 15, FE = 56 before program, saw FC = "
                             "15, FE = 65")};
         }},
        {"a key opens one command", false,
         STARTED + clocked(KEY + command(0x05)) + POLLS + clocked(command(0x02)),
         STARTED + clocked(KEY + command(0x05)) + POLLS + clocked(KEY + command(0x02)),
         [](const Log& bad) {
             // The erase used the key up, so the program finds 00 in both registers. Both logs
             // wait out the erase's busy period, which leaves the second key as their only
             // difference.
             return Lines{at(last_fall(bad),
                             "expected the unlock key FC = 15, FE = 56 before program, saw FC = "
                             "00, FE = 00")};
         }},
        {"read of an unknown register", false, STARTED + clocked(read_frame(0xC0)),
         STARTED + clocked(read_frame(0xF9)),
         [](const Log& bad) {
             // C0 is the first address past the range that ends at BF.
             return Lines{
                 at(last_fall(bad), "expected a read of F8, F9 or 80 to BF, saw a read of C0")};
         }},
        {"operation 11 without its handshake bits", false, STARTED + clocked("111 111100"),
         STARTED + clocked("111 111110"),
         [](const Log& bad) {
             // The two frames differ in the fifth of the six bits alone.
             return Lines{at(last_fall(bad), "expected 111110 after operation 11, saw 111100")};
         }},
        {"no device: the line rules only", true,
         clocked(command(0x05) + read_frame(0xC0) + "111 000000") + writes({0x17}),
         clocked(command(0x05) + read_frame(0xC0) + "111 000000"),
         [](const Log& bad) {
             // The keyless erase, the read of C0 and the operation 11 without its bits all pass
             // here. The bad value is a single write after the frames, so it is the log's last
             // access and last_fall() does not apply.
             return Lines{at(bad.size(), "expected a write of 00, 01, 03, 05, 11 or 13, saw W 17")};
         }},
    };
    // The port takes its fast road while nothing watches, another while a recording or a
    // trace does: the verdicts are the same on each.
    enum class Watch { nothing, recording, trace };
    folder::Folder folder{"lptprog-checker"};
    const std::string trace_path = folder.at("trace");
    for (const Watch watch : {Watch::nothing, Watch::recording, Watch::trace}) {
        SCOPED_TRACE(watch == Watch::nothing     ? "nothing watching"
                     : watch == Watch::recording ? "recorded"
                                                 : "traced");
        // The port is given pointers to the recording and the trace, so both must outlive its use
        // of them; each way of watching has its own pair.
        Log recorded;
        sim::TraceWriter trace;
        std::string reason;
        // Called before every play, so that the access numbers start from 1 again and no line of
        // the previous log remains. The reset comes first, and the device's absence and the
        // watcher are then set on the fresh port.
        auto fresh_port = [&](bool absent) {
            sim::the_port.reset();
            sim::the_port.model().set_absent(absent);
            recorded.clear();
            if (watch == Watch::recording) sim::the_port.record(&recorded);
            if (watch == Watch::trace) sim::the_port.attach_trace(&trace);
        };
        // Opened once for all the cases of this pass; fresh_port() only attaches it again.
        if (watch == Watch::trace) {
            ASSERT_TRUE(trace.open(trace_path.c_str(), &reason)) << reason;
        }
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.name);
            fresh_port(c.absent);
            play(c.bad);
            // The whole list is compared, so an extra line fails the case just as a missing one
            // does.
            EXPECT_EQ(sim::the_port.checker().lines(), c.expected(c.bad));

            fresh_port(c.absent);
            play(c.fixed);
            EXPECT_EQ(sim::the_port.checker().lines(), Lines{});
        }
        // The port is reset before the trace it was using is closed.
        sim::the_port.reset();
        if (watch == Watch::trace) {
            EXPECT_TRUE(trace.close(&reason)) << reason;
        }
    }
}

TEST(Checker, KeepsTheFirstThousandAndCountsTheRest) {
    sim::the_port.reset();
    // Every write is a violation, so the access number and the violation's number are the same.
    play(repeat(writes({0x07}), 1005));
    Lines expected;
    for (int i = 1; i <= 1000; ++i)
        expected.push_back(at(i, "expected a write of 00, 01, 03, 05, 11 or 13, saw W 07"));
    // 1005 violations less the 1000 kept leave 5, told in one closing line.
    expected.push_back("lptprog-sim: 5 more protocol violations not shown\n");
    EXPECT_EQ(sim::the_port.checker().lines(), expected);
    // The count includes those that have no line of their own.
    EXPECT_EQ(sim::the_port.checker().count(), 1005u);
    // The port is shared by the tests, so the violations are not left in it.
    sim::the_port.reset();
}

}  // namespace
