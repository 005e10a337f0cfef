// The real build/lptprog on faked ports (fake_parport.cpp, loaded with LD_PRELOAD): ppdev nodes
// and GPIO chip lines chosen with LPTPROG_PORT give the same output, the same access sequence
// and the same end image as lptprog-sim on the same device; each way of not getting the port,
// of naming it wrongly and of losing it mid-run; two runs at once; and the usage roads, which
// must not touch the port at all. Every run here has LPTPROG_ACCESS_NS=0 unless the row is
// about the floor, so that a full run through the fake stays fast.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/small_fs.h"
#include "tests/support/texts.h"

namespace {

using namespace images;
using namespace hw_support;

// Accesses are numbered from this test alone, here and in `find_access`. An interrupt line starts
// with `I` and takes no number, and neither does an empty line. Both readers must agree on this,
// since the number that `find_access` gives is used again as `up_to`.
bool is_access(const std::string& line) {
    return !line.empty() && line[0] != 'I';
}

// Compares a trace with the simulator's, read side by side: every line of it, or (up_to) only
// the lines before its access number up_to, or every line but the interrupt lines. "" when they
// agree, else where they part with the lines around it.
struct Expected {
    // The simulator's trace, the side that the two settings below filter. The actual trace is read
    // whole.
    std::string path;
    // An access number, from 1. The access with this number is itself not expected any more, so a
    // run that fails at access 3 is held against accesses 1 and 2. 0 never matches a number and so
    // sets no limit.
    std::uint64_t up_to = 0;
    // Drops the `I` lines from the simulator's side only. An interrupt line in the actual trace
    // still counts as a difference, so this setting asserts that the run had no interrupt lines at
    // all.
    bool without_interrupts = false;
};
// Walks both files one line at a time and stops at the first pair that differs, so memory stays
// small however long the traces are. The result goes straight into an `EXPECT_EQ` with "", which
// prints the report when the test fails.
std::string trace_difference(const std::string& actual_path, const Expected& expected) {
    // Whole traces that agree byte for byte need no walk through their lines.
    if (expected.up_to == 0 && !expected.without_interrupts &&
        same_bytes(actual_path, expected.path))
        return "";
    std::ifstream actual(actual_path), wanted(expected.path);
    std::vector<std::string> recent;
    // `access` counts accesses on the simulator's side, for `up_to`. `line_number` counts compared
    // pairs, so with interrupt lines left out it is the line in the actual trace, not in the
    // simulator's.
    std::uint64_t access = 0, line_number = 0;
    // Stays set once the expected side is over. Without it a call after `up_to` was reached would
    // read on and hand out accesses that the failed run must not have made.
    bool wanted_ended = false;
    // The next line that the simulator's trace expects; false at its end (or at up_to).
    auto next_wanted = [&](std::string* line) {
        // Loops only to step over interrupt lines that are not wanted; every other line leaves the
        // loop by the return or the break.
        while (!wanted_ended && std::getline(wanted, *line)) {
            if (!is_access(*line)) {
                if (expected.without_interrupts) continue;
                return true;
            }
            // The count goes up before the comparison. With `up_to` 3 the first two accesses are
            // returned and the third ends the trace; with 0 the comparison is never equal, because
            // the count is already 1 at the first access. Interrupt lines that stand before the
            // access `up_to` are still expected.
            if (++access != expected.up_to) return true;
            break;
        }
        wanted_ended = true;
        return false;
    };
    for (;;) {
        std::string a, e;
        // Both sides are read before either is judged, so a trace that is too short and one that
        // is too long are both found, the one that ran out being shown as "(end)".
        bool have_a = static_cast<bool>(std::getline(actual, a));
        bool have_e = next_wanted(&e);
        // The only way to agree: both sides end at the same step. For a run that failed, this also
        // proves that the driver made no access after the failing one.
        if (!have_a && !have_e) return "";
        ++line_number;
        if (!have_a || !have_e || a != e) {
            std::string report = "traces part at line " + std::to_string(line_number) + "\n";
            for (const std::string& r : recent) report += "  both:     " + r + "\n";
            report += "  actual:   " + (have_a ? a : "(end)") + "\n";
            report += "  expected: " + (have_e ? e : "(end)") + "\n";
            return report;
        }
        // Only lines that were equal get here, so the report can call them "both". The four newest
        // are kept, which gives the place in the trace without printing all of it.
        recent.push_back(a);
        if (recent.size() > 4) recent.erase(recent.begin());
    }
}

// The access that a predicate picks in a trace, with its number (from 1) and its line.
struct Point {
    // 0 means that no access was picked, which callers must check before they use the number.
    std::uint64_t access = 0;
    // The trace line of the access, such as `W 05`. `failed_call` turns it into the call that a
    // driver makes for it.
    std::string line;
};
// Returns the first access for which `pick` is true. `pick` sees accesses only, together with the
// number of `I 0` lines before them, so a case can say "the first access of window 4" without
// knowing its number.
Point find_access(const std::string& path,
                  const std::function<bool(const std::string& line, int windows)>& pick) {
    std::ifstream in(path);
    Point point;
    int windows = 0;  // `I 0` lines seen so far
    for (std::string line; std::getline(in, line);) {
        // Counted before interrupt lines are skipped, or the count would stay 0. An access in the
        // first window sees 1. The count does not go down when a window closes, so accesses
        // between two windows see the number of the one before.
        if (line == "I 0") ++windows;
        if (!is_access(line)) continue;
        ++point.access;
        if (pick(line, windows)) {
            point.line = line;
            return point;
        }
    }
    // A fresh `Point`, not `point`: by now `point.access` holds the number of accesses in the
    // whole trace and would pass for a find.
    return {};
}

// ---- the drivers as the faked ports note them -----------------------------------------------

const Lines LOCKED = {"mlockall MCL_CURRENT MCL_FUTURE"};

// All that a test must know about one way to reach the port, so that one row or one loop can check
// ppdev and GPIO lines alike. The strings are compared exactly with the tool's messages and the
// fake's log, so a new wording in either must be followed here.
struct Driver {
    const char* name;
    Settings settings;  // LPTPROG_PORT
    std::string port;   // as the tool's lines name it
    // Without the `mlockall` line, which comes after the port is opened and depends on the case. A
    // whole log is therefore `opened`, then `LOCKED` or its refused form, then `closed`.
    Lines opened;       // the calls before the first access
    Lines closed;       // the calls after the last
    // The call that the faked port notes for the access of a trace line that fails.
    std::function<std::string(const std::string& trace_line)> failed_call;
    // Expected even when the access before it failed: the driver still tries once to put all lines
    // low, and the fake fails that try with the same error.
    std::string rest_call;  // the last try to put the lines to rest
    // The words between the port's name and "failed:" in the error line, one each for a `W`, a `D`
    // and an `S` access. The cases choose among the three by a pointer to member.
    const char* failed_write;
    const char* failed_delay;
    const char* failed_status;
};

// Kept apart from `PPCLAIM` because the lock comes first: a run whose claim fails has already
// opened and locked the node, and the rows for that append `PPCLAIM` with its error to this list.
Lines ppdev_locked(const std::string& node) {
    return {"open " + node + " O_RDWR O_CLOEXEC", "flock " + node + " LOCK_EX LOCK_NB"};
}

// Number 0 leaves `LPTPROG_PORT` unset, so the rows for the first port also prove that it is the
// default. Any other number is named by its node.
Driver ppdev_driver(int number) {
    const std::string node = "/dev/parport" + std::to_string(number);
    Settings settings;
    if (number != 0) settings.push_back({"LPTPROG_PORT", node});
    return {number == 0 ? "the first port" : "another port",
            settings,
            node,
            ppdev_locked(node) + Lines{"PPCLAIM"},
            {"PPRELEASE", "close " + node},
            [](const std::string& line) {
                // `substr(2)` drops the letter and the space, so the line `W 05` becomes the call
                // `PPWDATA 05`. A line that is neither `W` nor `D` is taken for a status read.
                return line[0] == 'W'   ? "PPWDATA " + line.substr(2)
                       : line[0] == 'D' ? std::string("PPRDATA")
                                        : std::string("PPRSTATUS");
            },
            "PPWDATA 00",
            "writing the data register",
            "reading the data register",
            "reading the status register"};
}

// The offsets stand in the order enable, clock, reset, data, return line. Their places in this
// list, not the offsets, are the bits of the masks in the log: the first four are bits 0 to 3 and
// the return line is bit 4.
const std::string GPIO_PORT = "/dev/gpiochip0:17,27,22,23,24";
// Ends before the bias, because a chip may refuse it: the first request has " pull-up" appended,
// and the second one, after a refusal, is exactly this text. Every output is asked for at 0, so
// taking the lines already puts them low.
const std::string GPIO_REQUEST =
    "GPIO_V2_GET_LINE_IOCTL lptprog 17,27,22,23,24: out 0, out 0, out 0, out 0, in";
// Stops before the line request. Rows in which the request is never made, or fails, build their
// log from this list and add what follows.
const Lines GPIO_OPENED = {"open /dev/gpiochip0 O_RDWR O_CLOEXEC",
                           "flock /dev/gpiochip0 LOCK_EX LOCK_NB", "GPIO_GET_CHIPINFO_IOCTL"};

// The four output lines that a data register value drives: bits 0, 1, 2 and 4.
std::string output_lines(const std::string& value) {
    // The trace writes values in hexadecimal without a prefix, hence the base 16; read as decimal,
    // "10" would lose the data line's bit.
    unsigned v = static_cast<unsigned>(std::stoul(value, nullptr, 16));
    char text[8];
    // Bits 0 to 2 keep their place and bit 4 moves to bit 3, the fourth requested line. The value
    // 17 gives 07 | 08 = 0f, and 10 alone gives 08. Bit 3 and bits 5 to 7 drive no line and are
    // dropped.
    std::snprintf(text, sizeof text, "%02x", (v & 0x07) | ((v & 0x10) >> 1));
    return text;
}

// The GPIO counterpart of `ppdev_driver`. It closes two descriptors, the lines first and then the
// chip, where ppdev releases its claim and closes one node.
Driver gpio_driver() {
    return {"GPIO lines",
            {{"LPTPROG_PORT", GPIO_PORT}},
            "/dev/gpiochip0",
            GPIO_OPENED + Lines{GPIO_REQUEST + " pull-up"},
            {"close lines 17,27,22,23,24", "close /dev/gpiochip0"},
            [](const std::string& line) {
                // A write sets all four outputs in one call, whence the fixed mask 0f: `W 10`
                // becomes `SET_VALUES 08 0f`. A delay read looks at the outputs, and a status read
                // only at the return line, whose place 4 gives the mask 10.
                return line[0] == 'W'   ? "SET_VALUES " + output_lines(line.substr(2)) + " 0f"
                       : line[0] == 'D' ? std::string("GET_VALUES outputs 0f")
                                        : std::string("GET_VALUES return 10");
            },
            "SET_VALUES 00 0f",
            "setting the output lines",
            "reading the output lines",
            "reading the return line"};
}

// The forms that a refused LPTPROG_PORT names.
const std::string PORT_FORMS =
    "/dev/parportN or another ppdev node, 0xBASE (direct I/O at 0x0001 to 0xFFFD), "
    "/dev/gpiochipN:E,C,R,D,S (the line offsets of enable, clock, reset, data and the return "
    "line), or ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its "
    "bits 0 to 7)";
// A setuid or setgid run takes fewer forms: no ppdev node other than `/dev/parportN`, and a base
// only when the kernel lists it. Such a run must name this list, not `PORT_FORMS`, when it refuses
// a value.
const std::string SECURE_PORT_FORMS =
    "/dev/parportN, 0xBASE of a port that the kernel lists, /dev/gpiochipN:E,C,R,D,S, or "
    "ftdi:[0403:PID[:SERIAL]/][A|B][:E,C,R,D,S] with PID 6001, 6010 or 6014";

// `shown` is the value as the tool prints it, not as it was set: control bytes are already escaped
// and a long value is already cut to 80 bytes with "..." after it. The row, not this function,
// does that work.
std::string not_a_port(const std::string& shown) {
    return "lptprog: LPTPROG_PORT=" + shown + ": not a port; it takes " + PORT_FORMS + "\n";
}
std::string not_in_a_setuid_run(const std::string& shown) {
    return "lptprog: LPTPROG_PORT=" + shown + ": not taken in a setuid or setgid run; it takes " +
           SECURE_PORT_FORMS + "\n";
}
// The floor's variable is named in the line, since both variables may be set. When both are wrong,
// only the port's line is expected.
std::string not_a_floor(const std::string& shown) {
    return "lptprog: LPTPROG_ACCESS_NS=" + shown +
           ": not a floor; it takes nanoseconds from 0 to 1000000 (0 turns pacing off)\n";
}

// Added to a case's settings to get the rules of a setuid run from the ordinary binary. A binary
// that was really setuid could not be used with these fakes, since the dynamic linker restricts
// `LD_PRELOAD` in such a run.
const Settings SETUID_RUN = {{"LPT_FAKE_SECURE", "1"}};

// The fake's settings take the error as a decimal number, as environment values are strings. The
// log shows the same error by name, so rows carry both forms.
std::string errno_text(int error) {
    return std::to_string(error);
}

// ---- the faked ports' world of one test ---------------------------------------------------

class HardwareBuild : public ::testing::Test {
  protected:
    // The folder starts empty, which stands for a kernel that lists no parallel port. A test that
    // wants one listed calls `kernel_lists`.
    void SetUp() override { folder.make("proc"); }

