// The manual pages as a reader gets them: groff with every warning on, and man on an 80-column
// terminal. A warning, or a line wider than the terminal (an example line that the formatter
// cannot break), fails the page; so does a footer whose version is not the project's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/run.h"

namespace {

const char* const PAGES[] = {"lptprog.1", "lptprog-sim.1", "lptprog-image.1", "lptprog-pins.1"};
constexpr std::size_t COLUMNS = 80;

// Characters, not bytes: the pages hold typographic quotes and hyphens in UTF-8.
std::size_t columns(const std::string& line) {
    std::size_t count = 0;
    for (unsigned char c : line) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string source(const std::string& page) {
    std::ifstream in(std::string(DOCS_DIR) + "/" + page, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ManualPages, RenderWithoutAWarningWithinEightyColumns) {
    for (const char* page : PAGES) {
        SCOPED_TRACE(page);
        const std::string path = std::string(DOCS_DIR) + "/" + page;
        run::Options utf8;
        utf8.lc_all = "C.UTF-8";
        const run::Result groff =
            run::run(GROFF, {"groff", "-k", "-Tutf8", "-ww", "-z", "-man", path}, utf8);
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.err, "");

        run::Options terminal = utf8;
        terminal.environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
        const run::Result man = run::run(MAN, {"man", "-l", path}, terminal);
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "");
        EXPECT_NE(man.out, "");
        std::istringstream lines(man.out);
        unsigned number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            EXPECT_LE(columns(line), COLUMNS) << "line " << number << ": " << line;
        }
    }
}

// The version lives in CMake's project(); the footers say the same.
TEST(ManualPages, FootersCarryTheProjectsVersion) {
    for (const char* page : PAGES) {
        SCOPED_TRACE(page);
        const std::string text = source(page);
        const std::size_t th = text.find("\n.TH ");
        ASSERT_NE(th, std::string::npos);
        const std::string line = text.substr(th + 1, text.find('\n', th + 1) - th - 1);
        EXPECT_NE(line.find("\"lptprog " LPT_VERSION "\""), std::string::npos) << line;
    }
}

}  // namespace
