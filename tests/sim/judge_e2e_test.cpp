// lptprog-sim --judge as a bench user runs it: traces that the built simulator writes of a
// program, a verify and a read, the same with the times a real run's trace carries, the same
// edited to hold one fault each, and files that are no trace at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string PARTIAL = std::string(EXAMPLES_DIR) + "/partial.hex";
const char* const HEADER = "# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 1000";

run::Result sim(Args args, const run::Options& options = {}) {
    args.insert(args.begin(), "lptprog-sim");
    return run::run(LPTPROG_SIM, args, options);
}

Lines lines_of(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string text_of(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The trace with the times of a run whose every access takes the floor, under the header of
// a real run, handed on a piece at a time.
void with_times(const std::string& from, const std::function<void(const std::string&)>& put) {
    std::ifstream in(from);
    std::string piece = std::string(HEADER) + "\n";
    std::uint64_t time = 0;
    for (std::string line; std::getline(in, line);) {
        piece += line;
        if (line[0] != 'I') {
            piece += " @" + std::to_string(time);
            time += 1000;
        }
        piece += "\n";
        if (piece.size() > (1 << 20)) {
            put(piece);
            piece.clear();
        }
    }
    put(piece);
}
void add_times(const std::string& from, const std::string& to) {
    std::ofstream out(to);
    with_times(from, [&](const std::string& piece) { out << piece; });
}

// The judge of a trace with times added, read from a pipe: a read's would take 330 MB.
run::Result judge_with_times(const std::string& trace, Args args) {
    args.insert(args.begin(), {"lptprog-sim", "--judge", "/dev/stdin"});
    run::Options options;
    options.input = run::Input::PIPE;
    run::Child child(LPTPROG_SIM, args, options);
    with_times(trace, [&](const std::string& piece) { child.write_input(piece); });
    child.close_input();
    return child.finish();
}

// The line index of an access (masks are lines but no accesses).
std::size_t line_of_access(const Lines& lines, std::size_t access) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] != 'I' && lines[i][0] != '#' && ++seen == access)
            return i;
    }
    return lines.size();
}
std::size_t access_of_line(const Lines& lines, std::size_t index) {
    std::size_t access = 0;
    for (std::size_t i = 0; i <= index; ++i)
        access += !lines[i].empty() && lines[i][0] != 'I' && lines[i][0] != '#';
    return access;
}

// "step: NAME: accesses A to B...": the first access of the named step.
std::size_t step_start(const std::string& report, const std::string& name) {
    const std::string mark = "step: " + name + ": accesses ";
    const std::size_t at = report.find(mark);
    if (at == std::string::npos) return 0;
    return std::stoull(report.substr(at + mark.size()));
}
std::size_t step_end(const std::string& report, const std::string& name) {
    const std::string mark = "step: " + name + ": accesses ";
    const std::size_t at = report.find(mark);
    if (at == std::string::npos) return 0;
    return std::stoull(report.substr(report.find(" to ", at) + 4));
}

