// The real build/lptprog on a faked /dev/parport0 (fake_parport.cpp, loaded with LD_PRELOAD):
// the same output, the same access sequence and the same end image as lptprog-sim on the same
// device; each way of not getting the port, and of losing it mid-run; and the usage roads,
// which must not touch the port at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/small_fs.h"
#include "tests/support/texts.h"

namespace {

using namespace images;
using Lines = std::vector<std::string>;

Lines lines_of(const std::string& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "" when two images are equal, else the first address where they differ.
std::string image_difference(const Image& actual, const Image& expected) {
    if (actual == expected) return "";
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    std::size_t a = 0;
    while (actual[a] == expected[a]) ++a;
    return "first difference at address " + std::to_string(a);
}

bool is_access(const std::string& line) {
    return !line.empty() && line[0] != 'I';
}

// Compares a trace with the simulator's, read side by side: every line of it, or (up_to) only
// the lines before its access number up_to, or every line but the interrupt lines. "" when they
// agree, else where they part with the lines around it.
struct Expected {
    std::string path;
    std::uint64_t up_to = 0;
    bool without_interrupts = false;
};
std::string trace_difference(const std::string& actual_path, const Expected& expected) {
    std::ifstream actual(actual_path), wanted(expected.path);
    std::vector<std::string> recent;
    std::uint64_t access = 0, line_number = 0;
    bool wanted_ended = false;
    // The next line that the simulator's trace expects; false at its end (or at up_to).
    auto next_wanted = [&](std::string* line) {
        while (!wanted_ended && std::getline(wanted, *line)) {
            if (!is_access(*line)) {
                if (expected.without_interrupts) continue;
                return true;
            }
            if (++access != expected.up_to) return true;
            break;
        }
        wanted_ended = true;
        return false;
    };
    for (;;) {
        std::string a, e;
        bool have_a = static_cast<bool>(std::getline(actual, a));
        bool have_e = next_wanted(&e);
        if (!have_a && !have_e) return "";
        ++line_number;
        if (!have_a || !have_e || a != e) {
            std::string report = "traces part at line " + std::to_string(line_number) + "\n";
            for (const std::string& r : recent) report += "  both:     " + r + "\n";
            report += "  actual:   " + (have_a ? a : "(end)") + "\n";
            report += "  expected: " + (have_e ? e : "(end)") + "\n";
            return report;
        }
        recent.push_back(a);
        if (recent.size() > 4) recent.erase(recent.begin());
    }
}

// The access that a predicate picks in a trace, with its number (from 1) and its line.
struct Point {
    std::uint64_t access = 0;
    std::string line;
};
Point find_access(const std::string& path,
                  const std::function<bool(const std::string& line, int windows)>& pick) {
    std::ifstream in(path);
    Point point;
    int windows = 0;  // `I 0` lines seen so far
    for (std::string line; std::getline(in, line);) {
        if (line == "I 0") ++windows;
        if (!is_access(line)) continue;
        ++point.access;
        if (pick(line, windows)) {
            point.line = line;
            return point;
        }
    }
    return {};
}

// The calls that the faked port notes for an access that fails: "W 13" is "PPWDATA 13".
std::string failed_call(const std::string& trace_line, const char* error) {
    std::string call = trace_line[0] == 'W'   ? "PPWDATA " + trace_line.substr(2)
                       : trace_line[0] == 'D' ? std::string("PPRDATA")
                                              : std::string("PPRSTATUS");
    return call + ": " + error;
}

// The base that the tool falls back to when ppdev fails: the kernel's, where it shows one.
std::string direct_base() {
    std::ifstream in("/proc/sys/dev/parport/parport0/base-addr");
    unsigned long base = 0;
    if (!(in >> base) || base == 0) base = 0x378;
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", base);
    return text;
}

const Lines OPENED = {"open /dev/parport0 O_RDWR", "PPCLAIM", "mlockall MCL_CURRENT MCL_FUTURE"};
const Lines CLOSED = {"PPRELEASE", "close /dev/parport0"};
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

class HardwareBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lptprog-hw-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const char* name) const { return dir + "/" + name; }
    void put(const char* name, const Image& image) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }

    // lptprog-sim on sim.bin, with its trace in sim.trace.
    run::Result simulator(const Image& device, const std::vector<std::string>& tool,
                          const std::string& locale = "C",
                          const std::vector<std::string>& sim_options = {}) const {
        put("sim.bin", device);
        std::vector<std::string> args = {"lptprog", "--image", path("sim.bin"), "--trace",
                                         path("sim.trace")};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        return run::run(LPTPROG_SIM, args, options);
    }

    // build/lptprog on the faked port holding hw.bin, with its trace in hw.trace, the calls it
    // made in hw.log and the device's contents at the end in hw.bin again.
    run::Result hardware(const Image& device, const std::vector<std::string>& tool,
                         const Settings& settings = {}, const std::string& locale = "C",
                         const std::string& stdout_path = "") const {
        put("hw.bin", device);
        std::filesystem::remove(path("hw.log"));
        Settings all = {{"LD_PRELOAD", FAKE_PARPORT},
                        {"LPT_FAKE_IMAGE", path("hw.bin")},
                        {"LPT_FAKE_IMAGE_OUT", path("hw.bin")},
                        {"LPT_FAKE_TRACE", path("hw.trace")},
                        {"LPT_FAKE_LOG", path("hw.log")}};
        all.insert(all.end(), settings.begin(), settings.end());
        // The child inherits them; the test itself never loads the library.
        for (const auto& [name, value] : all) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        options.stdout_path = stdout_path;
        run::Result result = run::run(LPTPROG, args, options);
        for (const auto& [name, value] : all) unsetenv(name.c_str());
        return result;
    }

    std::string dir;
};

