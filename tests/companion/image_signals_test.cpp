// A break while lptprog-image replaces a file: the signal arrives while the temporary file
// beside the target exists (raised from fsync by a shim in front of the tool), and the tool
// must end with the signal's own status, the target as it was and nothing left beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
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

}  // namespace
