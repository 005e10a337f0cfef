// The judge of traces: runs of the tool's own device commands on the simulated port, recorded
// as a trace's lines (with times or without), edited where a test wants a fault, and judged.
#include "sim/judge.h"
#include "util/duration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/run_support.h"
#include "tests/support/folder.h"
#include "tests/support/port_log.h"

namespace {

using namespace sim_test;
using port_log::Log;
using Lines = std::vector<std::string>;
using port_log::operator+;

// The run of a tool's piece on a fresh device, from the rest before the prompt to the rest
// after the command, every access recorded.
Log record(const std::function<void()>& tool,
           const std::function<void(sim::DeviceModel&)>& device = nullptr) {
    sim::the_port.reset();
    error_code = 0;
    if (device) device(sim::the_port.model());
    Log log;
    sim::the_port.record(&log);
    port_write_data(LINES_AT_REST);
    tool();
    port_write_data(LINES_AT_REST);
    sim::the_port.record(nullptr);
    sim::the_port.reset();
    return log;
}

const char* const HEADER = "# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 1000\n";

// The trace's lines; with a period, each access at that many nanoseconds after the one before,
// under the header of a real run.
std::string trace_of(const Log& log, std::uint64_t period = 0) {
    std::string text = period != 0 ? HEADER : "";
    std::uint64_t access = 0;
    for (const sim::Access& a : log) {
        char line[48];
        if (a.kind == 'I') {
            std::snprintf(line, sizeof line, "I %u\n", a.value);
            text += line;
            continue;
        }
        if (a.kind == 'D') {
            std::snprintf(line, sizeof line, "D");
        } else {
            std::snprintf(line, sizeof line, "%c %02x", a.kind, a.value);
        }
        text += line;
        if (period != 0) text += " @" + std::to_string(access * period);
        text += "\n";
        ++access;
    }
    return text;
}

struct Judged {
    bool read;
    std::string error;
    int status;
    Lines findings;
    Lines steps;
    std::string report;
};

Judged judge(const std::string& text, const sim::JudgeSettings& settings = {}) {
    sim::Judge j(settings);
    Judged out;
    out.read = j.feed(text.data(), text.size()) && j.finish();
    out.error = j.error();
    out.status = j.status();
    for (const sim::Judge::Finding& f : j.findings())
        out.findings.push_back(sim::Judge::step_name(*j.step_of(f.access)) + ": access " +
                               std::to_string(f.access) + ": " + f.text);
    for (const sim::Judge::Step& s : j.steps()) {
        std::string step = sim::Judge::step_name(s) + ":";
        for (const sim::Judge::Wait& w : s.waits)
            step += " " + std::to_string(w.polls) + (w.ready ? "" : " busy");
        out.steps.push_back(step);
    }
    out.report = j.report();
    return out;
}

void program_run() {
    start_device();
    device_erase();
    interrupts_disable();
    program_block_3();
    interrupts_enable();
}
void read_run() {
    start_device();
    std::uint8_t data[64];
    device_set_block(3);
    device_prepare_read();
    device_read_block(data);
}

// Every ready wait polls as often as the device stays busy: the model's length is the trace's.
TEST(Judge, CleanRunsComeApartIntoTheirStepsWithTheWaitsTheDeviceTook) {
    struct Case {
        const char* name;
        void (*tool)();
        Lines steps;
    };
    const Case CASES[] = {
        {"program",
         program_run,
         {"start-up: N N", "set-up: N N", "identifier:", "erase: N N", "program of block 3: N N"}},
        {"read",
         read_run,
         {"start-up: N N", "set-up: N N", "identifier:", "read-back of block 3: N"}},
    };
    for (const Case& c : CASES) {
        for (std::uint32_t busy : {1u, 8u, 21u}) {
            for (std::uint64_t period : {0u, 1000u}) {
                SCOPED_TRACE(std::string(c.name) + ", busy " + std::to_string(busy) + ", period " +
                             std::to_string(period));
                const Log log =
                    record(c.tool, [&](sim::DeviceModel& m) { m.set_busy_pulses(busy); });
                Lines steps;
                for (std::string step : c.steps) {
                    for (std::size_t at; (at = step.find('N')) != std::string::npos;)
                        step.replace(at, 1, std::to_string(busy));
                    steps.push_back(step);
                }
                const Judged j = judge(trace_of(log, period));
                ASSERT_TRUE(j.read) << j.error;
                EXPECT_EQ(j.findings, Lines{});
                EXPECT_EQ(j.status, 0);
                EXPECT_EQ(j.steps, steps);
                EXPECT_EQ(j.report.substr(0, 7), "clean: ");
            }
        }
    }
}

// The steps meet where one command's work ends and the next one's preamble begins, so that a
// fault anywhere is told in the step whose bits it is in.
TEST(Judge, AFaultIsToldInTheStepWhoseBitsItIsIn) {
    const Log log = record(program_run);
    // The accesses that each of the tool's commands makes, found by running them alone.
    auto length = [](const std::function<void()>& tool) {
        return record(tool).size() - 2;  // without the two rests
    };
    const std::size_t init = length([] {
        port_write_data(LINES_IN_USE);
        device_init();
    });
    const std::size_t through_setup = length([] {
        port_write_data(LINES_IN_USE);
        device_init();
        device_setup();
    });
    const std::size_t through_id = length([] { start_device(); });
    const std::size_t through_erase = length([] {
        start_device();
        device_erase();
    });
    // Log positions of a "W 13, W 13" pair near either end of a command's accesses (the first
    // write of the log, the rest, is 0; its masks are no accesses but are in the log).
    auto access_index = [&](std::size_t access) {
        std::size_t seen = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != 'I' && ++seen == access) return i;
        }
        return log.size();
    };
    // The n-th such pair from there.
    auto moved_near = [&](std::size_t access, int direction, int nth = 1) {
        for (std::size_t i = access_index(access);; i += direction) {
            if (log[i].kind == 'W' && log[i].value == 0x13 && log[i + 1] == log[i] && --nth == 0)
                return i + 1;
        }
    };
    struct Case {
        const char* name;
        std::size_t at;  // the log index of the write made wrong
        const char* step;
    };
    // Accesses count from the rest write before the prompt, access 1.
    const Case CASES[] = {
        {"the last bits of the start-up's last table", moved_near(1 + init, -1), "start-up"},
        {"the first bits of the set-up's table", moved_near(2 + init, +1), "set-up"},
        {"the set-up's last poll", moved_near(1 + through_setup, -1), "set-up"},
        {"the identifier's preamble ends, its frame begins", moved_near(2 + through_setup, +1),
         "identifier"},
        // The tail bit after it starts the device's next frame: the next step's.
        {"the host's bit that ends the identifier's read", moved_near(1 + through_id, -1, 2),
         "identifier"},
        {"the tail bit after it", moved_near(1 + through_id, -1), "erase"},
        {"the erase's table", moved_near(2 + through_id, +1), "erase"},
        {"the first load frame of block 3", moved_near(2 + through_erase, +1),
         "program of block 3"},
        {"the program's last poll", moved_near(log.size() - 3, -1), "program of block 3"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Log bad = log;
        bad[c.at] = port_log::W(0x03);
        std::size_t access = 0;
        for (std::size_t i = 0; i <= c.at; ++i) access += bad[i].kind != 'I';
        const Judged j = judge(trace_of(bad));
        // A poll made wrong also ends its wait early.
        const std::string moved = std::string(c.step) + ": access " + std::to_string(access) +
                                  ": expected the data line held while the clock is high, saw W "
                                  "03 after W 13";
        EXPECT_NE(std::find(j.findings.begin(), j.findings.end(), moved), j.findings.end())
            << ::testing::PrintToString(j.findings);
        EXPECT_EQ(j.status, 1);
    }
}