std::string errno_text(int error) {
    return std::to_string(error);
}

// ---- whole runs ---------------------------------------------------------------------------

TEST_F(HardwareBuild, RunsLikeTheSimulator) {
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Image device;
        Image after;
        std::vector<std::string> sim_options;
        Settings settings;     // the same for the faked port
        bool refused = false;  // real-time scheduling and locking refused
    };
    const Case CASES[] = {
        {"program", {example("full.hex")}, patterned(), full_example(), {}, {}},
        {"verify", {"-v", example("full.hex")}, full_example(), full_example(), {}, {}},
        {"verify finds a mismatch", {"-v", example("full.hex")}, erased(), erased(), {}, {}},
        {"read", {"-r"}, patterned(), patterned(), {}, {}},
        {"read another identifier",
         {"-r"},
         erased(),
         erased(),
         {"--id", "1234"},
         {{"LPT_FAKE_ID", "1234"}}},
        {"program without real-time rights",
         {example("full.hex")},
         patterned(),
         full_example(),
         {},
         {{"LPT_FAKE_SCHED_ERRNO", errno_text(EPERM)}, {"LPT_FAKE_MLOCK_ERRNO", errno_text(EPERM)}},
         true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(c.device, c.tool, "C", c.sim_options);
        run::Result hw = hardware(c.device, c.tool, c.settings);

        EXPECT_EQ(sim.err, "");
        EXPECT_EQ(hw.err, "");
        EXPECT_EQ(hw.status, sim.status);
        EXPECT_EQ(hw.out, sim.out);
        EXPECT_EQ(trace_difference(path("hw.trace"),
                                   {path("sim.trace"), 0, /*without_interrupts=*/c.refused}),
                  "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), image_at(path("sim.bin"))), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
        Lines opened = c.refused ? Lines{"open /dev/parport0 O_RDWR", "PPCLAIM",
                                         "mlockall MCL_CURRENT MCL_FUTURE: EPERM"}
                                 : OPENED;
        EXPECT_EQ(lines_of(path("hw.log")), opened + CLOSED);
    }
}

// ---- the port cannot be had ---------------------------------------------------------------

TEST_F(HardwareBuild, APortThatCannotBeHadIsOneLineAndNothingElse) {
    const std::string base = direct_base();
    const std::string ioperm_call = "ioperm " + base + " 3 1";
    const std::string no_ioperm = "; ioperm " + base + ": Function not implemented\n";
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Settings settings;
        std::string out;
        Lines calls;
    };
    const Case CASES[] = {
        {"no ppdev",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev)" + no_ioperm,
         {"open /dev/parport0: ENOENT", ioperm_call + ": ENOSYS"}},
        {"not in group lp",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(EACCES)}},
         "lptprog: /dev/parport0: Permission denied (add yourself to group lp)" + no_ioperm,
         {"open /dev/parport0: EACCES", ioperm_call + ": ENOSYS"}},
        {"no such port",
         {"-r"},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENXIO)}},
         "lptprog: /dev/parport0: No such device or address (no such port)" + no_ioperm,
         {"open /dev/parport0: ENXIO", ioperm_call + ": ENOSYS"}},
        {"busy",
         {"-v", example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(EBUSY)}},
         "lptprog: /dev/parport0: Device or resource busy (another program is using the port)" +
             no_ioperm,
         {"open /dev/parport0: EBUSY", ioperm_call + ": ENOSYS"}},
        {"the claim fails",
         {example("full.hex")},
         {{"LPT_FAKE_CLAIM_ERRNO", errno_text(ENXIO)}},
         "lptprog: PPCLAIM /dev/parport0: No such device or address (no such port)" + no_ioperm,
         {"open /dev/parport0 O_RDWR", "PPCLAIM: ENXIO", "close /dev/parport0",
          ioperm_call + ": ENOSYS"}},
        {"direct I/O refused",
         {example("full.hex")},
         {{"LPT_FAKE_OPEN_ERRNO", errno_text(ENOENT)},
          {"LPT_FAKE_IOPERM_ERRNO", errno_text(EPERM)}},
         "lptprog: /dev/parport0: No such file or directory (modprobe ppdev); ioperm " + base +
             ": Operation not permitted (needs CAP_SYS_RAWIO; refused under Secure Boot "
             "lockdown)\n",
         {"open /dev/parport0: ENOENT", ioperm_call + ": EPERM"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result hw = hardware(patterned(), c.tool, c.settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, c.out);  // no prompt
        EXPECT_EQ(hw.err, "");
        EXPECT_EQ(contents(path("hw.trace")), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), patterned()), "");
        EXPECT_EQ(lines_of(path("hw.log")), c.calls);
    }
}

