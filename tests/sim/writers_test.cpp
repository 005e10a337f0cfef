// The trace and the VCD waveform of a short run, read back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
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

TEST_F(Writers, TraceLongerThanItsBufferArrivesWhole) {
    sim::TraceWriter trace;
    std::string reason;
    ASSERT_TRUE(trace.open((dir + "/trace").c_str(), &reason)) << reason;
    sim::the_port.attach_trace(&trace);
    std::string expected;
    for (int i = 0; i < 300000; ++i) {
        send_bit(i % 3 == 0);
        expected += i % 3 == 0 ? "W 13\nW 13\nW 11\nW 11\nW 11\nW 11\n"
                               : "W 03\nW 03\nW 01\nW 01\nW 11\nW 11\n";
    }
    sim::the_port.attach_trace(nullptr);
    ASSERT_TRUE(trace.close(&reason)) << reason;
    ASSERT_GT(expected.size(), sim::OutputFile::BUFFER);
    EXPECT_TRUE(slurp(dir + "/trace") == expected);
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