    std::string path(const char* name) const { return folder.at(name); }
    void put(const char* name, const Image& image) const { folder.put(name, image); }

    // The kernel's list of ports, as /proc/sys/dev/parport shows it: parportN at a base.
    void kernel_lists(int number, unsigned base) const {
        // The base is written in decimal: `kernel_lists(0, 0x278)` makes `parport0/base-addr` with
        // "632", a tab and "0". The folder `proc` must already exist, because only the last folder
        // of the path is created here.
        const std::string port = dir + "/proc/parport" + std::to_string(number);
        std::filesystem::create_directory(port);
        std::ofstream(port + "/base-addr") << base << "\t0\n";
    }

    // lptprog-sim on sim.bin, with its trace in sim.trace.
    run::Result simulator(const Image& device, const std::vector<std::string>& tool,
                          const std::string& locale = "C",
                          const std::vector<std::string>& sim_options = {}) const {
        // The image is both input and output: the device starts as `device`, and after the run
        // `sim.bin` holds what the run left in it. It is written anew on every call, so no run
        // starts from the end state of another.
        put("sim.bin", device);
        std::vector<std::string> args = {"lptprog", "--image", path("sim.bin"), "--trace",
                                         path("sim.trace")};
        // Options for lptprog-sim go before the `--` and those for the tool after it. An option
        // such as `--id` on the wrong side would reach the wrong parser.
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        return run::run(LPTPROG_SIM, args, options);
    }

    // What puts build/lptprog on the faked ports of this test's folder, the device holding
    // hw.bin, with its trace in hw.trace, the calls it made in hw.log and the device's
    // contents at the end in hw.bin again; then the settings of the case, which win.
    Settings fake_settings(const Settings& settings, const char* image = "hw.bin",
                           const char* trace = "hw.trace", const char* log = "hw.log") const {
        // Input and output image are the same file, so tests read the end contents from where they
        // put the device. The three file names are parameters because runs that are alive at the
        // same time must not share files. `ioports` need not exist; a case that wants a list
        // writes it.
        Settings all = {{"LD_PRELOAD", FAKE_PARPORT},         {"LPT_FAKE_DIR", dir},
                        {"LPT_FAKE_PROC", path("proc")},      {"LPT_FAKE_IMAGE", path(image)},
                        {"LPT_FAKE_IMAGE_OUT", path(image)},  {"LPT_FAKE_TRACE", path(trace)},
                        {"LPT_FAKE_LOG", path(log)},          {"LPTPROG_ACCESS_NS", "0"},
                        {"LPT_FAKE_IOPORTS", path("ioports")}};
        // The case's settings come last so that they replace the defaults of the same name. A row
        // with `LPTPROG_ACCESS_NS` of "3000" or "" thus gets rid of the 0 above.
        return all + settings;
    }

    // The counterpart of `simulator` on the fake: same device, same arguments, but results in the
    // `hw.` files. A test compares the two by output, trace and end image. `stdout_path` is given
    // only where the test needs an output that cannot be written.
    run::Result hardware(const Image& device, const std::vector<std::string>& tool,
                         const Settings& settings = {}, const std::string& locale = "C",
                         const std::string& stdout_path = "") const {
        put("hw.bin", device);
        // A run that makes no call need not leave a log, so an old one has to go first, or the
        // calls of the row before would be taken for this row's.
        std::filesystem::remove(path("hw.log"));
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        options.stdout_path = stdout_path;
        // The child's environment only: the test itself never loads the library.
        options.environment = fake_settings(settings);
        return run::run_on_fake(LPTPROG, args, options);
    }

