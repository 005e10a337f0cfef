// The records of a setuid install's run, in children that start as such a run does (the user's
// own real id, root's effective and saved ones; a setuid copy of a test would not do, since
// the loader would drop the faked calls), on the faked port linked into the test: the port is
// taken with the raised rights, and the trace is made with the caller's, once they are dropped,
// so that it is the caller's file, and only where the caller may write.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

class SetuidRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "children with raised ids can only be made by root";
        const passwd* user = getpwnam("nobody");
        if (user == nullptr) GTEST_SKIP() << "needs the user nobody";
        nobody = user->pw_uid;
        nogroup = user->pw_gid;
        // Root's folder, which the caller may read but not write, and one of the caller's own.
        ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
        callers = folder.make("callers");
        ASSERT_EQ(chown(callers.c_str(), nobody, nogroup), 0);
    }

    // A run of the caller's through a setuid install, the trace named: the port taken, two
    // accesses, the normal end. Its status and what it said.
    run::Result run_as_setuid(const std::string& trace) const {
        return run::in_child([&] {
            setenv("LPT_FAKE_DIR", callers.c_str(), 1);
            setenv("LPT_FAKE_SECURE", "1", 1);
            setenv("LPTPROG_ACCESS_NS", "0", 1);
            setenv("LPTPROG_TRACE", trace.c_str(), 1);
            if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
                setresuid(nobody, 0, 0) != 0)
                return 126;
            platform_start();
            port_acquire();
            port_write_data(0x01);
            port_write_data(0x00);
            platform_exit(0);
        });
    }

    folder::Folder folder{"lptprog-setuid-records"};
    std::string callers;
    uid_t nobody = 0;
    gid_t nogroup = 0;
};

TEST_F(SetuidRecords, TheTraceIsTheCallersFile) {
    const std::string trace = callers + "/run.trace";
    const run::Result r = run_as_setuid(trace);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    struct stat st = {};
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    const std::string text = folder::contents(trace);
    EXPECT_TRUE(
        text.starts_with("# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 0\n"
                         "W 01 @0\nW 00 @"))
        << text;
}

// Root's folder is refused as it is to the caller, as the simulator's files are: nothing is
// made there.
TEST_F(SetuidRecords, ATraceWhereOnlyRootMayWriteIsRefused) {
    const std::string trace = folder.at("run.trace");
    const run::Result r = run_as_setuid(trace);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lptprog: LPTPROG_TRACE=" + trace + ": Permission denied\n");
    EXPECT_FALSE(std::filesystem::exists(trace));
    EXPECT_EQ(folder::listing(folder.path()), (std::vector<std::string>{"callers"}));
}

}  // namespace
