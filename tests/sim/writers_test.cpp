// The trace and the VCD waveform of a short run, read back whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/sim/sim_support.h"
#include "tests/support/folder.h"

namespace {

std::string slurp(const std::string& path) {
    return folder::contents(path);
}

class Writers : public ::testing::Test {
  protected:
    void SetUp() override { sim::the_port.reset(); }
    void TearDown() override { sim::the_port.reset(); }
    folder::Folder folder{"lptprog-sim-writers"};
    const std::string dir = folder.path();
};

// A short run on the port: a rest, enable, a reset pulse of two reads with interrupts masked,
// a 1 bit's rising edge written twice, a status read, and the rest again.
void short_run() {
    port_write_data(0x00);
    port_write_data(0x01);
    interrupts_disable();
    port_write_data(0x05);
    port_read_data();
    port_read_data();
    port_write_data(0x01);
    port_write_data(0x11);
    port_write_data(0x13);
    port_write_data(0x13);
    port_write_data(0x11);
    port_read_status();
    interrupts_enable();
    port_write_data(0x00);
}

TEST_F(Writers, TraceHasOneLinePerAccessInOrder) {
    sim::TraceWriter trace;
    std::string reason;
    ASSERT_TRUE(trace.open((dir + "/trace").c_str(), &reason)) << reason;
    sim::the_port.attach_trace(&trace);
    short_run();
    port_write_data(0xAB);  // lower case
    sim::the_port.attach_trace(nullptr);
    ASSERT_TRUE(trace.close(&reason)) << reason;
    // The device has had no start-up: its return line is high.
    EXPECT_EQ(slurp(dir + "/trace"),
              "W 00\nW 01\nI 0\nW 05\nD\nD\nW 01\nW 11\nW 13\nW 13\nW 11\nS 57\nI 1\nW 00\n"
              "W ab\n");
}

// The lines of n bits as the line driver sends them, one in three a 1.
std::string bits_sent(int n) {
    std::string expected;
    for (int i = 0; i < n; ++i) {
        send_bit(i % 3 == 0);
        expected += i % 3 == 0 ? "W 13\nW 13\nW 11\nW 11\nW 11\nW 11\n"
                               : "W 03\nW 03\nW 01\nW 01\nW 11\nW 11\n";
    }
    return expected;
}

TEST_F(Writers, TraceLongerThanItsBufferArrivesWhole) {
    sim::TraceWriter trace;
    std::string reason;
    ASSERT_TRUE(trace.open((dir + "/trace").c_str(), &reason)) << reason;
    sim::the_port.attach_trace(&trace);
    const std::string expected = bits_sent(300000);
    sim::the_port.attach_trace(nullptr);
    ASSERT_TRUE(trace.close(&reason)) << reason;
    ASSERT_GT(expected.size(), sim::OutputFile::BUFFER);
    EXPECT_TRUE(slurp(dir + "/trace") == expected);
}

// A FIFO whose reader waits before it reads: the writer's thread stops at the pipe's capacity,
// so that the run fills every buffer and must wait for each to be written before it fills it
// again; and a drain meanwhile waits for the writer and then writes what is left itself.
TEST_F(Writers, ARecordTakenSlowlyArrivesWholeAndInOrder) {
    struct Case {
        const char* name;
        int drains;  // drains spread over the run, as a faked device makes them
    };
    for (const Case c : {Case{"closed at the end", 0}, Case{"drained on the way", 3}}) {
        SCOPED_TRACE(c.name);
        sim::the_port.reset();
        const std::string fifo = dir + "/fifo";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string arrived;
        std::thread reader([&] {
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            usleep(200000);
            char chunk[65536];
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) arrived.append(chunk, n);
            ::close(fd);
        });
        sim::TraceWriter trace;
        std::string reason;
        EXPECT_TRUE(trace.open(fifo.c_str(), &reason)) << reason;
        sim::the_port.attach_trace(&trace);
        std::string expected;
        for (int part = 0; part <= c.drains; ++part) {
            expected += bits_sent(1600000 / (c.drains + 1));
            if (part < c.drains) {
                sim::the_port.flush_trace();
                trace.drain();
            }
        }
        sim::the_port.attach_trace(nullptr);
        EXPECT_TRUE(trace.close(&reason)) << reason;
        reader.join();
        // A bit's six lines are thirty bytes of text from about five bytes of records: the
        // records fill every buffer more than once.
        ASSERT_GT(expected.size() / 6, 2 * sim::OutputFile::BUFFERS * sim::OutputFile::BUFFER);
        EXPECT_EQ(arrived.size(), expected.size());
        EXPECT_TRUE(arrived == expected);
    }
}

