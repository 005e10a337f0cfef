// What the drivers say of themselves, against what they are: the line of a device that does
// not answer names the port and its kind on every driver, run by a small program of the
// hardware build (silent_line.cpp) on each faked port; the pages list the forms that the tool
// lists and the chips of the one chip table; and a setuid install's run on an FTDI chip, real
// libusb and all, with libusb's variables from the caller's environment.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drivers/ftdi/chips.h"

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

using namespace hw_support;

const std::string SILENT = "usually no device in the socket, or the adapter unpowered or on ";

// ---- the pages against the homes of what they list ----------------------------------------

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_in(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A manual page's source as its reader sees the words, line for line: the font macros'
// arguments joined (the alternating ones without a space), quotes, font escapes and the hyphen's
// escape gone; any other request an empty line.
std::vector<std::string> page_lines(const std::vector<std::string>& source) {
    auto unescaped = [](std::string text) {
        for (const char* escape : {"\\fB", "\\fI", "\\fR", "\\fP"}) {
            for (std::size_t at; (at = text.find(escape)) != std::string::npos;) text.erase(at, 3);
        }
        for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
        return text;
    };
    std::vector<std::string> lines;
    for (const std::string& line : source) {
        if (line.empty() || line[0] != '.') {
            lines.push_back(unescaped(line));
            continue;
        }
        const std::string macro = line.substr(1, line.find(' ') - 1);
        const bool alternating =
            macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos;
        if (macro != "B" && macro != "I" && !alternating) {
            lines.push_back("");
            continue;
        }
        std::string text;
        for (std::size_t at = macro.size() + 1; at < line.size();) {
            while (at < line.size() && line[at] == ' ') ++at;
            if (at >= line.size()) break;
            const bool quoted = line[at] == '"';
            const std::size_t from = quoted ? at + 1 : at;
            std::size_t end = line.find(quoted ? '"' : ' ', from);
            if (end == std::string::npos) end = line.size();
            if (!text.empty() && !alternating) text += ' ';
            text += line.substr(from, end - from);
            at = quoted && end < line.size() ? end + 1 : end;
        }
        lines.push_back(unescaped(text));
    }
    return lines;
}

// The lines as running text, every line end a space.
std::string running(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + " ";
    return text;
}

// "A, B or C".
std::string one_of(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The start of each form in the refusal's list, "A, B, or C" with lists of their own inside
// brackets: "/dev/parportN", "0xBASE", ...
std::vector<std::string> form_heads(const std::string& forms) {
    std::vector<std::string> heads;
    int depth = 0;
    std::string item;
    auto take = [&] {
        if (item.starts_with("or ")) item.erase(0, 3);
        heads.push_back(item.substr(0, item.find(' ')));
        item.clear();
    };
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const char c = forms[i];
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (depth == 0 && c == ',' && i + 1 < forms.size() && forms[i + 1] == ' ') {
            take();
            ++i;
            continue;
        }
        item += c;
    }
    take();
    return heads;
}

// The manual page has an entry for each form that the tool lists, in the same order, and the
// setup guide quotes the tool's line whole; the chips' names and IDs in the pages and the udev
// rule are those of the chip table.
TEST(Drivers, ThePagesListWhatTheDriversTake) {
    const std::vector<std::string> source = lines_in(file_text(DOCS_DIR "/lptprog.1"));
    const std::vector<std::string> page = page_lines(source);
    const std::string page_text = running(page);
    const std::string setup = file_text(DOCS_DIR "/hardware-setup.md");

    run::Options options;
    options.environment = {{"LPTPROG_PORT", "parport1"}};
    const run::Result refused = run::run(LPTPROG, {"lptprog", "-r"}, options);
    const std::string start = "lptprog: LPTPROG_PORT=parport1: not a port; it takes ";
    ASSERT_EQ(refused.err.compare(0, start.size(), start), 0) << refused.err;
    const std::string forms =
        refused.err.substr(start.size(), refused.err.size() - start.size() - 1);
    EXPECT_NE(setup.find("    " + refused.err), std::string::npos) << refused.err;

    // The entries of LPTPROG_PORT in ENVIRONMENT, up to the next variable.
    const auto environment = std::find(source.begin(), source.end(), ".SH ENVIRONMENT");
    const auto port = std::find(environment, source.end(), ".B LPTPROG_PORT");
    const auto floor = std::find(port, source.end(), ".B LPTPROG_ACCESS_NS");
    ASSERT_NE(floor, source.end());
    std::vector<std::string> entries;
    for (auto at = port + 1; at + 1 < floor; ++at) {
        if (*at == ".TP")
            entries.push_back(lower(page[static_cast<std::size_t>(at - source.begin()) + 1]));
    }
    std::vector<std::string> heads;
    for (const std::string& head : form_heads(forms)) heads.push_back(lower(head));
    EXPECT_EQ(entries, heads) << forms;

    std::vector<std::string> names, products, ids, in_setup;
    std::set<std::string> product_set;
    const std::string vendor = hex4(FTDI_VENDOR);
    for (const FtdiChip& chip : FTDI_CHIPS) {
        names.push_back(chip.name);
        products.push_back(hex4(chip.product));
        product_set.insert(hex4(chip.product));
        ids.push_back(vendor + ":" + hex4(chip.product));
        in_setup.push_back(hex4(chip.product) + " " + chip.name);
        if (chip.two_interfaces) {
            const std::string only =
                "no " + std::string(chip.name) + " found (only it has an interface B)";
            EXPECT_NE(page_text.find(only), std::string::npos) << only;
        }
    }
    std::vector<std::string> by_product = products;
    std::sort(by_product.begin(), by_product.end());
    std::string names_listed;
    for (const std::string& name : names) names_listed += (names_listed.empty() ? "" : ", ") + name;
    const std::string LISTED[] = {
        "(" + names_listed + ")",
        "no " + one_of(names) + " found",
        "vendor " + vendor + " with product " + one_of(products),
        "vendor " + vendor + " and products " + one_of(by_product),
        one_of(ids),
    };
    for (const std::string& listed : LISTED)
        EXPECT_NE(page_text.find(listed), std::string::npos) << listed;
    const std::string setup_listed = "vendor " + vendor + ", product " + one_of(in_setup);
    EXPECT_NE(setup.find(setup_listed), std::string::npos) << setup_listed;

    // The udev rule gives the right to each chip of the table, and to no other.
    std::set<std::string> ruled;
    const std::string product = "ATTR{idProduct}==\"";
    for (const std::string& line : lines_in(file_text(DOCS_DIR "/60-lptprog.rules"))) {
        if (line.empty() || line[0] == '#' || line.find(product) == std::string::npos) continue;
        EXPECT_NE(line.find("ATTR{idVendor}==\"" + vendor + "\""), std::string::npos) << line;
        ruled.insert(line.substr(line.find(product) + product.size(), 4));
    }
    EXPECT_EQ(ruled, product_set);
}

TEST(Drivers, TheLineOfASilentDeviceNamesThePortAndWhereElseTheAdapterMayBe) {
    const folder::Folder folder("lptprog-drivers");
    std::filesystem::create_directory(folder.at("proc"));
    const Settings parport = {{"LD_PRELOAD", FAKE_PARPORT},
                              {"LPT_FAKE_DIR", folder.path()},
                              {"LPT_FAKE_PROC", folder.at("proc")},
                              {"LPT_FAKE_IOPORTS", folder.at("ioports")}};
    struct Case {
        const char* name;
        Settings settings;
        std::string said;
    };
    std::vector<Case> cases = {
        {"the first port", parport, "/dev/parport0 (ppdev)\n" + SILENT + "another port\n"},
        {"GPIO lines", parport + Settings{{"LPTPROG_PORT", "/dev/gpiochip0:17,27,22,23,24"}},
         "/dev/gpiochip0 (GPIO)\n" + SILENT + "other lines\n"},
    };
#ifdef FAKE_FTDI
    const Settings ftdi = {{"LD_PRELOAD", FAKE_FTDI}, {"LPT_FAKE_DIR", folder.path()}};
    cases.push_back(
        {"an FT232H",
         ftdi + Settings{{"LPT_FAKE_FTDI_CHIPS", "232h:FT1"}, {"LPTPROG_PORT", "ftdi:"}},
         "FT232H FT1 (FTDI)\n" + SILENT + "other bits of the chip\n"});
    cases.push_back(
        {"interface B of an FT2232H",
         ftdi + Settings{{"LPT_FAKE_FTDI_CHIPS", "2232h:FT4XYZ12"}, {"LPTPROG_PORT", "ftdi:B"}},
         "FT2232H FT4XYZ12 interface B (FTDI)\n" + SILENT + "other bits of the chip\n"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run::Options options;
        options.environment = c.settings;
        const run::Result r = run::run(SILENT_LINE, {"silent_line"}, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.said);
    }
}

// libusb prints its enumeration on standard error when LIBUSB_DEBUG says so. A setuid install
// of lptprog, run by another user, takes that variable away before libusb starts; a run of the
// caller's own keeps it. The chip named is one no machine has (a serial number of the test's),
// so that nothing is opened: the run ends at once with the one line that no chip was found.
TEST(Drivers, ASetuidRunClearsLibusbsVariablesBeforeLibusbStarts) {
#ifndef FAKE_FTDI
    GTEST_SKIP() << "built without libftdi1";
#endif
    const passwd* nobody = getpwnam("nobody");
    if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
    const folder::Folder folder("lptprog-setuid");
    struct statvfs mount = {};
    if (statvfs(folder.path().c_str(), &mount) != 0 || (mount.f_flag & ST_NOSUID) != 0)
        GTEST_SKIP() << "the temporary folder is on a file system mounted nosuid";
    const std::string installed = folder.at("lptprog");
    std::filesystem::copy_file(LPTPROG, installed);
    ASSERT_EQ(chown(installed.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(installed.c_str(), 04755), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    struct Case {
        const char* name;
        bool setuid_run;  // started by nobody, so that the install's raised id counts
        bool debug_shown;
    };
    const Case CASES[] = {
        {"a setuid run", true, false},
        {"root's own run", false, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Options options;
        options.environment = {{"LPTPROG_PORT", "ftdi:0403:6014:LPTPROGTEST"},
                               {"LIBUSB_DEBUG", "4"}};
        if (c.setuid_run) {
            options.before_exec = [uid, gid] {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            };
        }
        const run::Result r = run::run(installed, {"lptprog", "-r"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("libusb") != std::string::npos, c.debug_shown) << r.err;
        // The run's own line comes last either way.
        EXPECT_NE(r.err.find("lptprog: ftdi: "), std::string::npos) << r.err;
    }
}

}  // namespace
