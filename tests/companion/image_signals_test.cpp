// A break while lptprog-image replaces a file: the signal arrives while the temporary file
// beside the target exists (raised from fsync by a shim in front of the tool), and the tool
// must end with the signal's own status, the target as it was and nothing left beside it. The
// same shim shows what each replaced file syncs before and after it takes the old one's place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>
#include <string>

#include "tests/companion/image_support.h"

namespace {

using namespace image_test;

TEST_F(ImageTool, ABreakDuringTheWriteLeavesTheTargetAndNothingElse) {
    const std::string hex = put("firmware.hex", hex_of(random_firmware()));
    struct Case {
        const char* name;
        int signal_number;
        bool ignored;  // when the tool starts
    };
    const Case CASES[] = {
        {"SIGINT", SIGINT, false},   {"SIGTERM", SIGTERM, false},      {"SIGHUP", SIGHUP, false},
        {"SIGQUIT", SIGQUIT, false}, {"SIGINT ignored", SIGINT, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("out.bin", "old");
        run::Options options;
        options.before_exec = [&] {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (c.ignored) std::signal(c.signal_number, SIG_IGN);
            setenv("IMAGE_SHIM_SIGNAL", std::to_string(c.signal_number).c_str(), 1);
            setenv("LD_PRELOAD", FSYNC_SHIM, 1);
        };
        run::Result r = image_tool({"bin", hex, "-o", path("out.bin")}, options);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        if (c.ignored) {
            // An ignored break stays ignored: the run goes to its end.
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(image_at(path("out.bin")) == random_firmware());
        } else {
            EXPECT_EQ(r.status, 128 + c.signal_number);
            EXPECT_EQ(contents(path("out.bin")), "old");
        }
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.hex", "out.bin"}));
    }
}

// The rename replaces only what the name held when it was looked at: a name that has become a
// link meanwhile is left as it is, with one line, and nothing is left beside it.
TEST_F(ImageTool, ANameThatBecameALinkWhileItWasWrittenIsLeftAsItIs) {
    const std::string hex = put("firmware.hex", hex_of(random_firmware()));
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an old file" : "a new file");
        std::filesystem::remove(path("out.bin"));
        if (exists) put("out.bin", "old");
        run::Options options;
        options.before_exec = [&] {
            setenv("IMAGE_SHIM_SWAP", path("out.bin").c_str(), 1);
            setenv("LD_PRELOAD", FSYNC_SHIM, 1);
        };
        run::Result r = image_tool({"bin", hex, "-o", path("out.bin")}, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + path("out.bin") +
                             ": changed to a link while it was in use; left as it is\n");
        EXPECT_EQ(std::filesystem::read_symlink(path("out.bin")), "elsewhere");
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.hex", "out.bin"}));
    }
}

// The device's image and -o's file reach the disk whole before they take the old file's name,
// and the rename with their folder after it; the trace and the waveform, a hundred megabytes
// of a run, are never synced. Each sync as the shim saw it, the temporary's random letters
// masked.
TEST_F(ImageTool, WhatReachesTheDiskBeforeAndAfterAFileIsReplaced) {
    const std::string hex = put("firmware.hex", hex_of(random_firmware()));
    struct Case {
        const char* name;
        const char* program;  // LPTPROG_IMAGE or LPTPROG_SIM
        std::vector<std::string> args;
        bool old_file;  // out.bin there before the run
        int status;
        std::string syncs;
    };
    const std::string image = path("device.bin"), trace = path("run.trace");
    const std::string vcd = path("run.vcd"), out = path("out.bin");
    const Case CASES[] = {
        {"-o over a file",
         LPTPROG_IMAGE,
         {"lptprog-image", "bin", hex, "-o", out},
         true,
         0,
         "file out.bin.XXXXXX\nfolder\n"},
        {"-o, a new file",
         LPTPROG_IMAGE,
         {"lptprog-image", "bin", hex, "-o", out},
         false,
         0,
         "file out.bin.XXXXXX\nfolder\n"},
        // Erased, then silent for ever: the image has changed, the trace is short.
        {"the image beside a trace and a waveform",
         LPTPROG_SIM,
         {"lptprog-sim", "--image", image, "--trace", trace, "--vcd", vcd, "--hang-at", "5", "--",
          hex},
         false,
         1,
         "file device.bin.sim-XXXXXX\nfolder\n"},
        {"a trace and a waveform alone",
         LPTPROG_SIM,
         {"lptprog-sim", "--trace", trace, "--vcd", vcd, "--absent", "--", "-r"},
         true,
         1,
         ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : files()) {
            if (name != "firmware.hex") std::filesystem::remove(path(name));
        }
        put("device.bin", filled(0x5A));
        if (c.old_file) put("out.bin", "old");
        const std::string log = path("syncs");
        run::Options options;
        options.before_exec = [&] {
            setenv("IMAGE_SHIM_LOG", log.c_str(), 1);
            setenv("LD_PRELOAD", FSYNC_SHIM, 1);
        };
        std::vector<std::string> args = c.args;
        run::Result r = run::run(c.program, args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string syncs = std::regex_replace(
            contents(log), std::regex("(\\.|sim-)[A-Za-z0-9]{6}\n"), "$1XXXXXX\n");
        EXPECT_EQ(syncs, c.syncs);
    }
}

}  // namespace
