// A whole round of lptprog-sim under valgrind's memcheck: a program of a partial image, a
// verify of it and a full read of the device. Memcheck must find no invalid access, no use of
// an uninitialised value and no block lost at the end, and each run must print, end and leave
// the image exactly as the same run without valgrind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

using folder::contents;

// Standard error without valgrind's own notes ("--PID-- ..."), which are no findings: this
// valgrind does not know openat2, says so, and the simulator then opens the image without it.
std::string without_valgrind_notes(const std::string& err) {
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        std::size_t digits = line.find_first_not_of("0123456789", 2);
        const bool note = line.rfind("--", 0) == 0 && digits != 2 && digits != std::string::npos &&
                          line.compare(digits, 2, "--") == 0;
        if (!note) kept += line;
        start = end;
    }
    return kept;
}

TEST(Memcheck, ProgramVerifyAndReadRunClean) {
    if (!std::filesystem::exists(VALGRIND)) GTEST_SKIP() << "valgrind is not installed";
    const folder::Folder folder("lptprog-memcheck");
    const std::string dir = folder.path();
    // The same image path but for one letter, in the same folder: the runs differ in valgrind
    // alone.
    const std::string plain_image = dir + "/plain.bin";
    const std::string checked_image = dir + "/check.bin";
    const std::string hex = EXAMPLES_DIR "/partial.hex";
    const std::vector<std::string> MEMCHECK = {
        "valgrind",
        "--quiet",
        "--error-exitcode=99",
        "--leak-check=full",
        "--show-leak-kinds=definite,indirect",
        "--errors-for-leak-kinds=definite,indirect",
        LPTPROG_SIM,
    };

    struct Step {
        const char* name;
        std::vector<std::string> tool;
    };
    const Step STEPS[] = {
        {"program", {hex}},
        {"verify", {"-v", hex}},
        {"read", {"-r"}},
    };
    run::Options options;
    options.lc_all = "C";
    for (const Step& s : STEPS) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> plain = {"lptprog-sim", "--image", plain_image, "--"};
        std::vector<std::string> checked = MEMCHECK;
        checked.insert(checked.end(), {"--image", checked_image, "--"});
        plain.insert(plain.end(), s.tool.begin(), s.tool.end());
        checked.insert(checked.end(), s.tool.begin(), s.tool.end());

        run::Result expected = run::run(LPTPROG_SIM, plain, options);
        run::Result result = run::run(VALGRIND, checked, options);
        ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
        EXPECT_EQ(without_valgrind_notes(result.err), expected.err);  // memcheck's findings
        EXPECT_EQ(result.status, expected.status);
        EXPECT_TRUE(result.out == expected.out) << result.out;
    }
    EXPECT_TRUE(contents(checked_image) == contents(plain_image));
    EXPECT_EQ(contents(plain_image).size(), 16384u);
}

}  // namespace