// ---- the port lost mid-run ----------------------------------------------------------------

TEST_F(HardwareBuild, AnAccessThatFailsEndsTheRunWithTheLinesPutToRest) {
    // Where the accesses fall comes from the simulator's run of the same program.
    run::Result sim = simulator(patterned(), {example("full.hex")});
    ASSERT_EQ(sim.status, 0);
    const std::string sim_trace = path("sim.trace");
    std::filesystem::rename(sim_trace, path("program.trace"));
    const std::string program_trace = path("program.trace");
    const std::string before_block_3 = sim.out.substr(0, sim.out.find("PROG. BLOCK #003"));
    Image blocks_0_and_1 = full_example(2);

    struct Case {
        const char* name;
        std::function<bool(const std::string& line, int windows)> pick;
        int error;
        const char* error_name;
        std::string out_before;
        const char* access;
        Image after;
    };
    const Case CASES[] = {
        {"the write before the prompt", [](const std::string&, int) { return true; }, EIO, "EIO",
         "", "writing the data register", patterned()},
        {"the first delay read", [](const std::string& l, int) { return l == "D"; }, ENODEV,
         "ENODEV", texts::PROMPT, "reading the data register", patterned()},
        {"the first status read", [](const std::string& l, int) { return l[0] == 'S'; }, EIO, "EIO",
         texts::PROMPT, "reading the status register", patterned()},
        // Windows: the start-up, then one per block; block 2 is loading when it fails.
        {"a write while block 2 loads",
         [](const std::string&, int windows) { return windows == 4; }, EIO, "EIO", before_block_3,
         "writing the data register", blocks_0_and_1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Point failing = find_access(program_trace, c.pick);
        ASSERT_NE(failing.access, 0u);
        run::Result hw = hardware(patterned(), {example("full.hex")},
                                  {{"LPT_FAKE_FAIL_AT", std::to_string(failing.access)},
                                   {"LPT_FAKE_FAIL_ERRNO", errno_text(c.error)}});
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, c.out_before + "lptprog: /dev/parport0: " + c.access +
                              " failed: " + std::strerror(c.error) + "\n");
        EXPECT_EQ(hw.err, "");
        // Every access before the failing one as the simulator made it, and nothing after.
        EXPECT_EQ(trace_difference(path("hw.trace"), {program_trace, failing.access}), "");
        // The failing access, then one last try to put the lines to rest, then the release.
        Lines after_failure = {failed_call(failing.line, c.error_name),
                               std::string("PPWDATA 00: ") + c.error_name};
        EXPECT_EQ(lines_of(path("hw.log")), OPENED + after_failure + CLOSED);
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
    }
}

// ---- standard output that cannot be written ------------------------------------------------

TEST_F(HardwareBuild, OutputThatCannotBeWrittenIsSaidOnceTheWholeRunIsDone) {
    const std::string small = path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    std::string problem = small_fs::mount_on(small);
    if (!problem.empty()) GTEST_SKIP() << "no small file system to fill: " << problem;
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
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(patterned(), c.tool);
        ASSERT_EQ(sim.status, 0);
        std::filesystem::remove(on_small);
        std::ofstream{on_small};
        for (const std::string& output : {std::string("/dev/full"), on_small}) {
            SCOPED_TRACE(output);
            run::Result hw = hardware(patterned(), c.tool, {}, "C", output);
            EXPECT_EQ(hw.status, 1);
            EXPECT_EQ(hw.err, "lptprog: standard output: No space left on device\n");
            EXPECT_EQ(trace_difference(path("hw.trace"), {path("sim.trace")}), "");
            EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
            EXPECT_EQ(lines_of(path("hw.log")), OPENED + CLOSED);
        }
        // What fitted is what the run prints, up to the page.
        EXPECT_EQ(contents(on_small), sim.out.substr(0, small_fs::SIZE));
    }
}

// ---- usage --------------------------------------------------------------------------------

TEST_F(HardwareBuild, TheUsageRoadsTouchNoDevice) {
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        const char* locale;
    };
    const Case CASES[] = {
        {"no argument", {}, "C"},
        {"no argument, UTF-8", {}, "C.UTF-8"},
        {"unknown option", {"-x"}, "C"},
        {"a lone dash", {"-"}, "C"},
        {"verify without a file", {"-v"}, "C.UTF-8"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(erased(), c.tool, c.locale);
        run::Result hw = hardware(erased(), c.tool, {}, c.locale);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, sim.out);
        EXPECT_NE(hw.out.find("Usage:-\n"), std::string::npos);
        EXPECT_EQ(hw.err, "");
        // Not opened, not claimed, no direct I/O asked for, nothing locked.
        EXPECT_FALSE(std::filesystem::exists(path("hw.log")) && contents(path("hw.log")) != "")
            << contents(path("hw.log"));
        EXPECT_EQ(contents(path("hw.trace")), "");
    }
}

}  // namespace