    folder::Folder folder{"lptprog-hw"};
    // Declared after `folder`, since members are initialised in the order of their declaration and
    // this one reads the folder's path.
    const std::string dir = folder.path();
};

// ---- whole runs ---------------------------------------------------------------------------

TEST_F(HardwareBuild, RunsLikeTheSimulator) {
    // The row that uses the link expects the log of the second port unchanged. It must therefore
    // show `/dev/parport1`, not the link's path, as the node opened and locked.
    std::filesystem::create_symlink("/dev/parport1", path("lpt"));
    const Driver first = ppdev_driver(0), second = ppdev_driver(1), gpio = gpio_driver();
    // Both real-time scheduling and memory locking are refused. The run must still succeed, with a
    // trace that has no interrupt lines and a log in which `mlockall` ends with EPERM.
    const Settings refused = {{"LPT_FAKE_SCHED_ERRNO", errno_text(EPERM)},
                              {"LPT_FAKE_MLOCK_ERRNO", errno_text(EPERM)}};
    // What a chip without bias answers a request for a pull-up: each is asked again without.
    auto no_bias = [](int error) { return Settings{{"LPT_FAKE_GPIO_NO_BIAS", errno_text(error)}}; };
    // The log expected when the bias is refused: the request with the pull-up and its error, then
    // the same request without it. Lines and directions are the same in both, and the run goes on.
    auto no_bias_requests = [](const char* error_name) {
        return GPIO_OPENED +
               Lines{GPIO_REQUEST + " pull-up (no bias on this chip): " + error_name, GPIO_REQUEST};
    };
    // The kernel's internal ENOTSUPP, which is a different number from EOPNOTSUPP and has no name
    // in the C library's errno.h. The driver has to treat it like the other two refusals, so it is
    // spelled out here.
    constexpr int KERNEL_ENOTSUPP = 524;
    // Verifying an erased device against the example ends with status 1 and one known line, and
    // changes nothing in the device. Rows that vary only the port, the bias or the floor use it.
    const std::vector<std::string> mismatch = {"-v", example("full.hex")};
    const std::string MISMATCH = texts::differs(example("full.hex"), 0, 0, 0x00, 0xFF);
    // One run of the tool, made on both builds. `after` is stated apart from the simulator's
    // result, so that an error common to both builds still shows.
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Image device;
        Image after;
        Driver driver;
        // Put behind the driver's settings, so a row may replace the driver's `LPTPROG_PORT`, as
        // the rows with the link and with the empty variable do.
        Settings settings;  // beside the driver's
        // For lptprog-sim alone. A row that changes the faked device, such as its identifier, must
        // change the simulator's here in the same way, or the two runs would rightly differ.
        std::vector<std::string> sim_options = {};
        Lines opened = {};     // when not the driver's
        // Changes two expectations: the trace is compared without the simulator's interrupt lines,
        // and the `mlockall` entry carries EPERM.
        bool refused = false;  // real-time scheduling and locking refused
    };
    const Case CASES[] = {
        {"program", {example("full.hex")}, patterned(), full_example(), first, {}},
        {"verify", {"-v", example("full.hex")}, full_example(), full_example(), first, {}},
        {"verify finds a mismatch", mismatch, erased(), erased(), first, {}},
        {"read", {"-r"}, patterned(), patterned(), first, {}},
        {"read another identifier",
         {"-r"},
         erased(),
         erased(),
         first,
         {{"LPT_FAKE_ID", "1234"}},
         {"--id", "1234"}},
        {"program without real-time rights",
         {example("full.hex")},
         patterned(),
         full_example(),
         first,
         refused,
         {},
         {},
         true},
        {"verify on the second port", mismatch, erased(), erased(), second, {}},
        {"a udev link to the second port",
         mismatch,
         erased(),
         erased(),
         second,
         {{"LPTPROG_PORT", path("lpt")}}},
        {"the second port in a setuid run", mismatch, erased(), erased(), second, SETUID_RUN},
        {"program on GPIO lines", {example("full.hex")}, patterned(), full_example(), gpio, {}},
        {"verify on GPIO lines",
         {"-v", example("full.hex")},
         full_example(),
         full_example(),
         gpio,
         {}},
        {"read on GPIO lines", {"-r"}, patterned(), patterned(), gpio, {}},
        {"GPIO lines in a setuid run", mismatch, erased(), erased(), gpio, SETUID_RUN},
        {"a chip without a pull-up",
         mismatch,
         erased(),
         erased(),
         gpio,
         no_bias(EINVAL),
         {},
         no_bias_requests("EINVAL")},
        {"a chip that does not support a pull-up",
         mismatch,
         erased(),
         erased(),
         gpio,
         no_bias(EOPNOTSUPP),
         {},
         no_bias_requests("EOPNOTSUPP")},
        {"a chip whose driver does not support a pull-up",
         mismatch,
         erased(),
         erased(),
         gpio,
         no_bias(KERNEL_ENOTSUPP),
         {},
         no_bias_requests("ENOTSUPP")},
        // Empty is unset: the first port.
        {"an empty port variable", mismatch, erased(), erased(), first, {{"LPTPROG_PORT", ""}}},
        // The floor only stretches the accesses: their number and order stay.
        {"the default floor", mismatch, erased(), erased(), first, {{"LPTPROG_ACCESS_NS", ""}}},
        {"the default floor on GPIO lines",
         mismatch,
         erased(),
         erased(),
         gpio,
         {{"LPTPROG_ACCESS_NS", ""}}},
        {"a floor of 3 microseconds",
         mismatch,
         erased(),
         erased(),
         first,
         {{"LPTPROG_ACCESS_NS", "3000"}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(c.device, c.tool, "C", c.sim_options);
        // The simulator has just run on the same device and arguments; its output, trace and image
        // are the reference for all the checks that follow.
        run::Result hw = hardware(c.device, c.tool, c.driver.settings + c.settings);

        // The one failure here, a mismatch, is named alike on both builds; nothing else is said.
        EXPECT_EQ(sim.err, sim.status == 1 ? MISMATCH : "");
        EXPECT_EQ(hw.err, sim.err);
        EXPECT_EQ(hw.status, sim.status);
        EXPECT_EQ(hw.out, sim.out);
        EXPECT_EQ(trace_difference(path("hw.trace"),
                                   {path("sim.trace"), 0, /*without_interrupts=*/c.refused}),
                  "");
        // The first of these two checks compares the builds with each other, the second compares
        // with the contents that the row demands. Both are needed: two builds that wrongly do
        // nothing would still agree.
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), image_at(path("sim.bin"))), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
        // An empty list stands for "the driver's usual calls", so only the rows where the pull-up
        // is refused have to spell theirs out.
        const Lines& opened = c.opened.empty() ? c.driver.opened : c.opened;
        const Lines locked = c.refused ? Lines{"mlockall MCL_CURRENT MCL_FUTURE: EPERM"} : LOCKED;
        // The whole log is compared, so any other call noted between opening and closing fails the
        // row. Successful accesses do not appear here; they are in the trace.
        EXPECT_EQ(lines_of(path("hw.log")), opened + locked + c.driver.closed);
    }
}

// The simulator has no port to choose and no floor: it never reads the two variables.
TEST_F(HardwareBuild, TheSimulatorIgnoresThePortVariables) {
    // Runs the simulator twice, with and without the variables set, and asks for the same status,
    // output and trace. "nonsense" would be refused by the hardware build for either variable, so
    // reading one could not go unseen.
    const std::vector<std::string> mismatch = {"-v", example("full.hex")};
    run::Result plain = simulator(erased(), mismatch);
    // The second run writes `sim.trace` again, so the first trace is moved out of its way.
    std::filesystem::rename(path("sim.trace"), path("plain.trace"));
    // Set in the test's own environment, because `simulator` has no parameter for it. They are
    // taken off again before the checks, so that runs started later in this process do not inherit
    // them.
    setenv("LPTPROG_PORT", "nonsense", 1);
    setenv("LPTPROG_ACCESS_NS", "nonsense", 1);
    run::Result with_them = simulator(erased(), mismatch);
    unsetenv("LPTPROG_PORT");
    unsetenv("LPTPROG_ACCESS_NS");
    EXPECT_EQ(with_them.status, plain.status);
    EXPECT_EQ(with_them.out, plain.out);
    EXPECT_EQ(with_them.err, texts::differs(example("full.hex"), 0, 0, 0x00, 0xFF));
    EXPECT_EQ(contents(path("sim.trace")), contents(path("plain.trace")));
}

// ---- the port cannot be had ---------------------------------------------------------------