// Where the device answers otherwise than the model, the judge says where and by how much:
// the identifier against the model's, a byte against what the device is known to hold.
TEST(Judge, TheIdentifierAndTheBytesReadAreHeldAgainstTheModel) {
    auto patterned_block_3 = [](sim::DeviceModel& m) {
        for (unsigned i = 0; i < 64; ++i) m.memory()[3 * 64 + i] = static_cast<std::uint8_t>(i * 3);
    };
    std::array<std::uint8_t, sim::MEMORY_SIZE> held;
    held.fill(0xFF);
    for (unsigned i = 0; i < 64; ++i) held[3 * 64 + i] = static_cast<std::uint8_t>(i * 3);
    std::array<std::uint8_t, sim::MEMORY_SIZE> other = held;
    other[3 * 64 + 10] ^= 0x81;
    auto program_then_read = [] {
        program_run();
        std::uint8_t data[64];
        for (unsigned block : {3u, 5u}) {
            device_set_block(block);
            device_prepare_read();
            device_read_block(data);
        }
    };
    auto twice = [] {
        read_run();
        std::uint8_t data[64];
        device_set_block(3);
        device_prepare_read();
        device_read_block(data);
    };
    struct Case {
        const char* name;
        std::function<void()> tool;
        std::function<void(sim::DeviceModel&)> device;
        const std::array<std::uint8_t, sim::MEMORY_SIZE>* contents;
        std::uint16_t id;
        Lines findings;  // the text after the access
    };
    const Case CASES[] = {
        {"contents unknown: the bytes are taken as read",
         read_run,
         patterned_block_3,
         nullptr,
         sim::DEFAULT_ID,
         {}},
        {"contents known and the same", read_run, patterned_block_3, &held, sim::DEFAULT_ID, {}},
        {"contents known, one byte otherwise",
         read_run,
         patterned_block_3,
         &other,
         sim::DEFAULT_ID,
         {"byte 0a of block 3 read as 1e where the model gives 9f (bits 7 and 0 differ)"}},
        {"a stuck byte read twice reads the same",
         twice,
         [&](sim::DeviceModel& m) {
             patterned_block_3(m);
             m.set_stuck(3 * 64 + 63, 0xC3);
         },
         nullptr,
         sim::DEFAULT_ID,
         {}},
        // Bytes that an erase and a program in the trace have made are known, and so is every
        // bit of another block, which the erase set.
        {"erased and programmed in the trace, then read",
         program_then_read,
         [](sim::DeviceModel& m) {
             m.set_stuck(3 * 64 + 10, 0x33);
             m.set_stuck(5 * 64 + 1, 0xFE);
         },
         nullptr,
         sim::DEFAULT_ID,
         {"byte 0a of block 3 read as 33 where the model gives 32 (bit 0 differs)",
          "byte 01 of block 5 read as fe where the model gives ff (bit 0 differs)"}},
        {"another identifier",
         read_run,
         nullptr,
         nullptr,
         0xA53D,
         {"the identifier's low byte read as 3c where the model gives 3d (bit 0 differs)"}},
        {"both bytes of the identifier",
         read_run,
         nullptr,
         nullptr,
         0x5A3C,
         {"the identifier's high byte read as a5 where the model gives 5a (bits 7, 6, 5, 4, 3, "
          "2, 1 and 0 differ)"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::JudgeSettings settings;
        settings.contents = c.contents;
        settings.id = c.id;
        const Judged j = judge(trace_of(record(c.tool, c.device)), settings);
        Lines texts;
        for (const std::string& f : j.findings)
            texts.push_back(f.substr(f.find(": ", f.find("access")) + 2));
        EXPECT_EQ(texts, c.findings);
        EXPECT_EQ(j.status, c.findings.empty() ? 0 : 1);
    }
}

// The log indices of every status read, in order.
std::vector<std::size_t> status_reads(const Log& log) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == 'S') at.push_back(i);
    return at;
}
// The access number of a log index: masks are in the log but are no accesses.
std::size_t access_of(const Log& log, std::size_t index) {
    std::size_t access = 0;
    for (std::size_t i = 0; i <= index; ++i) access += log[i].kind != 'I';
    return access;
}
Log flipped(Log log, std::size_t index) {
    log[index].value ^= sim::STATUS_RETURN;
    return log;
}

