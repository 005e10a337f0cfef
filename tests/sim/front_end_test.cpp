// The end of a run of lptprog-sim: its status, an interrupt, and the descriptors it leaves to
// the tool. Whatever must end the process runs in a forked child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

#include "tests/sim/run_support.h"

namespace {

using namespace sim_test;

TEST_F(FrontEnd, StatusIsTheToolsUnlessSomethingWentWrong) {
    put("device.bin", patterned());
    struct Case {
        const char* name;
        Args args;
        void (*tool)();
        int tool_status;
        int status;
        std::string err;
    };
    const Case CASES[] = {
        {"clean run", {"--image", image_path}, erase_and_program, 0, 0, ""},
        {"the tool's failure", {"--absent"}, read_only, 1, 1, ""},
        {"a violation",
         {},
         [] { sim::the_port.write_data(0x07); },
         0,
         3,
         "lptprog-sim: access 1: expected a write of 00, 01, 03, 05, 11 or 13, saw W 07\n"},
        {"a violation after a failure",
         {},
         [] { sim::the_port.write_data(0x07); },
         1,
         3,
         "lptprog-sim: access 1: expected a write of 00, 01, 03, 05, 11 or 13, saw W 07\n"},
        {"a trace that cannot be written",
         {"--trace", "/dev/full"},
         read_only,
         0,
         2,
         "lptprog-sim: --trace /dev/full: No space left on device\n"},
        {"a waveform that cannot be written",
         {"--vcd", "/dev/full"},
         read_only,
         0,
         2,
         "lptprog-sim: --vcd /dev/full: No space left on device\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_sim(args, c.tool, c.tool_status);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(FrontEnd, InterruptEndsTheRunThroughTheToolsHandler) {
    put("device.bin", patterned());
    // Where the erase has been done: the interrupt comes while the block is loaded.
    start_device();
    device_erase();
    const std::uint64_t at = sim::the_port.accesses() + 1000;
    sim::the_port.reset();
    // The trace of the whole run, cut before the interrupted access.
    std::vector<sim::Access> log;
    sim::the_port.record(&log);
    erase_and_program();
    sim::the_port.reset();
    std::string expected;
    std::uint64_t accesses = 0;
    for (const sim::Access& a : log) {
        if (a.kind != 'I' && ++accesses == at) break;
        char line[8];
        if (a.kind == 'D') {
            std::snprintf(line, sizeof line, "D\n");
        } else if (a.kind == 'I') {
            std::snprintf(line, sizeof line, "I %d\n", a.value);
        } else {
            std::snprintf(line, sizeof line, "%c %x%x\n", a.kind, a.value >> 4, a.value & 15);
        }
        expected += line;
    }

    const std::string trace = dir + "/trace";
    ChildResult r = in_child([&] {
        if (!start_with({"lptprog-sim", "--image", image_path, "--trace", trace, "--interrupt-at",
                         std::to_string(at)}))
            return 2;
        platform_start();  // the tool's own handler: platform_exit_from_signal
        erase_and_program();
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(contents(image_path), erased());
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "trace"}));
    std::ifstream in(trace, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == expected);
}

TEST_F(FrontEnd, StandardDescriptorsAreOpenBeforeAnyFileOfOurs) {
    put("device.bin", patterned());
    ChildResult r = in_child([&] {
        close(0);
        close(1);
        if (!start_with({"lptprog-sim", "--image", image_path})) return 2;
        struct stat null = {}, in = {}, out = {};
        stat("/dev/null", &null);
        if (fstat(0, &in) != 0 || fstat(1, &out) != 0) return 10;
        if (in.st_rdev != null.st_rdev || out.st_rdev != null.st_rdev) return 11;
        return sim::finish(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(contents(image_path), patterned());
}

}  // namespace
