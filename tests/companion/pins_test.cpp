// lptprog-pins on the faked parallel port (tests/hw/fake_parport.cpp, loaded with LD_PRELOAD
// behind line_shim.cpp): the whole access sequence it makes, compared with the line steps
// that it promises followed by the tool's own device start-up on the simulated device; its
// report with the device present and absent, and on GPIO lines; a port that cannot be had, in
// its own name; what is wrong with a wrong command line; and the lines put to rest when it is
// stopped by any of the signals that end it, on a terminal too; and all of it on an FTDI chip
// (tests/hw/fake_ftdi.cpp), where the lines go to rest outside the signal handler.
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "device/device.h"
#include "platform/platform.h"
#include "sim/front_end.h"
#include "sim/sim.h"
#include "tests/support/folder.h"
#include "tests/support/port_log.h"
#include "tests/support/run.h"
#include "wire/wire.h"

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
// line once more, the set-up and the identifier where the device answered, and rest.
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
    if (error_code == 0) {
        device_setup();
        device_read_id();
    }
    port_write_data(LINES_AT_REST);
    sim::the_port.record(nullptr);
    return log;
}

// The accesses that the report's timing counts: from the start-up's first write to the
// identifier, all but the line steps before it and the rest after it.
std::uint64_t timed_accesses(const port_log::Log& log) {
    std::uint64_t accesses = 0;
    for (const sim::Access& a : log) accesses += a.kind != 'I';
    return accesses - 2 * std::size(LINE_STEPS) - 1;
}

// The report's timing line, which holds the times of this run, checked for its form, its count
// and its floor, and put in the output as TIMED.
const std::string TIMED = "Access timing from the start-up on: (checked apart)\n";
std::string with_timing_checked(const std::string& out, std::uint64_t accesses,
                                std::uint64_t floor_ns = 0) {
    const std::string start = "Access timing from the start-up on: ";
    const std::size_t at = out.find(start);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no timing in " << out;
        return out;
    }
    const std::size_t end = out.find('\n', at) + 1;
    const std::string line = out.substr(at, end - at);
    const std::string time = R"(([0-9.]+) (ns|us|ms|s))";
    const std::regex form(start + R"((\d+) accesses in )" + time + ", " + time +
                          " each on average, the shortest " + time + " and the longest " + time +
                          (floor_ns == 0
                               ? std::string(R"( \(no floor\)\.)")
                               : R"( \(the floor )" + std::to_string(floor_ns) + R"( ns\)\.)") +
                          "\n");
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
        ADD_FAILURE() << "the timing line is " << line;
    } else {
        EXPECT_EQ(m[1], std::to_string(accesses)) << line;
        // The shortest time between two accesses keeps the floor.
        const double scale = m[9] == "ns" ? 1 : m[9] == "us" ? 1e3 : m[9] == "ms" ? 1e6 : 1e9;
        EXPECT_GE(std::stod(m[8]) * scale, static_cast<double>(floor_ns)) << line;
    }
    return out.substr(0, at) + TIMED + out.substr(end);
}

const std::string HEADER =
    "lptprog-pins: wiring check of the adapter on /dev/parport0\n"
    "Each step holds for 0 s; measure against ground, pins 18 to 25.\n";
const std::string STEP_HEADER =
    "lptprog-pins: wiring check of the adapter on /dev/parport0\n"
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
// What follows a start-up that the device answered: its identifier and the polls of its waits.
const std::string IDENTIFIED =
    "The device answered its set-up; its identifier is a53c (read only: nothing is erased or "
    "written).\n"
    "Ready waits: start-up 8 polls and 8 polls; set-up 8 polls and 8 polls (at most 100000 "
    "each).\n";
const std::string ANSWERED =
    "  return line, pin 13 (status bit 4): low, as on a working adapter (the device ready)\n"
    "The device answered ready after its start-up: the adapter and the device work.\n" +
    IDENTIFIED + TIMED;
const std::string NOT_ANSWERED =
    "  return line, pin 13 (status bit 4): high, where a working adapter shows low (the device "
    "ready)\n"
    "The device did not answer ready after its start-up; in a working adapter it does.\n"
    "With no device, or an unpowered one, the return line stays high through the pull-up: "
    "check that the device sits in the adapter, then the wires of pins 2, 3, 4, 6 and 13.\n"
    "Ready waits: start-up 100000 polls without ready (at most 100000 each).\n" +
    TIMED;