class JudgeRun : public ::testing::Test {
  protected:
    std::string at(const std::string& name) { return folder.at(name); }
    // The simulator run with a trace; false when it did not end as the tool ends a good run.
    void traced(const Args& args, const std::string& trace) {
        Args all = {"--trace", trace};
        all.insert(all.end(), args.begin(), args.end());
        const run::Result r = sim(all);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    folder::Folder folder{"lptprog-judge"};
};

// Every wait of a clean run polls as long as the device was told to stay busy, with the
// trace's times or without.
TEST_F(JudgeRun, TheSimulatorsRunsAreCleanWithTheBusySettingsPolls) {
    const std::string image = at("device.bin");
    struct Case {
        const char* name;
        Args tool;
        std::string busy;
        const char* run;
        std::size_t waits;
    };
    const Case CASES[] = {
        {"program",
         {PARTIAL},
         "5",
         "run: start-up, set-up, identifier a53c, erase, 4 blocks programmed",
         6 + 2 * 4},
        {"program at the default",
         {PARTIAL},
         "8",
         "run: start-up, set-up, identifier a53c, erase, 4 blocks programmed",
         6 + 2 * 4},
        {"verify",
         {"-v", PARTIAL},
         "3",
         "run: start-up, set-up, identifier a53c, 4 blocks read back",
         4 + 4},
        {"read",
         {"-r"},
         "5",
         "run: start-up, set-up, identifier a53c, 256 blocks read back",
         4 + 256},
    };
    for (const Case& c : CASES) {
        const std::string trace = at("run.trace");
        Args args = {"--image", image, "--busy", c.busy, "--"};
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        traced(args, trace);
        for (const bool timed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (timed ? ", with times" : ""));
            const run::Result r = timed ? judge_with_times(trace, {"--image", image})
                                        : sim({"--judge", trace, "--image", image});
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.err, "");
            const Lines report = lines_of(r.out);
            ASSERT_GE(report.size(), 3u);
            EXPECT_EQ(report[0], "clean: " + std::string(c.run).substr(5));
            EXPECT_EQ(report[2], c.run);
            const std::string header = "; driver ppdev; port /dev/parport0; floor 1000 ns";
            EXPECT_EQ(report[1].substr(std::max(report[1].size(), header.size()) - header.size()) ==
                          header,
                      timed)
                << report[1];
            std::size_t waits = 0;
            for (const std::string& line : report) {
                const std::size_t at = line.find("; waits: ");
                if (line.rfind("step: ", 0) != 0 || at == std::string::npos) continue;
                std::istringstream list(line.substr(at + 9));
                for (std::string wait; std::getline(list, wait, ',');) {
                    if (wait[0] == ' ') wait.erase(0, 1);
                    EXPECT_EQ(wait.substr(0, wait.find(" in ")), c.busy + " polls") << line;
                    ++waits;
                }
            }
            EXPECT_EQ(waits, c.waits);
            const bool has_timing =
                r.out.find("timing: access periods: shortest 1000 ns") != std::string::npos;
            EXPECT_EQ(has_timing, timed) << r.out;
        }
        std::remove(trace.c_str());
    }
}

