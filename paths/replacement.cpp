// One file replaced whole through a temporary file beside it (paths/paths.h).
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "paths/paths.h"

namespace paths {

namespace {

// Every signal held back for a scope: a handler that removes the temporary must find it noted
// whenever it exists, and never find it noted once it has taken the target's name.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// Enough tries that a name taken by chance never stops a run; a folder that refuses every
// name has another reason, which the last try gives.
constexpr int NAME_TRIES = 100;

}  // namespace

bool Replacement::make(const Target& target, const char* tag) {
    discard();
    target_ = &target;
    folder_ = target.folder();
    {
        const SignalsHeld held;
        for (int tries = 0; tries < NAME_TRIES; ++tries) {
            temporary_name(target.name(), tag, name_);
            // O_EXCL: a file or a link already at this name is never opened, let alone
            // written through.
            fd_ = openat(folder_, name_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) return false;
        made_ = 1;
    }
    if (target.exists()) {
        // The old file's owner where it may be given (root, or a user keeping one of their
        // groups); one that may not be given is kept by the caller, since the contents matter,
        // not the owner. The mode follows the owner, as giving an owner clears set-ID bits.
        const struct stat& old = target.status();
        [[maybe_unused]] const int owned = fchown(fd_, old.st_uid, old.st_gid);
        fchmod(fd_, carried_mode(old.st_mode));
    } else {
        fchmod(fd_, new_file_mode());
    }
    return true;
}

Placed Replacement::put_in_place(Sync sync) {
    Placed placed;
    if (!made()) return placed;
    if (sync == Sync::TO_DISK && fsync(fd_) != 0) placed.error = errno;
    if (::close(fd_) != 0 && placed.error == 0 && errno != EINTR) placed.error = errno;
    fd_ = -1;
    if (placed.error != 0) {
        discard();
        placed.refusal = Refusal::SYSTEM;
        return placed;
    }
    {
        const SignalsHeld held;
        // Only over the file that was looked at, or where there was none: one that took the
        // name meanwhile is left as it is.
        placed.refusal = target_->unchanged();
        if (placed.refusal == Refusal::NONE &&
            renameat(folder_, name_, folder_, target_->name()) != 0) {
            placed.error = errno;
            placed.refusal = Refusal::SYSTEM;
            placed.at_rename = true;
        }
        if (placed.refusal != Refusal::NONE) {
            discard();
            return placed;
        }
        made_ = 0;
    }
    if (sync == Sync::TO_DISK) {
        // The rename reaches the disk with the folder.
        const int opened = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened >= 0) {
            fsync(opened);
            ::close(opened);
        }
    }
    return placed;
}

void Replacement::discard() {
    const SignalsHeld held;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (made()) unlinkat(folder_, name_, 0);
    made_ = 0;
}

}  // namespace paths