// The threads of this process, by their task numbers.
std::vector<std::string> threads() {
    return folder::listing("/proc/self/task");
}

// The signals that a thread blocks, from its status in /proc.
std::uint64_t blocked_signals(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// The writer's thread blocks every signal that a thread may block, so that each signal that
// ends a run goes to the run's own thread and its handlers; it ends with the record, whichever
// way the record ends.
TEST_F(Writers, TheWritersThreadBlocksEverySignalAndEndsWithTheRecord) {
    struct Case {
        const char* name;
        void (*end)(sim::TraceWriter& trace);
        bool joined;  // the thread has ended when end returns, else only with the writer
    };
    const Case CASES[] = {
        {"closed",
         [](sim::TraceWriter& trace) {
             std::string reason;
             EXPECT_TRUE(trace.close(&reason)) << reason;
         },
         true},
        {"closed on the writer's thread",
         [](sim::TraceWriter& trace) {
             std::string reason;
             trace.file().close_in_background();
             EXPECT_TRUE(trace.file().closed(&reason)) << reason;
         },
         true},
        {"drained, then closed",
         [](sim::TraceWriter& trace) {
             std::string reason;
             trace.drain();
             EXPECT_TRUE(trace.close(&reason)) << reason;
         },
         true},
        // The signal path discards: it may not wait for a thread, and the process ends.
        {"discarded", [](sim::TraceWriter& trace) { trace.file().discard(); }, false},
        {"never closed", [](sim::TraceWriter&) {}, false},
    };
    const std::vector<std::string> before = threads();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        {
            sim::TraceWriter trace;
            std::string reason;
            ASSERT_TRUE(trace.open((dir + "/trace").c_str(), &reason)) << reason;
            std::vector<std::string> with = threads();
            ASSERT_EQ(with.size(), before.size() + 1);
            for (const std::string& task : with) {
                if (std::find(before.begin(), before.end(), task) != before.end()) continue;
                // Every signal but KILL and STOP, which no thread blocks, and the two that the
                // C library keeps for its own threads' use.
                for (int sig = 1; sig <= SIGRTMAX; ++sig) {
                    if (sig == SIGKILL || sig == SIGSTOP || (sig >= 32 && sig < SIGRTMIN)) continue;
                    EXPECT_TRUE(blocked_signals(task) >> (sig - 1) & 1) << strsignal(sig);
                }
            }
            c.end(trace);
            if (c.joined) {
                EXPECT_EQ(threads(), before);
            }
        }
        EXPECT_EQ(threads(), before);
    }
}

// Repeated writes go by without a line of their own and are written before the next line, so
// the trace must still show them in their place: before a change of the interrupt mask, and at
// the end, also when the end comes from a signal (flush_trace, then the writer drained).
TEST_F(Writers, RepeatedWritesKeepTheirPlaceInTheTrace) {
    struct Case {
        const char* name;
        bool signal_path;
    };
    for (const Case c : {Case{"normal end", false}, Case{"end from a signal", true}}) {
        SCOPED_TRACE(c.name);
        sim::the_port.reset();
        sim::TraceWriter trace;
        std::string reason;
        ASSERT_TRUE(trace.open((dir + "/trace").c_str(), &reason)) << reason;
        sim::the_port.attach_trace(&trace);
        port_write_data(0x11);
        port_write_data(0x11);
        port_write_data(0x11);
        interrupts_disable();
        port_write_data(0x11);
        port_write_data(0x13);
        port_write_data(0x13);
        port_write_data(0x13);
        if (c.signal_path) {
            sim::the_port.flush_trace();
            ASSERT_TRUE(trace.close(&reason)) << reason;
            sim::the_port.attach_trace(nullptr);
        } else {
            sim::the_port.attach_trace(nullptr);
            ASSERT_TRUE(trace.close(&reason)) << reason;
        }
        EXPECT_EQ(slurp(dir + "/trace"), "W 11\nW 11\nW 11\nI 0\nW 11\nW 13\nW 13\nW 13\n");
    }
}