// A clean trace edited to hold one fault: each is found at the access where it lies, in the
// step that holds it, and named first.
TEST_F(JudgeRun, AFaultMadeInACleanTraceIsFoundAtItsAccess) {
    const std::string image = at("device.bin");
    const std::string program = at("program.trace"), verify = at("verify.trace"),
                      timed = at("timed.trace");
    traced({"--image", image, "--", PARTIAL}, program);
    traced({"--image", image, "--", "-v", PARTIAL}, verify);
    add_times(program, timed);
    const Lines programmed = lines_of(folder::contents(program));
    const Lines verified = lines_of(folder::contents(verify));
    const Lines with_times = lines_of(folder::contents(timed));
    const std::string program_report = sim({"--judge", program}).out;
    const std::string verify_report = sim({"--judge", verify}).out;

    // The first line from an access on that holds text, and the line of the next one.
    auto find_from = [](const Lines& lines, std::size_t from, const std::string& text) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(text, 0) == 0) return i;
        return lines.size();
    };
    struct Case {
        const char* name;
        Lines trace;
        Args options;
        std::string finding;  // without the leading "finding: "
        std::string verdict;  // the report's first line
    };
    std::vector<Case> cases;
    {
        // A rising clock's second write with the data line lowered.
        Lines bad = programmed;
        const std::size_t i =
            find_from(bad, line_of_access(bad, step_start(program_report, "set-up")), "W 13") + 1;
        bad[i] = "W 03";
        const std::string what =
            "expected the data line held while the clock is high, saw W 03 after W 13";
        cases.push_back({"the data line moving while the clock is high",
                         bad,
                         {},
                         "set-up: access " + std::to_string(access_of_line(bad, i)) + ": " + what,
                         // The clock falls with the data line back at 1: a second finding.
                         "set-up, access " + std::to_string(access_of_line(bad, i)) + ": " + what +
                             "; 1 more finding"});
    }
    {
        // A 1 bit whose clock falls with the data line: 13 13 01.
        Lines bad = programmed;
        const std::size_t i =
            find_from(bad, line_of_access(bad, step_start(program_report, "program of block 16")),
                      "W 13") +
            2;
        bad[i] = "W 01";
        const std::string what =
            "expected the data line held as the clock falls, saw W 01 after W 13";
        cases.push_back(
            {"the data line changing with the falling clock",
             bad,
             {},
             "program of block 16: access " + std::to_string(access_of_line(bad, i)) + ": " + what,
             "program of block 16, access " + std::to_string(access_of_line(bad, i)) + ": " +
                 what});
    }
    {
        // A high phase's falling write 100 ns after the write before it.
        Lines bad = with_times;
        const std::size_t i =
            find_from(bad, line_of_access(bad, step_start(program_report, "identifier")), "W 13") +
            2;
        const std::string before = bad[i - 1];
        const std::uint64_t time = std::stoull(before.substr(before.find('@') + 1)) + 100;
        bad[i] = "W 11 @" + std::to_string(time);
        const std::string access = std::to_string(access_of_line(bad, i));
        const std::string at = "identifier: access " + access + " @" + std::to_string(time);
        cases.push_back(
            {"a clock phase shorter than the floor",
             bad,
             {},
             at + ": 1 high clock phase shorter than two accesses at the floor (2000 ns), the "
                  "first 1100 ns long",
             "identifier, access " + access + " @" + std::to_string(time) +
                 ": 1 access period shorter than the floor of 1000 ns, the first 100 ns long; 1 "
                 "more finding"});
    }
    {
        // The first bit of the identifier's high byte, a5, read as 0.
        Lines bad = verified;
        const std::size_t i =
            find_from(bad, line_of_access(bad, step_start(verify_report, "identifier")), "S ");
        bad[i] = "S 47";
        const std::string what =
            "the identifier's high byte read as 25 where the model gives a5 (bit 7 differs)";
        const std::string access = std::to_string(access_of_line(bad, i));
        cases.push_back({"an identifier bit the model answers otherwise",
                         bad,
                         {},
                         "identifier: access " + access + ": " + what,
                         "identifier, access " + access + ": " + what});
    }
    {
        // The first bit of block 16's byte 0, 10, read as 1: after the eight polls of its wait.
        Lines bad = verified;
        std::size_t i = line_of_access(bad, step_start(verify_report, "read-back of block 16"));
        for (int polls = 0; polls <= 8; ++polls) i = find_from(bad, i + 1, "S ");
        bad[i] = "S 57";
        const std::string what =
            "byte 00 of block 16 read as 90 where the model gives 10 (bit 7 "
            "differs)";
        const std::string access = std::to_string(access_of_line(bad, i));
        cases.push_back({"a byte of a block the device is known to hold",
                         bad,
                         {"--image", image},
                         "read-back of block 16: access " + access + ": " + what,
                         "read-back of block 16, access " + access + ": " + what});
    }
    {
        // The erase's first delay one read short.
        Lines bad = programmed;
        const std::size_t first =
            find_from(bad, line_of_access(bad, step_start(program_report, "erase")), "D");
        bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(first + 50));
        const std::string what =
            "a delay of 99 data-register reads, where each of the tool's is 100";
        const std::string access = std::to_string(access_of_line(bad, first) + 99);
        cases.push_back({"a missing delay read",
                         bad,
                         {},
                         "erase: access " + access + ": " + what,
                         "erase, access " + access + ": " + what});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = at("bad.trace");
        folder.put("bad.trace", text_of(c.trace));
        Args args = {"--judge", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run::Result r = sim(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        const Lines report = lines_of(r.out);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report[0], c.verdict);
        EXPECT_NE(r.out.find("\nfinding: " + c.finding + "\n"), std::string::npos) << r.out;
    }
}