TEST_F(HardwareBuild, APortThatCannotBeHadIsOneLineAndNothingElse) {
    // The hint that follows ENOSYS from `ioperm`. In the rows that set no `LPT_FAKE_IOPERM_ERRNO`,
    // the expected answer is ENOSYS, so direct I/O fails there too and the run ends before any
    // access.
    const std::string nosys = " (this kernel or container gives no port access; use ppdev)";
    // The second half of the line when the first port fails by ppdev: the tool then tries direct
    // I/O at 0x378, and the message gives both failures, parted by a semicolon.
    const std::string no_ioperm = "; ioperm 0x378: Function not implemented" + nosys + "\n";
    // The arguments are those of `ioperm`: first port 0x378, three ports from there, access on.
    // Three because data, status and control registers follow each other from the base.
    const std::string ioperm_call = "ioperm 0x378 3 1: ENOSYS";
    const Lines gpio_opened = GPIO_OPENED;
    // A row gives the one error line and the exact calls. No row expects output or an access, so
    // those checks stand in the loop.
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Settings settings;
        std::string out;  // on standard error
        // Calls noted in the log, in order. A ppdev node that is missing leaves no `open` entry,
        // while one that refuses with EACCES, ENXIO or EBUSY does; a missing GPIO chip does leave
        // one.
        Lines calls;
        // -1 lists no port. The number matters as much as the base: `/dev/parport1` may use only
        // the base listed for port 1, while the first port falls back to 0x378 in an ordinary run.
        int listed_port = -1;  // the kernel lists this port at listed_base
        unsigned listed_base = 0;
    };
    // Five characters and 115 more make 120, above the 80 that the tool shows. The expected line
    // has the first 80 and then "...".
    const std::string long_name = "/dev/" + std::string(115, 'x');
    const Case CASES[] = {
        // Where other nodes are, a node that is not there is a wrong name: no module mends it.
        {"a node that is not there",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/parprt0"}},
         "lptprog: /dev/parprt0: No such file or directory; no I/O base known for it\n",
         {}},
        {"a node's name with control bytes",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/x\x1b[2J\x7f"}},
         "lptprog: /dev/x\\x1B[2J\\x7F: No such file or directory; no I/O base known for it\n",
         {}},
        {"a node's name of 120 characters",
         {"-r"},
         {{"LPTPROG_PORT", long_name}},
         "lptprog: " + long_name.substr(0, 80) +
             "...: No such file or directory; no I/O base known for it\n",
         {}},
        {"no ppdev",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev)" + no_ioperm,
         {ioperm_call}},
        {"not in group lp",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(EACCES)}},
         "lptprog: /dev/parport0: Permission denied (add yourself to group lp)" + no_ioperm,
         {"open /dev/parport0: EACCES", ioperm_call}},
        {"no such port",
         {"-r"},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENXIO)}},
         "lptprog: /dev/parport0: No such device or address (no such port)" + no_ioperm,
         {"open /dev/parport0: ENXIO", ioperm_call}},
        {"busy",
         {"-v", example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(EBUSY)}},
         "lptprog: /dev/parport0: Device or resource busy (another program is using the port)" +
             no_ioperm,
         {"open /dev/parport0: EBUSY", ioperm_call}},
        {"the claim fails",
         {example("full.hex")},
         {{"LPT_FAKE_CLAIM_ERRNO", errno_text(ENXIO)}},
         "lptprog: PPCLAIM /dev/parport0: No such device or address (no such port)" + no_ioperm,
         ppdev_locked("/dev/parport0") +
             Lines{"PPCLAIM: ENXIO", "close /dev/parport0", ioperm_call}},
        {"direct I/O refused",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)},
          {"LPT_FAKE_IOPERM_ERRNO", errno_text(EPERM)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); ioperm 0x378: "
         "Operation not permitted (needs root or a setuid install, and no Secure Boot lockdown; or "
         "ppdev with group lp)\n",
         {"ioperm 0x378 3 1: EPERM"}},
        {"the first port at the base the kernel shows",
         {"-r"},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); ioperm 0x278: "
         "Function not implemented" +
             nosys + "\n",
         {"ioperm 0x278 3 1: ENOSYS"},
         0,
         0x278},
        // Another port is never guessed at 0x378.
        {"another port that the kernel does not list",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/parport1"}, {"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport1: No such file or directory (modprobe ppdev); no I/O base for "
         "parport1 in /proc/sys/dev/parport\n",
         {}},
        {"another port at the base the kernel shows",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/parport1"}, {"LPT_FAKE_CLAIM_ERRNO", errno_text(EBUSY)}},
         "lptprog: PPCLAIM /dev/parport1: Device or resource busy (another program is using the "
         "port); ioperm 0x3010: Function not implemented" +
             nosys + "\n",
         ppdev_locked("/dev/parport1") +
             Lines{"PPCLAIM: EBUSY", "close /dev/parport1", "ioperm 0x3010 3 1: ENOSYS"},
         1,
         0x3010},
        {"a base in hex",
         {"-r"},
         {{"LPTPROG_PORT", "0x3010"}},
         "lptprog: ioperm 0x3010: Function not implemented" + nosys + "\n",
         {"ioperm 0x3010 3 1: ENOSYS"}},
        {"a base in hex refused",
         {"-r"},
         {{"LPTPROG_PORT", "0xd010"}, {"LPT_FAKE_IOPERM_ERRNO", errno_text(EPERM)}},
         "lptprog: ioperm 0xd010: Operation not permitted (needs root or a setuid install, and no "
         "Secure Boot lockdown; or ppdev with group lp)\n",
         {"ioperm 0xd010 3 1: EPERM"}},
        // A setuid run never guesses the usual base: it takes one only where the kernel lists
        // a port.
        {"the first port in a setuid run, no port listed",
         {"-r"},
         Settings{{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}} + SETUID_RUN,
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); no port that the "
         "kernel lists for direct I/O (name one with LPTPROG_PORT)\n",
         {}},
        {"the first port in a setuid run, another port listed at the usual base",
         {"-r"},
         Settings{{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}} + SETUID_RUN,
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev)" + no_ioperm,
         {ioperm_call},
         1,
         0x378},
        {"the first port in a setuid run, at the base the kernel shows",
         {"-r"},
         Settings{{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}} + SETUID_RUN,
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); ioperm 0x278: "
         "Function not implemented" +
             nosys + "\n",
         {"ioperm 0x278 3 1: ENOSYS"},
         0,
         0x278},
        {"a base that the kernel lists, in a setuid run",
         {"-r"},
         Settings{{"LPTPROG_PORT", "0x278"}} + SETUID_RUN,
         "lptprog: ioperm 0x278: Function not implemented" + nosys + "\n",
         {"ioperm 0x278 3 1: ENOSYS"},
         2,
         0x278},
        {"no GPIO chip",
         {"-r"},
         {{"LPTPROG_PORT", GPIO_PORT}, {"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/gpiochip0: No such file or directory (no such GPIO chip)\n",
         {"open /dev/gpiochip0: ENOENT"}},
        {"a line the chip does not have",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/gpiochip0:17,27,22,23,54"}},
         "lptprog: /dev/gpiochip0: no line 54: the chip has 54 lines\n",
         gpio_opened + Lines{"close /dev/gpiochip0"}},
        {"the largest line there is",
         {"-r"},
         {{"LPTPROG_PORT", "/dev/gpiochip0:65535,27,22,23,24"}},
         "lptprog: /dev/gpiochip0: no line 65535: the chip has 54 lines\n",
         gpio_opened + Lines{"close /dev/gpiochip0"}},
        {"a line that another holds",
         {"-r"},
         {{"LPTPROG_PORT", GPIO_PORT}, {"LPT_FAKE_GPIO_BUSY", "22"}},
         "lptprog: /dev/gpiochip0: lines 17,27,22,23,24: Device or resource busy (a line is in "
         "use)\n",
         gpio_opened + Lines{GPIO_REQUEST + " pull-up: EBUSY", "close /dev/gpiochip0"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each row, or a port listed for one row would still give a base
        // to the next and turn "no I/O base" into an `ioperm` call.
        std::filesystem::remove_all(path("proc"));
        std::filesystem::create_directory(path("proc"));
        if (c.listed_port >= 0) kernel_lists(c.listed_port, c.listed_base);
        run::Result hw = hardware(patterned(), c.tool, c.settings);
        EXPECT_EQ(hw.status, 1);
        // The prompt asks the user to act on the device, so it must not appear before the port is
        // held.
        EXPECT_EQ(hw.out, "");  // no prompt
        EXPECT_EQ(hw.err, c.out);
        // No access was made, not even the write that puts the lines to rest: a port that was not
        // acquired must be left as it is.
        EXPECT_EQ(contents(path("hw.trace")), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), patterned()), "");
        EXPECT_EQ(lines_of(path("hw.log")), c.calls);
    }
}