// Runs of repeated writes of every length around the lengths that the trace makes in one
// piece, each followed by the next line, and cut by the end of the trace.
TEST_F(Writers, RunsOfRepeatedWritesOfAnyLengthArriveWhole) {
    const std::string path = dir + "/trace";
    for (const std::uint64_t count : {1, 2, 11, 12, 13, 24, 25, 30, 31, 32, 33, 62, 63, 64, 1000}) {
        SCOPED_TRACE(count);
        for (const bool at_the_end : {false, true}) {
            sim::the_port.reset();
            sim::TraceWriter trace;
            std::string reason;
            ASSERT_TRUE(trace.open(path.c_str(), &reason)) << reason;
            sim::the_port.attach_trace(&trace);
            std::string expected = "W 01\n";
            port_write_data(0x01);
            for (std::uint64_t i = 0; i < count; ++i) {
                port_write_data(0x13);
                expected += "W 13\n";
            }
            if (!at_the_end) {
                port_read_status();
                port_write_data(0x13);
                expected += "S 57\nW 13\n";
            }
            sim::the_port.attach_trace(nullptr);
            ASSERT_TRUE(trace.close(&reason)) << reason;
            EXPECT_EQ(slurp(path), expected);
        }
    }
}

TEST_F(Writers, WriteErrorIsReportedAtTheEnd) {
    // A full disk of our own, never the system's device.
    const std::string full = dir + "/full";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    sim::TraceWriter trace;
    std::string reason;
    ASSERT_TRUE(trace.open(full.c_str(), &reason)) << reason;
    trace.data_write(0x11);
    EXPECT_FALSE(trace.close(&reason));
    EXPECT_EQ(reason, "No space left on device");
}

// A small VCD reader: the header's declarations and every signal's changes.
struct Vcd {
    std::string timescale;
    std::vector<std::string> names;  // in declaration order
    std::map<std::string, std::vector<std::pair<long, int>>> changes;
    long last_time = -1;
};

Vcd read_vcd(const std::string& text) {
    Vcd vcd;
    std::map<std::string, std::string> name_of;
    std::istringstream in(text);
    std::string token;
    long time = -1;
    bool defined = false;
    while (in >> token) {
        if (token == "$timescale") {
            std::string part;
            while (in >> part && part != "$end")
                vcd.timescale += (vcd.timescale.empty() ? "" : " ") + part;
        } else if (token == "$var") {
            std::string type, width, id, name, end;
            in >> type >> width >> id >> name >> end;
            EXPECT_EQ(type, "wire");
            EXPECT_EQ(width, "1");
            EXPECT_EQ(end, "$end");
            name_of[id] = name;
            vcd.names.push_back(name);
        } else if (token == "$enddefinitions") {
            in >> token;
            defined = true;
        } else if (token == "$scope" || token == "$version" || token == "$upscope") {
            while (in >> token && token != "$end") {
            }
        } else if (token == "$dumpvars" || token == "$end") {
        } else if (token[0] == '#') {
            EXPECT_TRUE(defined);
            long now = std::stol(token.substr(1));
            EXPECT_GT(now, time) << "time steps go forward";
            time = now;
            vcd.last_time = now;
        } else if (token[0] == '0' || token[0] == '1') {
            std::string id = token.substr(1);
            EXPECT_TRUE(name_of.count(id)) << token;
            vcd.changes[name_of[id]].push_back({time, token[0] - '0'});
        } else {
            ADD_FAILURE() << "unexpected " << token;
        }
    }
    return vcd;
}

// The waveform of what run does on the port, read back.
Vcd waveform_of(const std::string& path, void (*run)()) {
    sim::VcdWriter vcd;
    std::string reason;
    EXPECT_TRUE(
        vcd.open(path.c_str(), sim::VcdWriter::state(0, sim::STATUS_RETURN, false), &reason))
        << reason;
    sim::the_port.attach_vcd(&vcd);
    run();
    sim::the_port.attach_vcd(nullptr);
    vcd.end(sim::the_port.accesses());
    EXPECT_TRUE(vcd.close(&reason)) << reason;
    return read_vcd(slurp(path));
}