const std::string AT_REST = "The lines are back at rest (data register 00).\n";

std::string line_steps(bool by_key) {
    std::string out;
    for (const std::string& step : STEP_LINES) out += step + (by_key ? KEY : "") + RETURN_HIGH;
    return out;
}

// The same check on GPIO lines: the chip's line offsets stand where the pins stood.
const std::string GPIO_PORT = "/dev/gpiochip0:17,27,22,23,24";
const std::string GPIO_HEADER =
    "lptprog-pins: wiring check of the adapter on /dev/gpiochip0\n"
    "Each step holds for 0 s; measure against the board's ground.\n";
const std::string GPIO_STEPS =
    "Step 1 of 6: rest: enable (line 17), clock (line 27), reset (line 22) and data (line 23) "
    "low; data register 00\n"
    "  return line, line 24: high, as on a working adapter (the pull-up)\n"
    "Step 2 of 6: enable, line 17, high; data register 01\n"
    "  return line, line 24: high, as on a working adapter (the pull-up)\n"
    "Step 3 of 6: clock, line 27, high with enable; data register 03\n"
    "  return line, line 24: high, as on a working adapter (the pull-up)\n"
    "Step 4 of 6: reset, line 22, high with enable; data register 05\n"
    "  return line, line 24: high, as on a working adapter (the pull-up)\n"
    "Step 5 of 6: data, line 23, high with enable; data register 11\n"
    "  return line, line 24: high, as on a working adapter (the pull-up)\n"
    "Step 6 of 6: the device start-up: the reset pulse on line 22, then the start-up "
    "commands\n"
    "  return line, line 24: low, as on a working adapter (the device ready)\n"
    "The device answered ready after its start-up: the adapter and the device work.\n" +
    IDENTIFIED + TIMED;
const std::string GPIO_REQUEST =
    "GPIO_V2_GET_LINE_IOCTL lptprog-pins 17,27,22,23,24: out 0, out 0, out 0, out 0, in";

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
        // The kernel's list of ports, empty: direct I/O is tried at 0x378.
        folder.make("proc");
    }

    std::string path(const char* name) const { return folder.at(name); }

    // The settings that put lptprog-pins on the faked port, with its trace, its call log and
    // the shim's record of the writes in this test's folder; for the child's environment only,
    // so that the test itself never loads the libraries.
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
        std::vector<std::string> args = {"lptprog-pins"};
        args.insert(args.end(), options.begin(), options.end());
        run::Options run_options;
        run_options.stdin_path = stdin_path;
        run_options.environment = port_settings(more);
        return run::run_on_fake(LPTPROG_PINS, args, run_options);
    }

    folder::Folder folder{"lptprog-pins"};
    const std::string dir = folder.path();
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
        const port_log::Log accesses = expected_accesses(c.absent);
        EXPECT_EQ(with_timing_checked(r.out, timed_accesses(accesses)), c.out);
        EXPECT_EQ(r.err, "");

        const Lines expected = trace_lines(accesses);
        // The line steps as promised, the return line high at each: no device answers yet.
        ASSERT_GT(expected.size(), 13u);
        EXPECT_EQ(Lines(expected.begin(), expected.begin() + 11),
                  (Lines{"W 00", "S 57", "W 01", "S 57", "W 03", "S 57", "W 05", "S 57", "W 11",
                         "S 57", "W 01"}));
        // At rest at the end: with no device right after the return line read high once more,
        // with one after the identifier's last bit.
        EXPECT_EQ(Lines(expected.end() - 2, expected.end()),
                  (Lines{c.absent ? "S 57" : "W 11", "W 00"}));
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