// A trace cut short, by the end of its file in the middle of a line or by a signal that ended
// the run, is judged as far as it goes and said to be cut.
TEST_F(JudgeRun, ATraceCutShortIsSaidToBeCutInItsStep) {
    const std::string program = at("program.trace");
    traced({"--", PARTIAL}, program);
    const std::string text = folder::contents(program);
    const std::string report = sim({"--judge", program}).out;
    // Twenty accesses before the end of block 16's program step, in the middle of the line.
    const Lines lines = lines_of(text);
    const std::size_t last = step_end(report, "program of block 16");
    std::size_t offset = 0;
    const std::size_t cut_line = line_of_access(lines, last - 20);
    for (std::size_t i = 0; i < cut_line; ++i) offset += lines[i].size() + 1;
    folder.put("cut.trace", text.substr(0, offset + 2));
    const run::Result cut = sim({"--judge", at("cut.trace")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(lines_of(cut.out)[0], "program of block 16: the trace is cut short after access " +
                                        std::to_string(last - 21) + ": its last line is partial");
    EXPECT_NE(cut.out.find("\ncut: after access " + std::to_string(last - 21) +
                           ", in the program of block 16: its last line is partial\n"),
              std::string::npos)
        << cut.out;

    // Ctrl-C in block 1's program step, once its block number has gone out (in its loads, the
    // step is the next block's still): the tool ends at once.
    const std::size_t block_1 = step_end(report, "program of block 1") - 2000;
    const std::string stopped = at("stopped.trace");
    const run::Result r =
        sim({"--trace", stopped, "--interrupt-at", std::to_string(block_1), "--", PARTIAL});
    EXPECT_EQ(r.status, 1);
    const run::Result judged = sim({"--judge", stopped});
    EXPECT_EQ(judged.status, 1);
    EXPECT_EQ(lines_of(judged.out)[0], "program of block 1: the trace is cut short after access " +
                                           std::to_string(block_1 - 1) +
                                           ": it ends before the lines are put to rest");
}

// Status 2, one line on standard error and no report when there is nothing to judge.
TEST_F(JudgeRun, AFileThatIsNoReadableTraceIsStatus2) {
    folder.put("image.bin", std::string(16384, '\xff'));
    folder.put("garbage", "W 00\nW 01\nhello\nW 00\n");
    folder.put("locked", "W 00\n", 0600);
    mkdir(at("folder").c_str(), 0755);
    struct Case {
        const char* name;
        std::string file;
        bool as_nobody;
        std::string err;
    };
    const Case CASES[] = {
        {"no such file", at("none"), false, "No such file or directory"},
        {"a folder", at("folder"), false, "Is a directory"},
        {"a binary", at("image.bin"), false, "line 1: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a line of something else", at("garbage"), false,
         "line 3: not a trace line: W xx, D, S xx, I 0 or I 1"},
        {"a file the user may not read", at("locked"), true, "Permission denied"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Options options;
        if (c.as_nobody) {
            options.before_exec = [] {
                passwd* nobody = getpwnam("nobody");
                if (nobody == nullptr || setgroups(0, nullptr) != 0 ||
                    setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                    _exit(99);
            };
        }
        const run::Result r = sim({"--judge", c.file}, options);
        ASSERT_NE(r.status, 99) << "could not become nobody";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-sim: --judge " + c.file + ": " + c.err + "\n");
    }
}

// The waveform of a trace in the trace's own time, put in place as the simulator's are, and
// never over the trace it is made from.
TEST_F(JudgeRun, TheWaveformOfATraceTakesItsTimes) {
    folder.put("run.trace", "W 00\nW 01\nW 00\n");
    folder.put("timed.trace", std::string(HEADER) + "\nW 00 @0\nW 01 @1500\nW 00 @4000\n");
    const std::string full = at("full");
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    struct Case {
        const char* name;
        std::string trace, vcd;
        int status;
        std::string err;
        std::string has;  // in the waveform
    };
    const Case CASES[] = {
        {"one step per access", at("run.trace"), at("run.vcd"), 0, "", "$timescale 1 us $end\n"},
        {"the times of the trace", at("timed.trace"), at("timed.vcd"), 0, "",
         "$timescale 1 ns $end\n"},
        {"over the trace itself", at("run.trace"), at("run.trace"), 2,
         "lptprog-sim: --vcd " + at("run.trace") + ": is the same file as --judge " +
             at("run.trace") + "\n",
         ""},
        {"into a folder that is not there", at("run.trace"), at("none/run.vcd"), 2,
         "lptprog-sim: --vcd " + at("none/run.vcd") + ": No such file or directory\n", ""},
        {"onto a full disk", at("run.trace"), full, 2,
         "lptprog-sim: --vcd " + full + ": No space left on device\n", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const run::Result r = sim({"--judge", c.trace, "--vcd", c.vcd});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (!c.has.empty()) {
            EXPECT_NE(folder::contents(c.vcd).find(c.has), std::string::npos);
            EXPECT_NE(
                folder::contents(c.vcd).find(c.trace == at("run.trace") ? "#2\n1!\n#3\n0!\n"
                                                                        : "#1500\n1!\n#4000\n0!\n"),
                std::string::npos)
                << folder::contents(c.vcd);
        }
    }
    // Standard output opened on the trace, to be added to: refused all the same.
    run::Options onto_trace;
    onto_trace.stdout_path = at("run.trace");
    const run::Result r = sim({"--judge", at("run.trace"), "--vcd", "/dev/stdout"}, onto_trace);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lptprog-sim: --vcd /dev/stdout: is the same file as --judge " +
                         at("run.trace") + "\n");
    EXPECT_EQ(folder::contents(at("run.trace")), "W 00\nW 01\nW 00\n");
    EXPECT_EQ(folder::listing(folder.path()),
              (Lines{"full", "run.trace", "run.vcd", "timed.trace", "timed.vcd"}));
}

}  // namespace