// Unknown contents are taken as the first read shows them; a second read of the same byte
// that shows otherwise is a difference.
TEST(Judge, AByteThatReadsOtherwiseTheSecondTimeIsFound) {
    const Log log = record(
        [] {
            read_run();
            std::uint8_t data[64];
            device_set_block(3);
            device_prepare_read();
            device_read_block(data);
        },
        [](sim::DeviceModel& m) { m.memory()[3 * 64 + 7] = 0x5A; });
    // The last 512 status reads are the second read's bytes, most significant bit first: the
    // lowest bit of byte 7 made to read 1.
    const std::vector<std::size_t> reads = status_reads(log);
    const std::size_t at = reads[reads.size() - 512 + 7 * 8 + 7];
    const Judged j = judge(trace_of(flipped(log, at)));
    EXPECT_EQ(j.findings,
              Lines{"read-back of block 3: access " + std::to_string(access_of(log, at)) +
                    ": byte 07 of block 3 read as 5b where the model gives 5a (bit 0 differs)"});
    EXPECT_EQ(j.status, 1);
}

// The device's busy length is the trace's; a wait is a finding only where the model would
// have read otherwise, or where the device never answered.
TEST(Judge, AReadyWaitIsMeasuredAndJudgedOnlyWhereTheModelDiffers) {
    const Log clean = record(read_run);
    const std::vector<std::size_t> reads = status_reads(clean);
    // The read-back's wait ends in the last ready read that the preamble of the bytes follows.
    std::size_t ready = 0;
    for (std::size_t i : reads) {
        if ((clean[i].value & sim::STATUS_RETURN) == 0 && clean[i + 1] == port_log::W(0x03))
            ready = i;
    }
    // Polls after the run, where the model has no command running: one reads busy.
    const Log polls = port_log::writes({0x13, 0x13, 0x11, 0x11}) + Log{port_log::S(0x57)} +
                      port_log::writes({0x13, 0x13, 0x11, 0x11}) + Log{port_log::S(0x47)};
    Log after = clean;
    after.insert(after.end() - 1, polls.begin(), polls.end());
    const Log hung = record(read_run, [](sim::DeviceModel& m) { m.set_hang_at(3); });
    // The set-up's first wait: the 100,000 polls after the start-up's two ready reads.
    std::size_t given_up = 0;
    for (std::size_t n = 0, i = 0; i < hung.size(); ++i) {
        if (hung[i].kind == 'S' && ++n == 2 * sim::DEFAULT_BUSY_PULSES + 100000) given_up = i;
    }
    struct Case {
        const char* name;
        std::string trace;
        Lines findings;
        Lines steps;
    };
    const Case CASES[] = {
        {"no device: the start-up's first wait gives up",
         trace_of(record([] { start_device(); }, [](sim::DeviceModel& m) { m.set_absent(true); })),
         // The rest, the lines in use, the reset pulse and its delay, the first table, then
         // 100,000 polls of four writes and a read.
         {"start-up: access " + std::to_string(2 + 102 + (396 * 6 + 4) + 100000 * 5) +
          ": no ready in 100000 polls: the device did not answer"},
         {"start-up: 100000 busy"}},
        {"hung from the set-up on: what the tool then reads is no wait",
         trace_of(hung),
         {"set-up: access " + std::to_string(access_of(hung, given_up)) +
          ": no ready in 100000 polls: the device did not answer"},
         {"start-up: 8 8", "set-up: 100000 busy"}},
        {"a ready read made busy: the tool went on without it",
         trace_of(flipped(clean, ready)),
         {"read-back of block 3: access " + std::to_string(access_of(clean, ready)) +
          ": the wait ended after 8 polls, none of them ready"},
         {"start-up: 8 8", "set-up: 8 8", "identifier:", "read-back of block 3: 8 busy"}},
        {"a poll that reads busy where the model has nothing to do",
         trace_of(after),
         {"read-back of block 3: access " + std::to_string(access_of(after, after.size() - 7)) +
          ": 1 of the wait's 2 polls read busy where the model is ready"},
         {"start-up: 8 8", "set-up: 8 8", "identifier:", "read-back of block 3: 8 2"}},
        {"a poll that reads ready before any start-up command",
         "W 00\nW 01\nW 11\nW 11\nW 13\nW 13\nW 11\nW 11\nS 57\nW 13\nW 13\nW 11\nW 11\nS 47\n"
         "W 00\n",
         {"start-up: access 14: 1 poll read ready before the start-up command, where the model "
          "is busy"},
         {"start-up: 2"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Judged j = judge(c.trace);
        EXPECT_EQ(j.findings, c.findings);
        EXPECT_EQ(j.steps, c.steps);
        EXPECT_EQ(j.status, 1);
    }
}

// Each delay of the tool is 100 reads of the data register; one read more or less is told at
// the access that ends the delay.
TEST(Judge, ADelayOfAnotherLengthIsFoundWhereItEnds) {
    const Log clean = record(program_run);
    // The erase's second delay: the fifth run of data reads.
    std::size_t first = 0;
    for (std::size_t runs = 0, i = 1; i < clean.size(); ++i) {
        if (clean[i].kind == 'D' && clean[i - 1].kind != 'D' && ++runs == 5) first = i;
    }
    Log shorter = clean, longer = clean;
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(first + 40));
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(first), port_log::D());
    const std::size_t start = access_of(clean, first);
    EXPECT_EQ(judge(trace_of(shorter)).findings,
              Lines{"erase: access " + std::to_string(start + 99) +
                    ": a delay of 99 data-register reads, where each of the tool's is 100"});
    EXPECT_EQ(judge(trace_of(longer)).findings,
              Lines{"erase: access " + std::to_string(start + 101) +
                    ": a delay of 101 data-register reads, where each of the tool's is 100"});
}