// After the start-up the check reads what the tool reads before every command, and no more:
// the set-up and the identifier, nothing erased or written; it reports the polls of each ready
// wait and the timing of the accesses, and ends with 0 only when the set-up answered too.
TEST_F(WiringCheck, ReportsTheIdentifierThePollsOfEachWaitAndTheTiming) {
    const std::string answered =
        "  return line, pin 13 (status bit 4): low, as on a working adapter (the device "
        "ready)\n"
        "The device answered ready after its start-up: the adapter and the device work.\n";
    struct Case {
        const char* name;
        Settings settings;
        std::string report;  // after the line steps and the start-up's line
        int status;
        std::uint64_t floor_ns;
        std::vector<std::string> device;  // the simulator's options for the same device
    };
    const Case CASES[] = {
        {"a device of its own identifier, busy for 3 pulses",
         {{"LPT_FAKE_SIM_OPTIONS", "--busy 3 --id 1234"}},
         answered +
             "The device answered its set-up; its identifier is 1234 (read only: nothing is "
             "erased or written).\n"
             "Ready waits: start-up 3 polls and 3 polls; set-up 3 polls and 3 polls (at most "
             "100000 each).\n",
         0,
         0,
         {"--busy", "3", "--id", "1234"}},
        {"a floor of 2 us", {{"LPTPROG_ACCESS_NS", "2000"}}, answered + IDENTIFIED, 0, 2000, {}},
        // The third busy period is the set-up's first.
        {"a set-up that never ends",
         {{"LPT_FAKE_SIM_OPTIONS", "--hang-at 3"}},
         answered +
             "The device did not answer ready after its set-up, though it did after its "
             "start-up; its identifier is not read.\n"
             "Ready waits: start-up 8 polls and 8 polls; set-up 100000 polls without ready (at "
             "most 100000 each).\n",
         1,
         0,
         {"--hang-at", "3"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const run::Result r = pins({"--hold", "0"}, c.settings);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // The simulator's device with the same settings, driven as the check drives it.
        sim::the_port.reset();
        std::vector<std::string> words = {"lptprog-sim"};
        words.insert(words.end(), c.device.begin(), c.device.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        sim::Options o;
        std::string error;
        ASSERT_TRUE(sim::parse_options(static_cast<int>(argv.size()), argv.data(), &o, &error));
        port_log::Log log;
        {
            sim::DeviceModel& model = sim::the_port.model();
            model.set_busy_pulses(o.busy);
            model.set_identifier(o.id);
            model.set_hang_at(o.hang_at);
            sim::the_port.record(&log);
            error_code = 0;
            for (std::uint8_t value : LINE_STEPS) {
                port_write_data(value);
                port_read_status();
            }
            port_write_data(LINES_IN_USE);
            device_init();
            port_read_status();
            device_setup();
            if (error_code == 0) device_read_id();
            port_write_data(LINES_AT_REST);
            sim::the_port.record(nullptr);
        }
        EXPECT_EQ(with_timing_checked(r.out, timed_accesses(log), c.floor_ns),
                  HEADER + line_steps(false) + START_UP + c.report + TIMED + AT_REST);
        EXPECT_TRUE(lines_of(path("trace")) == trace_lines(log));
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
        EXPECT_EQ(c.writes.empty()
                      ? with_timing_checked(r.out, timed_accesses(expected_accesses(false)))
                      : r.out,
                  c.out);
        EXPECT_EQ(r.err, "");
        if (c.writes.empty()) {
            EXPECT_TRUE(lines_of(path("trace")) == trace_lines(expected_accesses(false)));
        } else {
            EXPECT_EQ(lines_of(path("writes")), c.writes);
        }
        EXPECT_EQ(lines_of(path("log")), PORT_HELD);
    }
}

// How a run ended, in the words of a failure message: "status 1", or "signal 15".
std::string ending(int status) {
    if (status > 128) return "signal " + std::to_string(status - 128);
    return "status " + std::to_string(status);
}

// Ctrl-C ends the check with status 1; the others with the signal's own end.
struct EndSignal {
    int sig;
    const char* name;
    std::string end;
};
const EndSignal END_SIGNALS[] = {
    {SIGINT, "SIGINT", "status 1"},
    {SIGTERM, "SIGTERM", "signal " + std::to_string(SIGTERM)},
    {SIGHUP, "SIGHUP", "signal " + std::to_string(SIGHUP)},
    {SIGQUIT, "SIGQUIT", "signal " + std::to_string(SIGQUIT)},
};

// The child's side of a signalled run: the settings, and no core file from SIGQUIT.
run::Options signalled(const Settings& settings, run::Input input) {
    run::Options options;
    options.input = input;
    options.environment = settings;
    options.before_exec = [] {
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    };
    return options;
}
std::vector<std::string> pins_args(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"lptprog-pins"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// A signal that ends it mid-step: the lines go to rest from the handler, and the port is let go
// with the descriptor.
TEST_F(WiringCheck, EachEndSignalPutsTheLinesToRest) {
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
         "lptprog-pins: wiring check of the adapter on /dev/parport0\n"
         "Each step holds for 600 s; measure against ground, pins 18 to 25.\n" +
             STEP_LINES[0],
         {"W 00", "W 00"}},
    };
    for (const EndSignal& end : END_SIGNALS) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(end.name) + " " + c.name);
            run::Child child(LPTPROG_PINS, pins_args(c.options),
                             signalled(port_settings({}), run::Input::PIPE));
            child.write_input(c.keys);
            // Waits, without a clock, until the check has shown what comes before the signal.
            EXPECT_TRUE(child.read_until(c.shown));
            child.signal(end.sig);
            const run::Result r = child.finish();
            const std::string& shown = r.out;
            EXPECT_EQ(ending(r.status), end.end);
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(lines_of(path("writes")), c.writes);
            // Released by the kernel with the descriptor, as a process that ends from a
            // handler is.
            EXPECT_EQ(lines_of(path("log")), PORT_OPENED);
        }
    }
}

