// What the drivers say of themselves, against what they are: the line of a device that does
// not answer names the port and its kind on every driver, run by a small program of the
// hardware build (silent_line.cpp) on each faked port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

using namespace hw_support;

const std::string SILENT = "usually no device in the socket, or the adapter unpowered or on ";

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

}  // namespace