// A trace ends where the run ended only with the lines at rest: anything else was cut short.
TEST(Judge, ATraceCutShortIsJudgedAsFarAsItGoesAndSaidToBeCut) {
    const std::string clean = trace_of(record(program_run));
    const std::size_t rest = clean.rfind("W 00\n");
    // Somewhere in the program step's load frames, in the middle of a line.
    const std::size_t mid_block = clean.find("W 13\n", clean.size() * 3 / 4) + 2;
    struct Case {
        const char* name;
        std::string trace;
        std::string verdict;
    };
    const Case CASES[] = {
        {"without the final rest", clean.substr(0, rest),
         "program of block 3: the trace is cut short after access "},
        {"in the middle of a line", clean.substr(0, mid_block),
         "program of the next block: the trace is cut short after access "},
        {"before any access", "", "start-up: the trace is cut short after access 0: "},
        {"at rest in the middle of a block",
         clean.substr(0, clean.find("W 01\nW 11\n", mid_block) + 10) + "W 00\n",
         "program of the next block: the trace is cut short after access "},
    };
    const char* const REASONS[] = {"it ends before the lines are put to rest",
                                   "its last line is partial", "it holds no port access",
                                   "it ends before its step's device work is done"};
    for (std::size_t k = 0; k < std::size(CASES); ++k) {
        const Case& c = CASES[k];
        SCOPED_TRACE(c.name);
        const Judged j = judge(c.trace);
        ASSERT_TRUE(j.read) << j.error;
        EXPECT_EQ(j.findings, Lines{});
        EXPECT_EQ(j.status, 1);
        const std::string verdict = j.report.substr(0, j.report.find('\n'));
        EXPECT_EQ(verdict.substr(0, c.verdict.size()), c.verdict);
        EXPECT_EQ(verdict.substr(verdict.size() - std::strlen(REASONS[k])), REASONS[k]);
    }
    // A block counts as programmed once all of its step is there.
    const std::string half = judge(CASES[3].trace).report;
    EXPECT_NE(half.find("\nrun: start-up, set-up, identifier a53c, erase\n"), std::string::npos)
        << half;
    const std::string whole = judge(CASES[0].trace).report;
    EXPECT_NE(whole.find("\nrun: start-up, set-up, identifier a53c, erase, 1 block programmed\n"),
              std::string::npos)
        << whole;
    // A run given up at the prompt made no device command: nothing was cut.
    const Judged prompt = judge("W 00\n");
    EXPECT_EQ(prompt.status, 0);
    EXPECT_EQ(prompt.report.substr(0, prompt.report.find('\n')), "clean: no device command");
}

