// lptprog-pins on the faked parallel port (tests/hw/fake_parport.cpp, loaded with LD_PRELOAD
// behind line_shim.cpp): the whole access sequence it makes, compared with the line steps
// that it promises followed by the tool's own device start-up on the simulated device; its
// report with the device present and absent; a port that cannot be had; and the lines put to
// rest when it is stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "device/device.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "tests/support/port_log.h"
#include "tests/support/run.h"

namespace {

using Lines = std::vector<std::string>;
using Settings = std::vector<std::pair<std::string, std::string>>;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
Lines lines_of(const std::string& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
Lines without_status_reads(Lines lines) {
    std::erase_if(lines, [](const std::string& l) { return !l.empty() && l[0] == 'S'; });
    return lines;
}

// The trace lines of recorded accesses, in the faked port's format.
Lines trace_lines(const port_log::Log& log) {
    Lines lines;
    for (const sim::Access& a : log) {
        char text[8];
        if (a.kind == 'D') {
            lines.push_back("D");
        } else if (a.kind == 'I') {
            lines.push_back(a.value ? "I 1" : "I 0");
        } else {
            std::snprintf(text, sizeof text, "%c %02x", a.kind, a.value);
            lines.push_back(text);
        }
    }
    return lines;
}

// The values the wiring check drives, in order: rest, enable, then clock, reset and data each
// with enable; the return line read after each.
constexpr std::uint8_t LINE_STEPS[] = {0x00, 0x01, 0x03, 0x05, 0x11};

// What the simulated device sees: the line steps, enable, the tool's own start-up, the return
// line once more, and rest.
port_log::Log expected_accesses(bool absent) {
    sim::the_port.reset();
    sim::the_port.model().set_absent(absent);
    port_log::Log log;
    sim::the_port.record(&log);
    error_code = 0;
    for (std::uint8_t value : LINE_STEPS) {
        port_write_data(value);
        port_read_status();
    }
    port_write_data(LINES_IN_USE);
    device_init();
    port_read_status();
    port_write_data(LINES_AT_REST);
    sim::the_port.record(nullptr);
    return log;
}

const std::string HEADER =
    "lptprog-pins: wiring check of the adapter on the first parallel port\n"
    "Each step holds for 0 s; measure against ground, pins 18 to 25.\n";
const std::string STEP_HEADER =
    "lptprog-pins: wiring check of the adapter on the first parallel port\n"
    "Each step waits for a key; measure against ground, pins 18 to 25.\n";
const std::string RETURN_HIGH =
    "  return line, pin 13 (status bit 4): high, as on a working adapter (the pull-up)\n";
const std::string KEY = "  press a key for the next step (Ctrl-C stops)\n";
const std::string STEP_LINES[] = {
    "Step 1 of 6: rest: enable (pin 2), clock (pin 3), reset (pin 4) and data (pin 6) low; "
    "data register 00\n",
    "Step 2 of 6: enable, pin 2, high; data register 01\n",
    "Step 3 of 6: clock, pin 3, high with enable; data register 03\n",
    "Step 4 of 6: reset, pin 4, high with enable; data register 05\n",
    "Step 5 of 6: data, pin 6, high with enable; data register 11\n",
};
const std::string START_UP =
    "Step 6 of 6: the device start-up: the reset pulse on pin 4, then the start-up commands\n";
const std::string ANSWERED =
    "  return line, pin 13 (status bit 4): low, as on a working adapter (the device ready)\n"
    "The device answered ready after its start-up: the adapter and the device work.\n";
const std::string NOT_ANSWERED =
    "  return line, pin 13 (status bit 4): high, where a working adapter shows low (the device "
    "ready)\n"
    "The device did not answer ready after its start-up; in a working adapter it does.\n"
    "With no device, or an unpowered one, the return line stays high through the pull-up: "
    "check that the device sits in the adapter, then the wires of pins 2, 3, 4, 6 and 13.\n";
const std::string AT_REST = "The lines are back at rest (data register 00).\n";

std::string line_steps(bool by_key) {
    std::string out;
    for (const std::string& step : STEP_LINES) out += step + (by_key ? KEY : "") + RETURN_HIGH;
    return out;
}

const Lines PORT_OPENED = {"open /dev/parport0 O_RDWR O_CLOEXEC",
                           "flock /dev/parport0 LOCK_EX LOCK_NB", "PPCLAIM",
                           "mlockall MCL_CURRENT MCL_FUTURE"};
const Lines PORT_HELD = {"open /dev/parport0 O_RDWR O_CLOEXEC",
                         "flock /dev/parport0 LOCK_EX LOCK_NB",
                         "PPCLAIM",
                         "mlockall MCL_CURRENT MCL_FUTURE",
                         "PPRELEASE",
                         "close /dev/parport0"};

class WiringCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "lptprog-pins-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The kernel's list of ports, empty: the direct road is tried at 0x378.
        std::filesystem::create_directory(path("proc"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const char* name) const { return dir + "/" + name; }

    // The settings that put lptprog-pins on the faked port, with its trace, its call log and
    // the shim's record of the writes in this test's folder.
    Settings port_settings(const Settings& more) const {
        Settings all = {{"LD_PRELOAD", std::string(LINE_SHIM) + " " + FAKE_PARPORT},
                        {"LPT_FAKE_DIR", dir},
                        {"LPT_FAKE_PROC", path("proc")},
                        {"LPTPROG_ACCESS_NS", "0"},
                        {"LPT_FAKE_TRACE", path("trace")},
                        {"LPT_FAKE_LOG", path("log")},
                        {"LPT_SHIM_WRITES", path("writes")}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    run::Result pins(const std::vector<std::string>& options, const Settings& more = {},
                     const std::string& stdin_path = "/dev/null") const {
        Settings all = port_settings(more);
        // The child inherits them; the test itself never loads the libraries.
        for (const auto& [name, value] : all) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> args = {"lptprog-pins"};
        args.insert(args.end(), options.begin(), options.end());
        run::Options run_options;
        run_options.stdin_path = stdin_path;
        run::Result result = run::run(LPTPROG_PINS, args, run_options);
        for (const auto& [name, value] : all) unsetenv(name.c_str());
        return result;
    }

    std::string dir;
};

TEST_F(WiringCheck, DrivesEachLineThenStartsTheDevice) {
    struct Case {
        const char* name;
        bool absent;
        int status;
        std::string out;
    };
    const Case CASES[] = {
        {"device present", false, 0, HEADER + line_steps(false) + START_UP + ANSWERED + AT_REST},
        {"no device", true, 1, HEADER + line_steps(false) + START_UP + NOT_ANSWERED + AT_REST},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Settings absent;
        if (c.absent) absent.push_back({"LPT_SHIM_ABSENT", "1"});
        run::Result r = pins({"--hold", "0"}, absent);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");

        const Lines expected = trace_lines(expected_accesses(c.absent));
        // The line steps as promised, the return line high at each: no device answers yet.
        ASSERT_GT(expected.size(), 13u);
        EXPECT_EQ(Lines(expected.begin(), expected.begin() + 11),
                  (Lines{"W 00", "S 57", "W 01", "S 57", "W 03", "S 57", "W 05", "S 57", "W 11",
                         "S 57", "W 01"}));
        EXPECT_EQ(Lines(expected.end() - 2, expected.end()),
                  (Lines{c.absent ? "S 57" : "S 47", "W 00"}));
        // With no device the shim holds the return line high behind the faked device's back,
        // so only the trace's status values differ from what the check saw.
        if (c.absent) {
            EXPECT_TRUE(without_status_reads(lines_of(path("trace"))) ==
                        without_status_reads(expected));
        } else {
            EXPECT_TRUE(lines_of(path("trace")) == expected);
        }
        EXPECT_EQ(lines_of(path("log")), PORT_HELD);
    }
}

TEST_F(WiringCheck, StepByStepWaitsForAKeyAndStopsAtCtrlC) {
    const std::string stopped = "Stopped; the lines are back at rest (data register 00).\n";
    struct Case {
        const char* name;
        std::string keys;
        int status;
        std::string out;
        Lines writes;
    };
    const Case CASES[] = {
        {"five keys",
         "abcde",
         0,
         STEP_HEADER + line_steps(true) + START_UP + ANSWERED + AT_REST,
         {}},
        {"Ctrl-C at the third step",
         "ab\x03",
         1,
         STEP_HEADER + STEP_LINES[0] + KEY + RETURN_HIGH + STEP_LINES[1] + KEY + RETURN_HIGH +
             STEP_LINES[2] + KEY + stopped,
         {"W 00", "W 01", "W 03", "W 00"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("keys"), std::ios::binary) << c.keys;
        run::Result r = pins({"--step"}, {}, path("keys"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        if (c.writes.empty()) {
            EXPECT_TRUE(lines_of(path("trace")) == trace_lines(expected_accesses(false)));
        } else {
            EXPECT_EQ(lines_of(path("writes")), c.writes);
        }
        EXPECT_EQ(lines_of(path("log")), PORT_HELD);
    }
}

// A signal that ends it mid-step: the lines go to rest from the handler, and the port is let go
// with the descriptor.
TEST_F(WiringCheck, CtrlCPutsTheLinesToRest) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string keys;   // fed before the signal
        std::string shown;  // the output up to the signal
        Lines writes;
    };
    const Case CASES[] = {
        {"while a key is awaited",
         {"--step"},
         "a",
         STEP_HEADER + STEP_LINES[0] + KEY + RETURN_HIGH + STEP_LINES[1] + KEY,
         {"W 00", "W 01", "W 00"}},
        {"while a step is held",
         {"--hold", "600"},
         "",
         "lptprog-pins: wiring check of the adapter on the first parallel port\n"
         "Each step holds for 600 s; measure against ground, pins 18 to 25.\n" +
             STEP_LINES[0],
         {"W 00", "W 00"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const Settings settings = port_settings({});
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd = 3; fd < 64; ++fd) close(fd);
            setenv("LC_ALL", "C", 1);
            for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
            std::vector<std::string> args = {"lptprog-pins"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(LPTPROG_PINS, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        // Waits, without a clock, until the check has shown what comes before the signal.
        std::string shown;
        char buffer[4096];
        while (shown.size() < c.shown.size()) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(got));
        }
        kill(pid, SIGINT);
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(got));
        close(out[0]);
        close(in[1]);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lines_of(path("writes")), c.writes);
        // Released by the kernel with the descriptor, as a process that ends from a handler is.
        EXPECT_EQ(lines_of(path("log")), PORT_OPENED);
    }
}

TEST_F(WiringCheck, APortThatCannotBeHadIsReported) {
    const std::string ioperm = "; ioperm 0x378: Function not implemented\n";

    run::Result r = pins({"--hold", "0"}, {{"LPT_FAKE_OPEN_ERRNO", std::to_string(ENOENT)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HEADER + "lptprog: /dev/parport0: No such file or directory (modprobe ppdev)" +
                         ioperm);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(contents(path("trace")), "");
    EXPECT_EQ(contents(path("writes")), "");
}

TEST_F(WiringCheck, AWrongCommandLineGivesTheUsageAndTouchesNoPort) {
    const std::string usage =
        "usage: lptprog-pins [--hold SECONDS] [--step]\n"
        "  --hold SECONDS  how long each line stays driven (default 2; decimals allowed)\n"
        "  --step          wait for a key after each step instead\n";
    const std::vector<std::vector<std::string>> CASES = {
        {"--hold"},        {"--hold", "x"},    {"--hold", "-1"},
        {"--hold", "601"}, {"--hold", "1.5s"}, {"-r"},
    };
    for (const auto& options : CASES) {
        SCOPED_TRACE(options.back());
        run::Result r = pins(options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(contents(path("log")), "");
    }
}

}  // namespace