// On a terminal the console's key wait takes the end signals for itself, to put the terminal
// back; the check's own handler must still come first and put the lines to rest.
TEST_F(WiringCheck, AnEndSignalInTheKeyWaitOnATerminalRestsTheLinesAndTheTerminal) {
    for (const EndSignal& end : END_SIGNALS) {
        SCOPED_TRACE(end.name);
        run::Options options = signalled(port_settings({}), run::Input::TERMINAL);
        options.output_to_terminal = true;
        run::Child child(LPTPROG_PINS, pins_args({"--step"}), options);
        const termios before = child.terminal_settings_at_start();
        EXPECT_TRUE(child.read_until("Ctrl-C stops"));
        // The key mode is on once the wait has begun: its echo is off.
        EXPECT_TRUE(child.wait_for_key_mode());
        termios waiting = child.terminal_settings();
        for (int tries = 0; tries < 100000 && (waiting.c_lflag & ECHO) != 0; ++tries) {
            sched_yield();
            waiting = child.terminal_settings();
        }
        EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO | ISIG), 0u);
        child.signal(end.sig);
        const run::Result r = child.finish();
        EXPECT_EQ(ending(r.status), end.end);
        const termios after = child.terminal_settings();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(lines_of(path("writes")), (Lines{"W 00", "W 00"}));
    }
}

