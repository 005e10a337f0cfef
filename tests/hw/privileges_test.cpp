// The privilege drop of the hardware build, called in children that start as a setuid or
// setgid install would (a setuid copy of a test would not do: the loader and the test runner
// treat it apart). Each child reports its ids and groups afterwards, and whether taking the
// raised ids back fails, as one line compared whole. The supplementary groups are the
// operator's own and stay as they were in every case.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/securebits.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/privileges.h"
#include "tests/support/run.h"

namespace {

std::string attempt(int result) {
    return result == 0 ? "taken" : strerrorname_np(errno);
}

std::string ids(const char* kind, unsigned r, unsigned e, unsigned s) {
    std::ostringstream text;
    text << kind << ' ' << r << ' ' << e << ' ' << s;
    return text.str();
}

// The ids, the supplementary groups, what the drop said, and what taking back raised_uid and
// raised_gid gives.
std::string state_after_drop(uid_t raised_uid, gid_t raised_gid) {
    const char* problem = drop_privileges();
    uid_t r, e, s;
    gid_t rg, eg, sg;
    getresuid(&r, &e, &s);
    getresgid(&rg, &eg, &sg);
    std::ostringstream text;
    text << ids("uid", r, e, s) << ", " << ids("gid", rg, eg, sg) << ", groups";
    gid_t groups[64];
    int count = getgroups(64, groups);
    if (count == 0) text << " none";
    for (int i = 0; i < count; ++i) text << ' ' << groups[i];
    text << ", " << (problem != nullptr ? problem : "dropped");
    text << ", uid back "
         << attempt(setresuid(static_cast<uid_t>(-1), raised_uid, static_cast<uid_t>(-1)));
    text << ", gid back " << attempt(setegid(raised_gid));
    return text.str();
}

// Runs set_up and then the drop in a child; the child's report, or why its set-up failed.
std::string in_child(const std::function<const char*()>& set_up, uid_t raised_uid,
                     gid_t raised_gid) {
    return run::in_child([&] {
               std::string text;
               if (const char* failed = set_up()) {
                   text = "set-up failed: ";
                   text += failed;
                   text += ": ";
                   text += strerrorname_np(errno);
               } else {
                   text = state_after_drop(raised_uid, raised_gid);
               }
               std::fputs(text.c_str(), stdout);
               return 0;
           })
        .out;
}

// Set-up steps for a child: each returns the name of the call that failed, or null.
const char* groups_are(std::vector<gid_t> groups) {
    return setgroups(groups.size(), groups.data()) == 0 ? nullptr : "setgroups";
}
const char* gids_are(gid_t r, gid_t e, gid_t s) {
    return setresgid(r, e, s) == 0 ? nullptr : "setresgid";
}
const char* uids_are(uid_t r, uid_t e, uid_t s) {
    return setresuid(r, e, s) == 0 ? nullptr : "setresuid";
}

class PrivilegeDrop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "children with raised ids can only be made by root";
        const passwd* user = getpwnam("nobody");
        const group* lp = getgrnam("lp");
        const group* users = getgrnam("users");
        if (user == nullptr || lp == nullptr || users == nullptr)
            GTEST_SKIP() << "needs the user nobody and the groups lp and users";
        nobody = user->pw_uid;
        nogroup = user->pw_gid;
        lp_gid = lp->gr_gid;
        users_gid = users->gr_gid;
    }

    // "uid 65534 65534 65534, gid 65534 65534 65534, groups none, dropped, ..."
    std::string all(uid_t uid, gid_t gid, const std::string& groups, const std::string& result,
                    const std::string& uid_back, const std::string& gid_back) const {
        std::ostringstream text;
        text << ids("uid", uid, uid, uid) << ", " << ids("gid", gid, gid, gid) << ", groups "
             << groups << ", " << result << ", uid back " << uid_back << ", gid back " << gid_back;
        return text.str();
    }

    uid_t nobody = 0;
    gid_t nogroup = 0, lp_gid = 0, users_gid = 0;
};

TEST_F(PrivilegeDrop, GivesUpRaisedIdsForGood) {
    const std::string lp = std::to_string(lp_gid), users = std::to_string(users_gid);
    struct Case {
        const char* name;
        std::function<const char*()> set_up;
        uid_t raised_uid;
        gid_t raised_gid;
        std::string after;
    };
    const Case CASES[] = {
        {"setuid root",
         [&] {
             if (auto f = groups_are({lp_gid})) return f;
             if (auto f = gids_are(nogroup, nogroup, nogroup)) return f;
             return uids_are(nobody, 0, 0);
         },
         0, 0, all(nobody, nogroup, lp, "dropped", "EPERM", "EPERM")},
        {"setgid lp",
         [&] {
             if (auto f = groups_are({users_gid})) return f;
             if (auto f = gids_are(nogroup, lp_gid, lp_gid)) return f;
             return uids_are(nobody, nobody, nobody);
         },
         0, lp_gid, all(nobody, nogroup, users, "dropped", "EPERM", "EPERM")},
        {"setuid and setgid root",
         [&] {
             if (auto f = groups_are({lp_gid, users_gid})) return f;
             if (auto f = gids_are(nogroup, 0, 0)) return f;
             return uids_are(nobody, 0, 0);
         },
         0, 0, all(nobody, nogroup, lp + " " + users, "dropped", "EPERM", "EPERM")},
        {"only the saved user id raised",
         [&] {
             if (auto f = groups_are({})) return f;
             if (auto f = gids_are(nogroup, nogroup, nogroup)) return f;
             return uids_are(nobody, nobody, 0);
         },
         0, 0, all(nobody, nogroup, "none", "dropped", "EPERM", "EPERM")},
        {"nobody, nothing raised",
         [&] {
             if (auto f = groups_are({users_gid})) return f;
             if (auto f = gids_are(nogroup, nogroup, nogroup)) return f;
             return uids_are(nobody, nobody, nobody);
         },
         0, 0, all(nobody, nogroup, users, "dropped", "EPERM", "EPERM")},
        // Root running a setgid install gives up the raised group and is root as before; that
        // root could take the group back is no failure.
        {"setgid lp, run by root",
         [&] {
             if (auto f = groups_are({users_gid})) return f;
             return gids_are(0, lp_gid, lp_gid);
         },
         0, lp_gid, all(0, 0, users, "dropped", "taken", "taken")},
        // Root is no raised privilege: its ids and groups are left as they are.
        {"root, nothing raised", [&] { return groups_are({lp_gid}); }, 0, 0,
         all(0, 0, lp, "dropped", "taken", "taken")},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_child(c.set_up, c.raised_uid, c.raised_gid), c.after);
    }
}

TEST_F(PrivilegeDrop, RefusesARunWhoseIdsCouldBeTakenBack) {
    // Capabilities that survive the change of ids let the process take root back: the check
    // after the drop must see it.
    std::string after = in_child(
        [&]() -> const char* {
            if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) return "prctl";
            if (auto f = groups_are({users_gid})) return f;
            if (auto f = gids_are(nogroup, nogroup, nogroup)) return f;
            return uids_are(nobody, 0, 0);
        },
        0, 0);
    if (after.starts_with("set-up failed: prctl"))
        GTEST_SKIP() << "no CAP_SETPCAP to keep capabilities across a change of ids";
    EXPECT_EQ(after, ids("uid", nobody, 0, nobody) + ", " + ids("gid", nogroup, nogroup, nogroup) +
                         ", groups " + std::to_string(users_gid) +
                         ", the raised user id could be taken back after giving it up, uid back "
                         "taken, gid back taken");
}

}  // namespace