// What a line of a trace may be, and every way it can be something else.
TEST(Judge, ReadsTheLinesOfEitherOriginAndRefusesAnythingElse) {
    struct Case {
        const char* name;
        std::string trace;
        std::string error;  // empty: read
    };
    const Case CASES[] = {
        {"the simulator's lines", "W 00\nW 01\nD\nS 57\nI 0\nI 1\nW 00\n", ""},
        {"upper-case hex, comments anywhere", "# a note\nW 0A\n# more\nS 6F\nW 00\n", ""},
        {"times on every access, and on a mask",
         "W 00 @0\nI 0 @5\nW 01 @1200\nD @2400\nW 00 @3600\n", ""},
        {"a header with fields unknown", "# lptprog trace; version 9; floor_ns 0\nW 00 @0\n", ""},
        {"another letter", "W 00\nX 13\n", "line 2: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"one hex digit", "W 1\n", "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"three hex digits", "W 123\n", "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"no space", "W13\n", "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a blank line", "W 00\n\nW 00\n", "line 2: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a carriage return", "W 00\r\n", "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a mask other than 0 or 1", "I 2\n",
         "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a time without its number", "D @\n",
         "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a time that is no number", "D @1x\n", "line 1: the time is not a number of nanoseconds"},
        {"a time beyond 64 bits", "D @18446744073709551616\n",
         "line 1: the time is not a number of nanoseconds"},
        {"times on some accesses only", "W 00 @0\nW 01\n",
         "line 2: an access without a time in a trace whose accesses have one"},
        {"a time where none was", "W 00\nW 01 @5\n",
         "line 2: an access with a time in a trace whose accesses have none"},
        {"a time that goes back", "W 00 @10\nW 01 @9\n",
         "line 2: the time goes back, @9 after @10"},
        {"a floor that is no number", "# lptprog trace; floor_ns fast\n",
         "line 1: floor_ns: not a number of nanoseconds"},
        {"a floor beyond any", "# lptprog trace; floor_ns 4294967296\n",
         "line 1: floor_ns: not a number of nanoseconds"},
        {"a header that is the first line only", "W 00\n# lptprog trace; floor_ns fast\n", ""},
        {"a line longer than any", "W 00 @" + std::string(5000, '1') + "\n",
         "line 1: longer than any trace line"},
        {"a long line of something else", std::string(5000, 'x') + "\n",
         "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a long comment", "# " + std::string(9000, 'x') + "\nW 00\n", ""},
        // The last line without its line end: cut short, or no trace line at all.
        {"a last line cut in its value", "W 00\nS 4", ""},
        {"a last line cut in its time", "W 00 @0\nW 01 @12", ""},
        {"a last line cut in a comment", "W 00\n# lptprog tr", ""},
        {"a binary without a line end", std::string(300, '\xff'),
         "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a last line that cannot become one", "W 00\nW 0g",
         "line 2: not a trace line: W xx, D, "
         "S xx, I 0 or I 1"},
        {"a last line longer than any", "W 00\nW 00 @" + std::string(5000, '1'),
         "line 2: longer than any trace line"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Judged j = judge(c.trace);
        EXPECT_EQ(j.read, c.error.empty());
        EXPECT_EQ(j.error, c.error);
    }
}

// A trace read in pieces of any size is judged as when read whole.
TEST(Judge, PiecesOfAnySizeMakeTheSameJudgement) {
    const std::string text = trace_of(record(program_run), 1000);
    const std::string whole = judge(text).report;
    for (std::size_t piece : {1u, 7u, 4096u}) {
        SCOPED_TRACE(piece);
        sim::Judge j;
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(j.feed(text.data() + at, std::min(piece, text.size() - at)));
        j.finish();
        EXPECT_EQ(j.report(), whole);
    }
}

// With times, the access periods and the clock's phases are held against the run's floor, and
// a pause with the lines in use is a gap.
TEST(Judge, TimesAreHeldAgainstTheFloorAndLongPausesAreGaps) {
    // Rest, a pause of 2 s (the key), the lines in use, two clock pulses of 1 bits, the second
    // one's high phase short, a value the adapter must never see, and the rest again.
    const std::string trace = std::string(HEADER) +
                              "W 00 @0\n"
                              "W 01 @2000000000\n"
                              "W 11 @2000001000\n"
                              "W 13 @2000002000\n"
                              "W 13 @2000003000\n"
                              "W 11 @2000004000\n"
                              "W 11 @2000004700\n"
                              "W 11 @2000006200\n"
                              "W 13 @2000007700\n"
                              "W 11 @2000009000\n"
                              "W 11 @2000011200\n"
                              "W 15 @2000012200\n"
                              "W 00 @2000013700\n";
    sim::Judge j;
    ASSERT_TRUE(j.feed(trace.data(), trace.size())) << j.error();
    j.finish();
    EXPECT_EQ(j.periods().count(), 12u);
    EXPECT_EQ(j.periods().shortest(), 700u);
    EXPECT_EQ(j.periods().shortest_at(), 7u);
    EXPECT_EQ(j.periods().median(), 1000u);
    EXPECT_EQ(j.periods().below(), 1u);
    EXPECT_EQ(j.clock_high().count(), 2u);
    EXPECT_EQ(j.clock_high().shortest(), 1300u);
    EXPECT_EQ(j.clock_high().shortest_at(), 10u);
    EXPECT_EQ(j.clock_low().count(), 1u);
    EXPECT_EQ(j.clock_low().median(), 3700u);
    EXPECT_EQ(j.clock_low().below(), 0u);
    // The key's pause had the lines at rest.
    EXPECT_EQ(j.gaps_total(), 0u);
    Lines findings;
    for (const sim::Judge::Finding& f : j.findings())
        findings.push_back(std::to_string(f.access) + " @" + std::to_string(f.time) + ": " +
                           f.text);
    EXPECT_EQ(findings,
              (Lines{"7 @2000004700: 1 access period shorter than the floor of 1000 ns, the first "
                     "700 ns long",
                     "10 @2000009000: 1 high clock phase shorter than two accesses at the floor "
                     "(2000 ns), the first 1300 ns long",
                     // Found as it came, yet told in the order of the accesses.
                     "12 @2000012200: expected a write of 00, 01, 03, 05, 11 or 13, saw W 15"}));

    std::string gap = trace;
    gap.replace(gap.find("W 11 @2000011200"), 16, "W 11 @2002011200");
    gap.replace(gap.find("W 15 @2000012200"), 16, "W 15 @2002012200");
    gap.replace(gap.find("W 00 @2000013700"), 16, "W 00 @2002013700");
    sim::Judge g;
    ASSERT_TRUE(g.feed(gap.data(), gap.size())) << g.error();
    g.finish();
    EXPECT_EQ(g.gaps_total(), 1u);
    ASSERT_EQ(g.gaps().size(), 1u);
    EXPECT_EQ(g.gaps()[0].access, 11u);
    EXPECT_EQ(g.gaps()[0].length, 2002200u);
}

// The waveform of a trace: the data register's lines as written, the return line as each status
// read saw it, interrupts masked from the access after the mask; one step per access, or the
// trace's nanoseconds.
TEST(Judge, ATraceBecomesAWaveformInItsOwnTime) {
    const std::string HEAD =
        "$version lptprog-sim $end\n$timescale 1 UNIT $end\n$scope module adapter $end\n"
        "$var wire 1 ! enable $end\n$var wire 1 \" clock $end\n$var wire 1 # reset $end\n"
        "$var wire 1 $ data $end\n$var wire 1 % return_line $end\n"
        "$var wire 1 & interrupts_masked $end\n$upscope $end\n$enddefinitions $end\n"
        "#0\n$dumpvars\n0!\n0\"\n0#\n0$\n1%\n0&\n$end\n";
    struct Case {
        const char* name;
        std::string trace;
        std::string unit;
        std::string changes;
    };
    const Case CASES[] = {
        {"without times", "W 00\nW 01\nI 0\nW 13\nS 47\nD\nS 57\nI 1\nW 00\n", "us",
         "#2\n1!\n#3\n1\"\n1$\n1&\n#4\n0%\n#6\n1%\n#7\n0!\n0\"\n0$\n0&\n"},
        {"with times",
         std::string(HEADER) +
             "W 00 @0\nW 01 @1000\nI 0\nW 13 @2000\nS 47 @2500\nD @3500\nS 57 @4000\nI 1\n"
             "W 00 @6000\nD @7000\n",
         "ns",
         "#1000\n1!\n#2000\n1\"\n1$\n1&\n#2500\n0%\n#4000\n1%\n#6000\n0!\n0\"\n0$\n0&\n#7000\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        folder::Folder dir("lptprog-judge");
        const std::string path = dir.at("run.vcd");
        sim::VcdWriter vcd;
        std::string reason;
        ASSERT_TRUE(vcd.file().resolve(path.c_str(), &reason)) << reason;
        sim::JudgeSettings settings;
        settings.vcd = &vcd;
        sim::Judge j(settings);
        ASSERT_TRUE(j.feed(c.trace.data(), c.trace.size())) << j.error();
        j.finish();
        ASSERT_TRUE(vcd.close(&reason)) << reason;
        std::string head = HEAD;
        head.replace(head.find("UNIT"), 4, c.unit);
        EXPECT_EQ(folder::contents(path), head + c.changes);
    }
}

}  // namespace

// The judge's and the wiring check's times, each in the unit that fits it.
TEST(Judge, ShowsEachTimeInTheUnitThatFitsIt) {
    const struct {
        std::uint64_t ns;
        const char* shown;
    } cases[] = {{850, "850 ns"},          {999, "999 ns"},       {1000, "1.0 us"},
                 {12400, "12.4 us"},       {3210000, "3.210 ms"}, {999999999, "1000.000 ms"},
                 {18402000000, "18.402 s"}};
    for (const auto& c : cases) {
        char text[32];
        EXPECT_STREQ(duration_text(c.ns, text), c.shown) << c.ns;
    }
}
