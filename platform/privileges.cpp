// A setuid or setgid install needs its privileges for the port only: they are given up for
// good once the port is held, before any file of the operator's is opened.
#include "platform/privileges.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char drop_problem[160];

const char* failed_call(const char* call) {
    std::snprintf(drop_problem, sizeof drop_problem, "cannot give up the raised privileges: %s: %s",
                  call, std::strerror(errno));
    return drop_problem;
}

}  // namespace

const char* drop_privileges() {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0) return failed_call("getresuid");
    if (getresgid(&rgid, &egid, &sgid) != 0) return failed_call("getresgid");
    if (ruid == euid && ruid == suid && rgid == egid && rgid == sgid) return nullptr;
    // The supplementary groups are the operator's own, as the login gave them: they stay, so
    // that a file the operator may read through a group is still found. The group id goes
    // first: once the user id is given up, the group id can no longer be.
    if (setresgid(rgid, rgid, rgid) != 0) return failed_call("setresgid");
    if (setresuid(ruid, ruid, ruid) != 0) return failed_call("setresuid");
    // Given up for good only when taking them back fails. Root running a setgid install is
    // still root, and may take any id it likes.
    if (ruid == 0) return nullptr;
    uid_t raised_uid = euid != ruid ? euid : suid;
    gid_t raised_gid = egid != rgid ? egid : sgid;
    if (raised_uid != ruid &&
        setresuid(static_cast<uid_t>(-1), raised_uid, static_cast<uid_t>(-1)) == 0)
        return "the raised user id could be taken back after giving it up";
    if (raised_gid != rgid && setegid(raised_gid) == 0)
        return "the raised group id could be taken back after giving it up";
    return nullptr;
}
