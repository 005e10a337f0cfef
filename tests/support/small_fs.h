// A folder that holds one page and no more, for runs whose standard output fills it: a tmpfs
// mounted in a mount namespace of the test process's own, so that the machine's mounts never
// change and the mount goes with the process, whichever way the test ends.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace small_fs {

constexpr std::size_t SIZE = 4096;

// Mounts the small file system on folder, an empty folder of the test's. "" once it is there,
// else the reason it cannot be had here, for the test to skip with.
inline std::string mount_on(const std::string& folder) {
    static bool own_namespace = false;
    if (!own_namespace) {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        // Mounts made here must not spread back into the machine's namespace.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        own_namespace = true;
    }
    const std::string options = "size=" + std::to_string(SIZE) + ",mode=0700";
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              options.c_str()) != 0)
        return std::string("mounting a tmpfs: ") + std::strerror(errno);
    return "";
}

// Before the test's folder is removed.
inline void unmount(const std::string& folder) {
    umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace small_fs
