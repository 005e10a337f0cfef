// Standard output that cannot be written, end to end: lptprog-sim with its output on a full
// device (/dev/full) and on a file system that is full after its first page. The run still
// goes to its end, access for access as the run whose output is read, and then ends with status
// 1 and one line naming the error on standard error. Output that fits changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/small_fs.h"
#include "tests/support/texts.h"

namespace {

using namespace images;

const std::string NO_SPACE = "lptprog: standard output: No space left on device\n";

class OutputFails : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.make("small", 0700);
        std::string problem = small_fs::mount_on(small);
        if (!problem.empty()) GTEST_SKIP() << "no small file system to fill: " << problem;
        mounted = true;
    }
    void TearDown() override {
        if (mounted) small_fs::unmount(small);
    }

    // An empty file on the small file system, for standard output.
    std::string small_output() const {
        std::string path = small + "/out";
        std::filesystem::remove(path);
        std::ofstream{path};
        return path;
    }

    // lptprog-sim on device.bin holding device, its trace in trace_path; standard output to a
    // pipe, or to stdout_path.
    run::Result sim(const Image& device, const std::vector<std::string>& sim_options,
                    const std::vector<std::string>& tool, const std::string& trace_path,
                    const std::string& stdout_path = "") const {
        folder.put("device.bin", device);
        std::vector<std::string> args = {"lptprog-sim", "--image", dir + "/device.bin", "--trace",
                                         trace_path};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.stdout_path = stdout_path;
        return run::run(LPTPROG_SIM, args, options);
    }

    folder::Folder folder{"lptprog-out"};
    const std::string dir = folder.path();
    const std::string small = folder.at("small");
    bool mounted = false;
};

TEST_F(OutputFails, TheRunGoesToItsEndAndThenSaysSo) {
    const std::string hex = example("full.hex");
    struct Case {
        const char* name;
        std::vector<std::string> sim_options, tool;
        Image device;
        std::string english;  // the failure's English line
    };
    // The first record of the file is block 0.
    const Image full = full_example(), other = patterned();
    unsigned at = 0;
    while (full[at] == other[at]) ++at;
    const std::string DIFFERS = texts::differs(hex, 0, at, full[at], other[at]);
    const std::string NO_DEVICE = texts::silent("start-up", texts::ABSENT);
    const Case CASES[] = {
        {"read", {}, {"-r"}, patterned(), ""},
        {"program", {}, {hex}, patterned(), ""},
        {"verify", {}, {"-v", hex}, full_example(), ""},
        // Status 1 anyway: the failure exit names the output's error as well.
        {"verify that finds a difference", {}, {"-v", hex}, patterned(), DIFFERS},
        {"read with no device", {"--absent"}, {"-r"}, patterned(), NO_DEVICE},
        {"usage", {}, {}, patterned(), texts::usage_english("lptprog-sim")},
    };
    const std::string trace = dir + "/trace", wanted_trace = dir + "/wanted.trace";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The same run with its output read to the end.
        run::Result wanted = sim(c.device, c.sim_options, c.tool, wanted_trace);
        ASSERT_EQ(wanted.err, c.english);
        const Image wanted_image = image_at(dir + "/device.bin");
        const std::string wanted_accesses = contents(wanted_trace);

        struct Target {
            const char* name;
            std::string path;
            bool fits;  // everything the run prints can be written there
        };
        const std::string on_small = small_output();
        const Target TARGETS[] = {
            {"/dev/full", "/dev/full", false},
            {"a file system that fills", on_small, wanted.out.size() <= small_fs::SIZE},
        };
        for (const Target& t : TARGETS) {
            SCOPED_TRACE(t.name);
            run::Result r = sim(c.device, c.sim_options, c.tool, trace, t.path);
            EXPECT_EQ(r.status, t.fits ? wanted.status : 1);
            // The failure's line, then the one about standard output.
            std::string err = c.english;
            if (!t.fits) err.append(NO_SPACE);
            EXPECT_EQ(r.err, err);
            EXPECT_TRUE(contents(trace) == wanted_accesses) << "the accesses differ";
            EXPECT_TRUE(image_at(dir + "/device.bin") == wanted_image);
        }
        // What fitted is what the run prints, up to the page.
        EXPECT_EQ(contents(on_small), wanted.out.substr(0, small_fs::SIZE));
    }
}

TEST_F(OutputFails, TheSimulatorsOwnFailureStillComesFirst) {
    // The trace fills the small file system too: status 2, after the tool's own line.
    const std::string trace = small + "/trace";
    run::Result r = sim(patterned(), {}, {"-r"}, trace, "/dev/full");
    EXPECT_EQ(r.status, 2);
    const std::string trace_line = "lptprog-sim: --trace " + trace + ": ";
    EXPECT_EQ(r.err.substr(0, NO_SPACE.size() + trace_line.size()), NO_SPACE + trace_line);
}

}  // namespace