// A base whose registers overlap a region that the kernel gives to another driver is refused
// before ioperm, naming the region and the driver; bus windows, PCI functions with no driver,
// PnP entries and the parallel port's own regions are no such driver. The list is a file of the
// test's own standing for /proc/ioports.
TEST_F(HardwareBuild, ABaseInAnotherDriversRegionIsRefusedBeforeIoperm) {
    // Laid out like `/proc/ioports`, where indentation shows nesting. A base covers three
    // registers, so 0x2f6 reaches 0x2f8 and meets the serial port, while 0x404 to 0x406 fits
    // between 0400-0403 and 0408-040b. 0xa84 lies in `it87` and touches `it87_wdt` inside it; the
    // outer one is named. 0xe00f runs into the driver at e010 inside a card's range, and 0xe018
    // starts just behind it.
    const std::string REGIONS =
        "0000-0cf7 : PCI Bus 0000:00\n"
        "  0000-001f : dma1\n"
        "  0020-0021 : pic1\n"
        "  0060-0060 : keyboard\n"
        "  0064-0064 : keyboard\n"
        "  0070-0071 : rtc_cmos\n"
        "    0070-0071 : rtc0\n"
        "  0278-027a : parport1\n"
        "  02f8-02ff : serial\n"
        "  0378-037a : parport0\n"
        "  03bc-03be : parport_pc\n"
        "  0400-0403 : ACPI PM1a_EVT_BLK\n"
        "  0408-040b : ACPI PM_TMR\n"
        "  0a00-0a0f : pnp 00:04\n"
        "  0a80-0a8f : it87\n"
        "    0a85-0a86 : it87_wdt\n"
        "0cf8-0cff : PCI conf1\n"
        "0d00-ffff : PCI Bus 0000:00\n"
        "  d000-dfff : PCI Bus 0000:03\n"
        "    d000-d01f : 0000:03:00.0\n"
        "  e000-efff : PCI Bus 0000:04\n"
        "    e000-e01f : 0000:04:00.0\n"
        "      e010-e017 : serial\n";
    // The kernel shows every range as zeros to a reader without the privilege. Such a list tells
    // nothing about a base, so the row that uses it expects 0x2f8, refused with the full list, to
    // go on to `ioperm`.
    std::string zeros;
    for (const char* name : {"PCI Bus 0000:00", "dma1", "pic1", "keyboard", "rtc_cmos", "serial"})
        zeros += std::string("0000-0000 : ") + name + "\n";
    // `region` is the text from the range to the owner, such as "02f8-02ff belongs to serial". The
    // refused rows have an empty call list beside it, which proves that `ioperm` was not reached.
    auto refused = [](const std::string& base, const std::string& region) {
        return "lptprog: I/O base " + base + ": " + region +
               " in /proc/ioports, not to a parallel port\n";
    };
    // Rows that are not refused end with the ENOSYS of `ioperm`. That failure is the proof that
    // the region check let the base through.
    struct Row {
        const char* name;
        std::string list;  // "": no list at all
        Settings settings;
        std::string out;
        Lines calls;
    };
    const Row ROWS[] = {
        {"a serial port",
         REGIONS,
         {{"LPTPROG_PORT", "0x2f8"}},
         refused("0x2f8", "02f8-02ff belongs to serial"),
         {}},
        {"the last register on a serial port",
         REGIONS,
         {{"LPTPROG_PORT", "0x2f6"}},
         refused("0x2f6", "02f8-02ff belongs to serial"),
         {}},
        {"between two drivers' regions",
         REGIONS,
         {{"LPTPROG_PORT", "0x404"}},
         "lptprog: ioperm 0x404: Function not implemented (this kernel or container gives no "
         "port access; use ppdev)\n",
         {"ioperm 0x404 3 1: ENOSYS"}},
        {"a watchdog, named by its outer region",
         REGIONS,
         {{"LPTPROG_PORT", "0xa84"}},
         refused("0xa84", "0a80-0a8f belongs to it87"),
         {}},
        {"the PCI configuration registers",
         REGIONS,
         {{"LPTPROG_PORT", "0xcfa"}},
         refused("0xcfa", "0cf8-0cff belongs to PCI conf1"),
         {}},
        {"a driver inside a card's range",
         REGIONS,
         {{"LPTPROG_PORT", "0xe00f"}},
         refused("0xe00f", "e010-e017 belongs to serial"),
         {}},
        {"a parallel port's own region",
         REGIONS,
         {{"LPTPROG_PORT", "0x278"}},
         "lptprog: ioperm 0x278: Function not implemented (this kernel or container gives no "
         "port access; use ppdev)\n",
         {"ioperm 0x278 3 1: ENOSYS"}},
        {"parport_pc's region",
         REGIONS,
         {{"LPTPROG_PORT", "0x3bc"}},
         "lptprog: ioperm 0x3bc: Function not implemented (this kernel or container gives no port "
         "access; use ppdev)\n",
         {"ioperm 0x3bc 3 1: ENOSYS"}},
        {"a card's range with no driver",
         REGIONS,
         {{"LPTPROG_PORT", "0xd010"}},
         "lptprog: ioperm 0xd010: Function not implemented (this kernel or container gives no port "
         "access; use ppdev)\n",
         {"ioperm 0xd010 3 1: ENOSYS"}},
        {"beside a driver in a card's range",
         REGIONS,
         {{"LPTPROG_PORT", "0xe018"}},
         "lptprog: ioperm 0xe018: Function not implemented (this kernel or container gives no port "
         "access; use ppdev)\n",
         {"ioperm 0xe018 3 1: ENOSYS"}},
        {"a PnP entry",
         REGIONS,
         {{"LPTPROG_PORT", "0xa00"}},
         "lptprog: ioperm 0xa00: Function not implemented (this kernel or container gives no port "
         "access; use ppdev)\n",
         {"ioperm 0xa00 3 1: ENOSYS"}},
        {"a range nothing claims",
         "0000-001f : dma1\n",
         {{"LPTPROG_PORT", "0x500"}},
         "lptprog: ioperm 0x500: Function not implemented (this kernel or container gives no port "
         "access; use ppdev)\n",
         {"ioperm 0x500 3 1: ENOSYS"}},
        {"a list read without the right to it",
         zeros,
         {{"LPTPROG_PORT", "0x2f8"}},
         "lptprog: ioperm 0x2f8: Function not implemented (this kernel or container gives no "
         "port access; use ppdev)\n",
         {"ioperm 0x2f8 3 1: ENOSYS"}},
        {"no list",
         "",
         {{"LPTPROG_PORT", "0x3f8"}},
         "lptprog: ioperm 0x3f8: Function not implemented (this kernel or container gives no "
         "port access; use ppdev)\n",
         {"ioperm 0x3f8 3 1: ENOSYS"}},
        {"the usual base of the first port, taken by another driver",
         "0378-037f : some_card\n",
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); I/O base 0x378: "
         "0378-037f belongs to some_card in /proc/ioports, not to a parallel port\n",
         {}},
    };
    for (const Row& r : ROWS) {
        SCOPED_TRACE(r.name);
        // Removed before each row, so that an empty `list` means that there is no file at all and
        // not the one the row before wrote.
        std::filesystem::remove(path("ioports"));
        if (!r.list.empty()) std::ofstream(path("ioports")) << r.list;
        run::Result hw = hardware(patterned(), {"-r"}, r.settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");
        EXPECT_EQ(hw.err, r.out);
        EXPECT_EQ(contents(path("hw.trace")), "");
        EXPECT_EQ(lines_of(path("hw.log")), r.calls);
    }
}