TEST_F(WiringCheck, APortThatCannotBeHadIsReportedInItsOwnName) {
    struct Case {
        const char* name;
        Settings settings;
        std::string err;
    };
    const Case CASES[] = {
        {"no ppdev",
         {{"LPT_FAKE_OPEN_ERRNO", std::to_string(ENOENT)}},
         "lptprog-pins: /dev/parport0: No such file or directory (modprobe ppdev); ioperm 0x378: "
         "Function not implemented (this kernel or container gives no port access; use ppdev)\n"},
        {"a port that is no port",
         {{"LPTPROG_PORT", "parport1"}},
         "lptprog-pins: LPTPROG_PORT=parport1: not a port; it takes /dev/parportN or another "
         "ppdev node, 0xBASE (direct I/O at 0x0001 to 0xFFFD), /dev/gpiochipN:E,C,R,D,S (the "
         "line offsets of enable, clock, reset, data and the return line), or "
         "ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its bits 0 to "
         "7)\n"},
        {"a floor that is no floor",
         {{"LPTPROG_ACCESS_NS", "fast"}},
         "lptprog-pins: LPTPROG_ACCESS_NS=fast: not a floor; it takes nanoseconds from 0 to "
         "1000000 (0 turns pacing off)\n"},
        {"a GPIO line that another holds",
         {{"LPTPROG_PORT", GPIO_PORT}, {"LPT_FAKE_GPIO_BUSY", "24"}},
         "lptprog-pins: /dev/gpiochip0: lines 17,27,22,23,24: Device or resource busy (a line is "
         "in use)\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result r = pins({"--hold", "0"}, c.settings);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(contents(path("trace")), "");
        EXPECT_EQ(contents(path("writes")), "");
    }
}

// A full device for standard output, made in the test's folder: the check still runs to its
// end, puts the lines to rest, and says so in its own name.
TEST_F(WiringCheck, OutputThatCannotBeWrittenIsSaidInItsOwnName) {
    const std::string full = path("full");
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    run::Options options;
    options.stdout_path = full;
    options.environment = port_settings({});
    run::Result r = run::run_on_fake(LPTPROG_PINS, {"lptprog-pins", "--hold", "0"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lptprog-pins: standard output: No space left on device\n");
    EXPECT_TRUE(lines_of(path("trace")) == trace_lines(expected_accesses(false)));
}

const std::string PINS_USAGE =
    "usage: lptprog-pins [--hold SECONDS] [--step]\n"
    "       lptprog-pins --help | --version\n"
    "  --hold SECONDS  how long each line stays driven (default 2; decimals allowed)\n"
    "  --step          wait for a key after each step instead\n";

TEST_F(WiringCheck, AWrongCommandLineSaysWhatIsWrongAndTouchesNoPort) {
    const std::string& usage = PINS_USAGE;
    const std::string not_seconds = ": not a number of seconds (decimal, such as 2 or 0.5)\n";
    struct Case {
        std::vector<std::string> options;
        std::string problem;
    };
    const Case CASES[] = {
        {{"--hold"}, "lptprog-pins: --hold: a number of seconds is missing\n"},
        {{"--hold", "x"}, "lptprog-pins: --hold x" + not_seconds},
        {{"--hold", "-1"}, "lptprog-pins: --hold -1" + not_seconds},
        {{"--hold", ""}, "lptprog-pins: --hold " + not_seconds},
        {{"--hold", "1.5s"}, "lptprog-pins: --hold 1.5s" + not_seconds},
        {{"--hold", "601"}, "lptprog-pins: --hold 601: too long: at most 600 seconds\n"},
        {{"--hold", "600.001"}, "lptprog-pins: --hold 600.001: too long: at most 600 seconds\n"},
        {{"--hold", "99999999999"},
         "lptprog-pins: --hold 99999999999: too long: at most 600 seconds\n"},
        {{"--hold", "0.0001"}, "lptprog-pins: --hold 0.0001: more than three decimals\n"},
        {{"-r"},
         "lptprog-pins: unknown option -r: not one of --hold, --step, --help and --version\n"},
        {{"--Help"},
         "lptprog-pins: unknown option --Help: not one of --hold, --step, --help and "
         "--version\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.problem);
        run::Result r = pins(c.options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.problem + usage);
        EXPECT_EQ(contents(path("log")), "");
    }
}

// Asked for, the usage is the answer: on standard output, status 0, and no port is touched.
TEST_F(WiringCheck, HelpAndVersionGoToStandardOutputAndTouchNoPort) {
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case CASES[] = {
        {{"--help"}, PINS_USAGE},
        {{"-h"}, PINS_USAGE},
        {{"--hold", "1", "--help"}, PINS_USAGE},
        {{"--version"}, "lptprog-pins " LPT_VERSION "\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.options.back());
        run::Result r = pins(c.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(path("log")), "");
    }
}

TEST_F(WiringCheck, RunsOnGpioLines) {
    struct Case {
        const char* name;
        Settings settings;
        std::string pull_up;  // what the check says of the return line's pull-up
        Lines requests;
    };
    const Case CASES[] = {
        {"with the chip's pull-up",
         {},
         "The return line, line 24, is an input with the chip's pull-up.\n",
         {GPIO_REQUEST + " pull-up"}},
        {"on a chip that refuses one",
         {{"LPT_FAKE_GPIO_NO_BIAS", std::to_string(EINVAL)}},
         "The chip refused a pull-up on the return line, line 24: it is a plain input, and the "
         "adapter's pull-up must hold it high.\n",
         {GPIO_REQUEST + " pull-up (no bias on this chip): EINVAL", GPIO_REQUEST}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Settings settings = {{"LPTPROG_PORT", GPIO_PORT}};
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        run::Result r = pins({"--hold", "0"}, settings);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(with_timing_checked(r.out, timed_accesses(expected_accesses(false))),
                  GPIO_HEADER + c.pull_up + GPIO_STEPS + AT_REST);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(lines_of(path("trace")) == trace_lines(expected_accesses(false)));
        Lines log = {"open /dev/gpiochip0 O_RDWR O_CLOEXEC", "flock /dev/gpiochip0 LOCK_EX LOCK_NB",
                     "GPIO_GET_CHIPINFO_IOCTL"};
        log.insert(log.end(), c.requests.begin(), c.requests.end());
        log.insert(log.end(), {"mlockall MCL_CURRENT MCL_FUTURE", "close lines 17,27,22,23,24",
                               "close /dev/gpiochip0"});
        EXPECT_EQ(lines_of(path("log")), log);
    }
}

#ifdef FAKE_FTDI

// On an FTDI chip each access is one byte on the chip's bits: a write its value, a read the
// value already on the lines.
Lines wire_lines(const Lines& trace) {
    Lines wire;
    std::string on_the_lines = "W 00";
    for (const std::string& line : trace) {
        if (line.empty() || line[0] == 'I') continue;
        if (line[0] == 'W') on_the_lines = line;
        wire.push_back(on_the_lines);
    }
    return wire;
}

// The values in the order the lines took them, each once.
Lines line_values(const Lines& wire) {
    Lines values;
    for (const std::string& line : wire) {
        if (values.empty() || values.back() != line) values.push_back(line);
    }
    return values;
}

Settings ftdi_settings(const std::string& dir) {
    return {{"LD_PRELOAD", FAKE_FTDI},
            {"LPT_FAKE_FTDI_CHIPS", "232h:FT1"},
            {"LPT_FAKE_DIR", dir},
            {"LPTPROG_PORT", "ftdi:"},
            {"LPT_FAKE_TRACE", dir + "/trace"},
            {"LPT_FAKE_LOG", dir + "/log"}};
}

TEST_F(WiringCheck, RunsOnAnFtdiChip) {
    run::Options options;
    options.environment = ftdi_settings(dir);
    run::Result r = run::run_on_fake(LPTPROG_PINS, {"lptprog-pins", "--hold", "0"}, options);
    const std::string returned =
        "  return line, ADBUS3: high, as on a working adapter (the pull-up)\n";
    EXPECT_EQ(r.status, 0);
    // The chip clocks each access at the default floor.
    EXPECT_EQ(with_timing_checked(r.out, timed_accesses(expected_accesses(false)), 1000),
              "lptprog-pins: wiring check of the adapter on FT232H FT1\n"
              "Each step holds for 0 s; measure against the board's GND.\n"
              "Step 1 of 6: rest: enable (ADBUS0), clock (ADBUS1), reset (ADBUS2) and data "
              "(ADBUS4) low; data register 00\n" +
                  returned + "Step 2 of 6: enable, ADBUS0, high; data register 01\n" + returned +
                  "Step 3 of 6: clock, ADBUS1, high with enable; data register 03\n" + returned +
                  "Step 4 of 6: reset, ADBUS2, high with enable; data register 05\n" + returned +
                  "Step 5 of 6: data, ADBUS4, high with enable; data register 11\n" + returned +
                  "Step 6 of 6: the device start-up: the reset pulse on ADBUS2, then the start-up "
                  "commands\n"
                  "  return line, ADBUS3: low, as on a working adapter (the device ready)\n"
                  "The device answered ready after its start-up: the adapter and the device "
                  "work.\n" +
                  IDENTIFIED + TIMED + AT_REST);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(lines_of(path("trace")) == wire_lines(trace_lines(expected_accesses(false))));
}

// No libusb call may come from a handler: it leaves a flag, and the check puts the lines to
// rest and ends from the key wait or the hold.
TEST_F(WiringCheck, EachEndSignalPutsAnFtdiChipsLinesToRest) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string keys;
        std::string shown;
        Lines values;  // the lines' values in turn
    };
    const Case CASES[] = {
        {"while a key is awaited",
         {"--step"},
         "a",
         "Step 2 of 6: enable, ADBUS0, high; data register 01\n" + KEY,
         {"W 00", "W 01", "W 00"}},
        {"while a step is held",
         {"--hold", "600"},
         "",
         "Step 1 of 6: rest: enable (ADBUS0), clock (ADBUS1), reset (ADBUS2) and data "
         "(ADBUS4) low; data register 00\n",
         {"W 00"}},
    };
    for (const EndSignal& end : END_SIGNALS) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(end.name) + " " + c.name);
            std::filesystem::remove(path("trace"));
            run::Child child(LPTPROG_PINS, pins_args(c.options),
                             signalled(ftdi_settings(dir), run::Input::PIPE));
            child.write_input(c.keys);
            EXPECT_TRUE(child.read_until(c.shown));
            child.signal(end.sig);
            const run::Result r = child.finish();
            EXPECT_EQ(ending(r.status), end.end);
            EXPECT_EQ(line_values(lines_of(path("trace"))), c.values);
        }
    }
}

#endif

}  // namespace
