// What the drivers say of themselves, against what they are: the line of a device that does
// not answer names the port and its kind on every driver, run by a small program of the
// hardware build (silent_line.cpp) on each faked port; and a setuid install's run on an FTDI
// chip, real libusb and all, with libusb's variables from the caller's environment.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