// The system board owns the I/O addresses 0x000 to 0x0FF (interrupt and DMA controllers,
// timer, keyboard, clock, port 0x92, whose bit 0 resets the machine), listed in /proc/ioports
// or not: a base there is refused before ioperm for every run, root's and a setuid one's too,
// whatever chose it; from 0x100 on the bases go on as before.
TEST_F(HardwareBuild, ABaseOnTheSystemBoardIsRefusedBeforeIoperm) {
    // Without the "lptprog: " at the front, because the text also stands as the second half of a
    // line, after the failure of `/dev/parport0`. The base is shown as a number in lower case, so
    // 0xFD comes back as 0xfd.
    auto board = [](const std::string& base) {
        return "I/O base " + base +
               ": 0000-00ff belongs to the PC's system board (interrupt and DMA controllers, "
               "timer, keyboard, clock, port 0x92), never to a parallel port\n";
    };
    const std::string no_ioperm =
        ": Function not implemented (this kernel or container gives no port access; use ppdev)\n";
    // Shows that the rule needs no list and has no exception: the base may come from the variable
    // or from the kernel, in an ordinary or a setuid run.
    struct Row {
        const char* name;
        Settings settings;
        std::string out;
        Lines calls;
        bool listed = false;   // /proc/ioports lists the board's registers
        // -1 lists no port. With 2 at 0x92 the setuid run's own condition, a base that the kernel
        // lists, is met, so the refusal can come only from the board's range.
        int kernel_port = -1;  // the kernel lists this port at kernel_base
        unsigned kernel_base = 0;
    };
    // The first register decides at the upper edge: 0xff is refused although its other two
    // registers, 0x100 and 0x101, lie beyond the board, and 0x100 goes on to `ioperm`. Base 0
    // fails earlier, as a value of the wrong form, and so is shown as it was typed, "0x00".
    const Row ROWS[] = {
        {"base 0, no base at all", {{"LPTPROG_PORT", "0x00"}}, not_a_port("0x00"), {}},
        {"the interrupt controller", {{"LPTPROG_PORT", "0x20"}}, "lptprog: " + board("0x20"), {}},
        {"the keyboard", {{"LPTPROG_PORT", "0x60"}}, "lptprog: " + board("0x60"), {}},
        {"system control port A, unlisted",
         {{"LPTPROG_PORT", "0x92"}},
         "lptprog: " + board("0x92"),
         {}},
        {"system control port A, listed",
         {{"LPTPROG_PORT", "0x92"}},
         "lptprog: " + board("0x92"),
         {},
         true},
        {"the last three registers", {{"LPTPROG_PORT", "0xFD"}}, "lptprog: " + board("0xfd"), {}},
        {"the last register, two beyond",
         {{"LPTPROG_PORT", "0xff"}},
         "lptprog: " + board("0xff"),
         {}},
        {"a setuid run, at a base the kernel lists there",
         Settings{{"LPTPROG_PORT", "0x92"}} + SETUID_RUN,
         "lptprog: " + board("0x92"),
         {},
         false,
         2,
         0x92},
        {"the first port, at the base the kernel shows",
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); " + board("0x92"),
         {},
         false,
         0,
         0x92},
        {"just above the board",
         {{"LPTPROG_PORT", "0x100"}},
         "lptprog: ioperm 0x100" + no_ioperm,
         {"ioperm 0x100 3 1: ENOSYS"}},
    };
    for (const Row& r : ROWS) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(path("ioports"));
        // Only the bus window is listed, and a window counts as no driver. The refusal in this row
        // therefore does not come from the check of other drivers' regions.
        if (r.listed) std::ofstream(path("ioports")) << "0000-0cf7 : PCI Bus 0000:00\n";
        std::filesystem::remove_all(path("proc"));
        std::filesystem::create_directory(path("proc"));
        if (r.kernel_port >= 0) kernel_lists(r.kernel_port, r.kernel_base);
        run::Result hw = hardware(patterned(), {"-r"}, r.settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");
        EXPECT_EQ(hw.err, r.out);
        EXPECT_EQ(contents(path("hw.trace")), "");
        EXPECT_EQ(lines_of(path("hw.log")), r.calls);
    }
}

// Every byte that could act on a terminal, DEL and the bytes above it included, and how the
// refusal line shows them.
const std::pair<std::string, std::string> CONTROLS = [] {
    // The two strings are built side by side, byte by byte, so that the value set and the text
    // expected cannot get out of step.
    std::string bytes, shown;
    // Starts at 1, since an environment value cannot hold a zero byte. The bytes used are 0x01 to
    // 0x1F, 0x7F to 0x81 and 0xFF, which is 31 + 3 + 1 = 35.
    for (int b = 1; b < 0x100; ++b) {
        if (b >= 0x20 && b < 0x7F) continue;
        if (b > 0x81 && b < 0xFF) continue;  // a value is shown up to its 80th byte
        char text[8];
        // Each byte is shown as four characters, so 35 bytes become 140. The expected line has no
        // "..." at its end, which also shows that the limit of 80 counts the value's bytes and not
        // the characters printed.
        std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(b));
        bytes += static_cast<char>(b);
        shown += text;
    }
    return std::pair{bytes, shown};
}();
// References into `CONTROLS`, which has to be defined above them: objects at namespace scope in
// one file are initialised from top to bottom.
const std::string& CONTROL_BYTES = CONTROLS.first;
const std::string& CONTROL_SHOWN = CONTROLS.second;