TEST_F(Writers, VcdShowsEveryLineAtItsAccess) {
    Vcd read = waveform_of(dir + "/run.vcd", [] {
        // Access 12 is the status read; the scripted level shows there only.
        sim::the_port.script_return_line({false});
        short_run();
    });
    EXPECT_EQ(read.timescale, "1 us");
    EXPECT_EQ(read.names, (std::vector<std::string>{"enable", "clock", "reset", "data",
                                                    "return_line", "interrupts_masked"}));
    using Changes = std::vector<std::pair<long, int>>;
    // Accesses: 1 W 00, 2 W 01, 3 W 05, 4 D, 5 D, 6 W 01, 7 W 11, 8 W 13, 9 W 13, 10 W 11,
    // 11 S, 12 W 00; interrupts masked after access 2 and unmasked after 11.
    std::map<std::string, Changes> expected = {
        {"enable", {{0, 0}, {2, 1}, {12, 0}}},
        {"clock", {{0, 0}, {8, 1}, {10, 0}}},
        {"reset", {{0, 0}, {3, 1}, {6, 0}}},
        {"data", {{0, 0}, {7, 1}, {12, 0}}},
        {"return_line", {{0, 1}, {11, 0}, {12, 1}}},
        {"interrupts_masked", {{0, 0}, {3, 1}, {12, 0}}},
    };
    EXPECT_EQ(read.changes, expected);
    EXPECT_EQ(read.last_time, 12);
}

// Steps at times of every width, and gaps of every size between them: the waveform's time
// lines are the numbers as written, also past what a run of the simulator reaches (the times
// of a real port's run, in nanoseconds).
TEST_F(Writers, VcdTimesAreTheNumbersAsWritten) {
    // Gaps of 1, 9, 10, 255 (the most in one byte) and 256, carries through nines, a ninth
    // and a twentieth digit.
    const std::uint64_t TIMES[] = {1,
                                   2,
                                   9,
                                   10,
                                   11,
                                   19,
                                   20,
                                   99,
                                   100,
                                   109,
                                   364,
                                   365,
                                   621,
                                   9999,
                                   10001,
                                   99999989,
                                   99999998,
                                   99999999,
                                   100000000,
                                   100000001,
                                   100000009,
                                   123456789012,
                                   123456789013,
                                   1ull << 40,
                                   (1ull << 40) + 255,
                                   (1ull << 40) + 511,
                                   18446744073709551614ull,
                                   18446744073709551615ull};
    sim::VcdWriter vcd;
    std::string reason;
    const std::string path = dir + "/times.vcd";
    ASSERT_TRUE(vcd.open(path.c_str(), 0, &reason)) << reason;
    std::string expected;
    std::uint8_t state = 0;
    for (const std::uint64_t time : TIMES) {
        state ^= sim::LINE_CLOCK;
        vcd.step(time, state);
        expected += "#" + std::to_string(time) + "\n" + (state ? "1" : "0") + "\"\n";
    }
    ASSERT_TRUE(vcd.close(&reason)) << reason;
    const std::string text = slurp(path);
    const std::size_t body = text.find("$end\n", text.find("$dumpvars")) + 5;
    EXPECT_EQ(text.substr(body), expected);
}

// A change of the interrupt mask between two equal writes shows at the second of them, although
// a repeated write otherwise moves no line of the waveform.
TEST_F(Writers, MaskChangeAfterARepeatedWriteShowsAtTheNextAccess) {
    Vcd read = waveform_of(dir + "/run.vcd", [] {
        port_write_data(0x01);  // 1
        port_write_data(0x01);  // 2
        interrupts_disable();
        port_write_data(0x01);  // 3: the mask shows here
        port_write_data(0x01);  // 4
        interrupts_enable();
        port_write_data(0x01);  // 5: and here
    });
    EXPECT_EQ(read.changes["interrupts_masked"],
              (std::vector<std::pair<long, int>>{{0, 0}, {3, 1}, {5, 0}}));
    EXPECT_EQ(read.changes["enable"], (std::vector<std::pair<long, int>>{{0, 0}, {1, 1}}));
}

}  // namespace