// Values that take none of the forms, before the prompt and before anything is opened.
TEST_F(HardwareBuild, AWrongPortOrFloorIsOneLineAndTouchesNoPort) {
    // One port is listed, at 0x278. The setuid row with 0x3010 is thus refused because that base
    // is not the listed one, and not merely because the list is empty.
    kernel_lists(0, 0x278);
    // Together with the device node made next, this gives paths that exist but are no ppdev node.
    // Both must be refused by what they are, before they are opened as a port.
    std::ofstream(path("regular")) << "not a port\n";
    // A character device of another driver (the null device's numbers), made here.
    ASSERT_EQ(mknod(path("other-device").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    // The same kind of link is accepted in `RunsLikeTheSimulator`; here only the setuid row uses
    // it, where a link is not taken.
    std::filesystem::create_symlink("/dev/parport1", path("lpt"));
    const std::string gpio = "/dev/gpiochip0:";
    // `count` is the number of offsets that were read, so a value that is nearly right gets a line
    // of its own instead of the list of all forms.
    auto FIVE_LINES = [](unsigned count) {
        return ": " + std::to_string(count) +
               " line offsets; it takes five: enable, clock, reset, data and the return line\n";
    };
    // An empty `port` or `floor` leaves its variable alone. The floor then keeps the 0 of
    // `fake_settings`, and the port is the first one.
    struct Case {
        const char* name;
        std::string port;
        std::string floor;  // "": none set
        Settings settings;
        std::string out;  // on standard error
    };
    // The limits are tested from both sides. 0xFFFE is refused because its third register would be
    // 0x10000, past the 16-bit I/O space, which leaves 0xFFFD as the last base. Offset 65536 is no
    // form at all, while 65535, in the test of ports that cannot be had, gets as far as the chip's
    // own line count.
    const Case CASES[] = {
        {"no path", "parport1", "", {}, not_a_port("parport1")},
        {"a bare number", "378", "", {}, not_a_port("378")},
        {"0x alone", "0x", "", {}, not_a_port("0x")},
        {"base 0", "0x0", "", {}, not_a_port("0x0")},
        {"a base without room for its registers", "0xFFFE", "", {}, not_a_port("0xFFFE")},
        {"five hex digits", "0x00378", "", {}, not_a_port("0x00378")},
        {"not hex", "0x37g", "", {}, not_a_port("0x37g")},
        {"a chip without lines", "/dev/gpiochip0", "", {}, not_a_port("/dev/gpiochip0")},
        // Offsets that read as numbers get what is wrong with them.
        {"four lines",
         gpio + "17,27,22,23",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,27,22,23" + FIVE_LINES(4)},
        {"six lines",
         gpio + "17,27,22,23,24,25",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,27,22,23,24,25" + FIVE_LINES(6)},
        {"one line", gpio + "17", "", {}, "lptprog: LPTPROG_PORT=" + gpio + "17" + FIVE_LINES(1)},
        {"a line twice",
         gpio + "17,27,22,23,17",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,27,22,23,17" +
             ": line 17 given twice; the five lines must differ\n"},
        {"a line twice in a setuid run", gpio + "5,5,1,2,3", "", SETUID_RUN,
         "lptprog: LPTPROG_PORT=" + gpio + "5,5,1,2,3" +
             ": line 5 given twice; the five lines must differ\n"},
        {"a line twice, first and second",
         gpio + "17,17,22,23,24",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,17,22,23,24" +
             ": line 17 given twice; the five lines must differ\n"},
        {"a line twice, second and fourth",
         gpio + "17,27,22,27,24",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,27,22,27,24" +
             ": line 27 given twice; the five lines must differ\n"},
        {"a line twice, fourth and fifth",
         gpio + "17,27,22,23,23",
         "",
         {},
         "lptprog: LPTPROG_PORT=" + gpio + "17,27,22,23,23" +
             ": line 23 given twice; the five lines must differ\n"},
        {"a line above the largest",
         gpio + "17,27,22,23,65536",
         "",
         {},
         not_a_port(gpio + "17,27,22,23,65536")},
        // 2^32 + 24: read into 32 bits it would be line 24, and the run would go on.
        {"a line beyond 32 bits",
         gpio + "17,27,22,23,4294967320",
         "",
         {},
         not_a_port(gpio + "17,27,22,23,4294967320")},
        // 2^64 + 24: beyond any reading, never taken for a line.
        {"a line beyond 64 bits",
         gpio + "17,27,22,23,18446744073709551640",
         "",
         {},
         not_a_port(gpio + "17,27,22,23,18446744073709551640")},
        {"a line that is no number",
         gpio + "17,27,x,23,24",
         "",
         {},
         not_a_port(gpio + "17,27,x,23,24")},
        {"an empty line", gpio + "17,,22,23,24", "", {}, not_a_port(gpio + "17,,22,23,24")},
        {"no chip number",
         "/dev/gpiochip:1,2,3,4,5",
         "",
         {},
         not_a_port("/dev/gpiochip:1,2,3,4,5")},
        {"a chip number with a leading zero",
         "/dev/gpiochip00:1,2,3,4,5",
         "",
         {},
         not_a_port("/dev/gpiochip00:1,2,3,4,5")},
        {"a regular file", path("regular"), "", {}, not_a_port(path("regular"))},
        {"a folder", dir, "", {}, not_a_port(dir)},
        {"a device of another driver",
         path("other-device"),
         "",
         {},
         not_a_port(path("other-device"))},
        {"terminal controls shown escaped", "\x1b]0;x\x07", "", {}, not_a_port("\\x1B]0;x\\x07")},
        {"every control byte shown escaped", CONTROL_BYTES, "", {}, not_a_port(CONTROL_SHOWN)},
        {"a long value cut short",
         std::string(100, 'a'),
         "",
         {},
         not_a_port(std::string(80, 'a') + "...")},
        {"a link in a setuid run", path("lpt"), "", SETUID_RUN, not_in_a_setuid_run(path("lpt"))},
        {"a base the kernel does not list, in a setuid run", "0x3010", "", SETUID_RUN,
         not_in_a_setuid_run("0x3010")},
        {"a path below a port, in a setuid run", "/dev/parport0/../parport1", "", SETUID_RUN,
         not_in_a_setuid_run("/dev/parport0/../parport1")},
        {"a relative path in a setuid run", "./parport0", "", SETUID_RUN,
         not_in_a_setuid_run("./parport0")},
        {"a negative floor", "", "-1", {}, not_a_floor("-1")},
        {"a floor too long", "", "1000001", {}, not_a_floor("1000001")},
        {"a floor with a unit", "", "5ns", {}, not_a_floor("5ns")},
        {"a floor in hex", "", "0x10", {}, not_a_floor("0x10")},
        {"a floor after a space", "", " 5", {}, not_a_floor(" 5")},
        {"both wrong: the port is named", "378", "x", {}, not_a_port("378")},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Settings settings = c.settings;
        // Appended after the defaults, so that they win. An empty string is not passed on, since
        // setting a variable to nothing is a case of its own, tested in `RunsLikeTheSimulator`.
        if (!c.port.empty()) settings.push_back({"LPTPROG_PORT", c.port});
        if (!c.floor.empty()) settings.push_back({"LPTPROG_ACCESS_NS", c.floor});
        run::Result hw = hardware(patterned(), {"-r"}, settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");
        EXPECT_EQ(hw.err, c.out);
        EXPECT_EQ(contents(path("hw.trace")), "");
        // No call was noted, so the value was judged before any port was opened. The empty trace
        // above says the same for accesses.
        EXPECT_EQ(contents(path("hw.log")), "");
    }
}

// Every floor from 0 to a millisecond is taken. A run whose first access fails shows it
// without waiting through a whole run at a long floor.
TEST_F(HardwareBuild, EveryFloorUpToAMillisecondIsTaken) {
    // Both ends of the range and their neighbours; 1000001 and -1 are refused in the test before.
    for (const char* floor : {"0", "1", "1000", "999999", "1000000"}) {
        SCOPED_TRACE(floor);
        run::Result hw = hardware(patterned(), {"-r"},
                                  {{"LPTPROG_ACCESS_NS", floor}, {"LPT_FAKE_FAIL_AT", "1"}});
        // A refused floor would end with status 1 too. The error line tells the two apart: a
        // failed write means that the value was taken and the run got as far as its first access,
        // which comes before the prompt, hence the empty output.
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");
        EXPECT_EQ(hw.err,
                  "lptprog: /dev/parport0: writing the data register failed: Input/output error\n");
    }
}

// ---- the port lost mid-run ----------------------------------------------------------------

TEST_F(HardwareBuild, AnAccessThatFailsEndsTheRunWithTheLinesPutToRest) {
    // Where the accesses fall comes from the simulator's run of the same program.
    run::Result sim = simulator(patterned(), {example("full.hex")});
    // An `ASSERT`, since every access number below is looked up in this run's trace.
    ASSERT_EQ(sim.status, 0);
    std::filesystem::rename(path("sim.trace"), path("program.trace"));
    const std::string program_trace = path("program.trace");
    // Ends just before block 3's line and so includes the line of block 2, which is already
    // printed while that block loads.
    const std::string before_block_3 = sim.out.substr(0, sim.out.find("PROG. BLOCK #003"));
    // Block 2 was still loading when the access failed, so nothing of it may be in the device:
    // only the two blocks before it have been programmed.
    const Image blocks_0_and_1 = full_example(2);

    // Says where a run is to fail and what must be left behind. It holds nothing that belongs to
    // one driver, so each row serves for both.
    struct Case {
        const char* name;
        std::function<bool(const std::string& line, int windows)> pick;
        int error;
        const char* error_name;
        std::string out_before;
        // A pointer to one of the three message fields of `Driver`. The row chooses the kind of
        // access, and the driver at hand supplies the words.
        const char* Driver::*access;
        Image after;
    };
    // Window 1 is the start-up's and block k has window k + 2, so 4 windows mean block 2; the
    // access picked is the first one after its `I 0`. The first row picks access 1, which comes
    // before the prompt, and therefore expects no output.
    const Case CASES[] = {
        {"the write before the prompt", [](const std::string&, int) { return true; }, EIO, "EIO",
         "", &Driver::failed_write, patterned()},
        {"the first delay read", [](const std::string& l, int) { return l == "D"; }, ENODEV,
         "ENODEV", texts::PROMPT, &Driver::failed_delay, patterned()},
        {"the first status read", [](const std::string& l, int) { return l[0] == 'S'; }, EIO, "EIO",
         texts::PROMPT, &Driver::failed_status, patterned()},
        // Windows: the start-up, then one per block; block 2 is loading when it fails.
        {"a write while block 2 loads",
         [](const std::string&, int windows) { return windows == 4; }, EIO, "EIO", before_block_3,
         &Driver::failed_write, blocks_0_and_1},
    };
    // Both drivers fail at the same access numbers, because both make the simulator's sequence of
    // accesses. Only the calls and the messages differ.
    for (const Driver& driver : {ppdev_driver(0), gpio_driver()}) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(driver.name) + ": " + c.name);
            // The number tells the fake where to fail, and the line tells which call must stand in
            // the log with the error.
            Point failing = find_access(program_trace, c.pick);
            // Without a match the number would be 0, which names no access, and the run would be
            // judged by the wrong expectations.
            ASSERT_NE(failing.access, 0u);
            run::Result hw = hardware(
                patterned(), {example("full.hex")},
                driver.settings + Settings{{"LPT_FAKE_FAIL_AT", std::to_string(failing.access)},
                                           {"LPT_FAKE_FAIL_ERRNO", errno_text(c.error)}});
            EXPECT_EQ(hw.status, 1);
            // The run's own output up to there, and the line on standard error.
            EXPECT_EQ(hw.out, c.out_before);
            EXPECT_EQ(hw.err, "lptprog: " + driver.port + ": " + driver.*c.access +
                                  " failed: " + std::strerror(c.error) + "\n");
            // Every access before the failing one as the simulator made it, and nothing after.
            EXPECT_EQ(trace_difference(path("hw.trace"), {program_trace, failing.access}), "");
            // The failing access, then one last try to put the lines to rest, then the release.
            Lines after_failure = {driver.failed_call(failing.line) + ": " + c.error_name,
                                   driver.rest_call + ": " + c.error_name};
            EXPECT_EQ(lines_of(path("hw.log")),
                      driver.opened + LOCKED + after_failure + driver.closed);
            // The failed access changed nothing further: the device holds the start contents, or
            // the erased device with the blocks that were finished by then.
            EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
        }
    }
}

// ---- several adapters at once -------------------------------------------------------------

TEST_F(HardwareBuild, TwoRunsOnTwoPortsBothProgramTheirOwnDevice) {
    // One simulator run is the reference for all the sides, since each starts with the same device
    // and the same arguments.
    run::Result sim = simulator(patterned(), {example("full.hex")});
    ASSERT_EQ(sim.status, 0);
    // Each run has its own image, trace and log; shared ones would mix the results of runs that
    // are alive together.
    struct Side {
        const char* name;
        Driver driver;
        const char* image;
        const char* trace;
        const char* log;
    };
    const Side SIDES[] = {{"the first port", ppdev_driver(0), "a.bin", "a.trace", "a.log"},
                          {"the second port", ppdev_driver(1), "b.bin", "b.trace", "b.log"},
                          {"GPIO lines", gpio_driver(), "c.bin", "c.trace", "c.log"}};
    // All images are in place before the first run starts, because a run gets its device's
    // contents from the file.
    for (const Side& side : SIDES) put(side.image, patterned());
    // Both hold their ports at the prompt at the same time, then both program.
    std::vector<std::unique_ptr<WaitingRun>> runs;
    for (const Side& side : SIDES) {
        // Held by pointer, so that the vector can grow without moving a run that has already
        // started.
        runs.push_back(std::make_unique<WaitingRun>(
            LPTPROG, fake_settings(side.driver.settings, side.image, side.trace, side.log),
            std::vector<std::string>{example("full.hex")}));
        // Waits for this run's prompt before the next is started. After the loop every run is
        // known to hold its port, so a lock shared by mistake would show here as a missing prompt.
        EXPECT_EQ(runs.back()->until_prompt(), texts::PROMPT) << side.name;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Side& side = SIDES[i];
        SCOPED_TRACE(side.name);
        run::Result r = runs[i]->finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, sim.out);
        // With only the path given, the comparison is of every line, interrupt lines included.
        EXPECT_EQ(trace_difference(path(side.trace), {path("sim.trace")}), "");
        EXPECT_EQ(image_difference(image_at(path(side.image)), full_example()), "");
        EXPECT_EQ(lines_of(path(side.log)), side.driver.opened + LOCKED + side.driver.closed);
    }
}

// The first run is held at its prompt while the second tries the same port. The second must give
// up at the lock; it does not go on to direct I/O as it does when the claim is busy, for that
// would reach the same device behind the first run's back.
TEST_F(HardwareBuild, ASecondRunOnAPortInUseIsOneLine) {
    const std::string read_out = simulator(patterned(), {"-r"}).out;
    struct Case {
        const char* name;
        Settings first;
        Settings second;
        std::string out;
        Lines calls;
    };
    // The lock belongs to the node or the chip, not to the name used. A link to `/dev/parport1`
    // therefore clashes with the node itself, and other lines of the same chip clash with the
    // chip. The message shows the name that was given, the log the node that was opened.
    const Case CASES[] = {
        {"the first port",
         {},
         {},
         "lptprog: /dev/parport0: in use by another process\n",
         {"open /dev/parport0 O_RDWR O_CLOEXEC", "flock /dev/parport0 LOCK_EX LOCK_NB: EAGAIN",
          "close /dev/parport0"}},
        {"a port named twice, once through a link",
         {{"LPTPROG_PORT", "/dev/parport1"}},
         {{"LPTPROG_PORT", "LINK"}},
         "lptprog: LINK: in use by another process\n",
         {"open /dev/parport1 O_RDWR O_CLOEXEC", "flock /dev/parport1 LOCK_EX LOCK_NB: EAGAIN",
          "close /dev/parport1"}},
        // One run per chip, whichever of its lines the second one asks for.
        {"the same GPIO chip",
         {{"LPTPROG_PORT", GPIO_PORT}},
         {{"LPTPROG_PORT", "/dev/gpiochip0:5,6,13,19,26"}},
         "lptprog: /dev/gpiochip0: in use by another process\n",
         {"open /dev/gpiochip0 O_RDWR O_CLOEXEC", "flock /dev/gpiochip0 LOCK_EX LOCK_NB: EAGAIN",
          "close /dev/gpiochip0"}},
    };
    std::filesystem::create_symlink("/dev/parport1", path("lpt"));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Settings second = c.second;
        std::string out = c.out;
        // "LINK" stands for the link's path, which lies in this test's own folder. It is replaced
        // both in the settings and, below, in the expected line, on copies, as the rows are
        // constant.
        for (auto& [name, value] : second) {
            if (value == "LINK") value = path("lpt");
        }
        if (out.find("LINK") != std::string::npos) out.replace(out.find("LINK"), 4, path("lpt"));
        // The first run gets its own image, trace and log, so that the `hw.` files checked below
        // are the second run's alone.
        put("first.bin", patterned());
        WaitingRun first(LPTPROG, fake_settings(c.first, "first.bin", "first.trace", "first.log"),
                         {"-r"});
        // The prompt is printed only once the port is held. Starting the second run earlier would
        // leave open which of the two gets the lock.
        ASSERT_EQ(first.until_prompt(), texts::PROMPT);
        run::Result hw = hardware(patterned(), {"-r"}, second);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");  // no prompt
        EXPECT_EQ(hw.err, out);
        EXPECT_EQ(contents(path("hw.trace")), "");
        EXPECT_EQ(lines_of(path("hw.log")), c.calls);
        // The first run goes on as if nothing had happened.
        run::Result r = first.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, read_out);
    }
}

// ---- standard output that cannot be written ------------------------------------------------

TEST_F(HardwareBuild, OutputThatCannotBeWrittenIsSaidOnceTheWholeRunIsDone) {
    const std::string small = path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    // Gives "" on success and otherwise the reason. Where mounting is not possible the test is
    // skipped with that reason, not failed.
    std::string problem = small_fs::mount_on(small);
    if (!problem.empty()) GTEST_SKIP() << "no small file system to fill: " << problem;
    // Unmounts when the test's body is left by any way, a failed `ASSERT` included, and so before
    // the fixture removes its folder.
    struct Unmount {
        std::string folder;
        ~Unmount() { small_fs::unmount(folder); }
    } unmount{small};
    const std::string on_small = small + "/out";

    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Image after;
    };
    const Case CASES[] = {
        {"read", {"-r"}, patterned()},
        {"program", {example("full.hex")}, full_example()},
    };
    // The run must not stop when its output fails. Breaking off in the middle would leave a device
    // half programmed, so the trace, the end image and the log are all those of a full run, and
    // only the status and the one line tell of the lost output.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(patterned(), c.tool);
        ASSERT_EQ(sim.status, 0);
        // Removing the file gives back the space that the case before had filled, and the new one
        // starts empty.
        std::filesystem::remove(on_small);
        std::ofstream{on_small};
        // Two ways to fail: `/dev/full` refuses every write with "No space left on device", while
        // the small file system takes the beginning and fails later. The error line is the same,
        // and stands there once.
        for (const std::string& output : {std::string("/dev/full"), on_small}) {
            SCOPED_TRACE(output);
            run::Result hw = hardware(patterned(), c.tool, {}, "C", output);
            EXPECT_EQ(hw.status, 1);
            EXPECT_EQ(hw.err, "lptprog: standard output: No space left on device\n");
            EXPECT_EQ(trace_difference(path("hw.trace"), {path("sim.trace")}), "");
            EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
            EXPECT_EQ(lines_of(path("hw.log")),
                      ppdev_driver(0).opened + LOCKED + ppdev_driver(0).closed);
        }
        // What fitted is what the run prints, up to the page.
        EXPECT_EQ(contents(on_small), sim.out.substr(0, small_fs::SIZE));
    }
}

// ---- usage --------------------------------------------------------------------------------

TEST_F(HardwareBuild, TheUsageRoadsTouchNoDevice) {
    // One way to be shown the usage text, run in a given locale on both builds.
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        const char* locale;
        Settings settings;
    };
    const Case CASES[] = {
        {"no argument", {}, "C", {}},
        {"no argument, UTF-8", {}, "C.UTF-8", {}},
        {"unknown option", {"-x"}, "C", {}},
        {"a lone dash", {"-"}, "C", {}},
        {"verify without a file", {"-v"}, "C.UTF-8", {}},
        // The usage roads read neither variable.
        {"a wrong port and floor",
         {"-x"},
         "C",
         {{"LPTPROG_PORT", "nonsense"}, {"LPTPROG_ACCESS_NS", "nonsense"}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(erased(), c.tool, c.locale);
        // The same locale is used for both runs, since the usage output may depend on it.
        run::Result hw = hardware(erased(), c.tool, c.settings, c.locale);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, sim.out);
        // Guards the comparison above: two empty outputs would be equal too.
        EXPECT_NE(hw.out.find("Usage:-\n"), std::string::npos);
        // Standard error is the same English text in every row, the UTF-8 ones included.
        EXPECT_EQ(hw.err, texts::usage_english("lptprog"));
        // Not opened, not claimed, no direct I/O asked for, nothing locked.
        EXPECT_FALSE(std::filesystem::exists(path("hw.log")) && contents(path("hw.log")) != "")
            << contents(path("hw.log"));
        // No access either, not even one to put the lines to rest.
        EXPECT_EQ(contents(path("hw.trace")), "");
    }
}

}  // namespace
