#include "companion/image/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "paths/paths.h"

namespace image {

namespace {

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file while it exists, for the signal handler: plain data only.
volatile sig_atomic_t temporary_made = 0;
int temporary_folder = -1;
char temporary_name[NAME_MAX + 1];

void on_break(int signal_number) {
    if (temporary_made) unlinkat(temporary_folder, temporary_name, 0);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered as the handler returns: the signal's own end
}

// Held back while the temporary file comes and goes, so that the handler always knows of it.
class BreaksHeld {
  public:
    BreaksHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : BREAK_SIGNALS) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~BreaksHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    BreaksHeld(const BreaksHeld&) = delete;
    BreaksHeld& operator=(const BreaksHeld&) = delete;

  private:
    sigset_t before_;
};

std::string failed(const std::string& name, const char* what, int error) {
    return name + ": " + what + ": " + std::strerror(error);
}

// 0 when every byte went; otherwise the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

std::string write_in_place(const char* target, const paths::Target& where, std::string_view bytes) {
    // Opened through the file that was looked at, so that a name swapped for another file in
    // between can never have that one opened or overwritten.
    const int fd = paths::open_in_place(where);
    if (fd == -1 && errno == ESTALE)
        return std::string(target) + ": changed while it was being opened; not written";
    if (fd == -1) return failed(target, "cannot open", errno);
    int reason = write_all(fd, bytes);
    if (close(fd) != 0 && reason == 0 && errno != EINTR) reason = errno;
    return reason == 0 ? "" : failed(target, "cannot write", reason);
}

std::string replace(const char* target, const paths::Target& where, std::string_view bytes) {
    const int dir = where.folder();
    int fd = -1;
    for (int attempt = 0; fd == -1 && attempt < 100; ++attempt) {
        paths::temporary_name(where.name(), ".", temporary_name);
        const BreaksHeld held;
        fd = openat(dir, temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd != -1) {
            temporary_folder = dir;
            temporary_made = 1;
        }
        if (fd == -1 && errno != EEXIST) break;
    }
    if (fd == -1) return failed(target, "cannot create a temporary file beside it", errno);
    auto give_up = [&](std::string text) {
        const BreaksHeld held;
        if (fd != -1) close(fd);
        unlinkat(dir, temporary_name, 0);
        temporary_made = 0;
        return text;
    };

    if (where.exists()) {
        // The old file's owner where that may be given; a user who may not give it keeps the
        // file. Giving an owner clears the set-ID bits, and the mode never brings them back:
        // new contents must not run with the old file's rights.
        const struct stat& old = where.status();
        [[maybe_unused]] const int owned = fchown(fd, old.st_uid, old.st_gid);
        fchmod(fd, paths::carried_mode(old.st_mode));
    } else {
        fchmod(fd, paths::new_file_mode());
    }
    // Synced before the rename, so that the target is either the old file or the whole new one.
    int reason = write_all(fd, bytes);
    if (reason == 0 && fsync(fd) != 0) reason = errno;
    const int closed = close(fd);
    fd = -1;
    if (closed != 0 && reason == 0) reason = errno;
    if (reason != 0) return give_up(failed(target, "cannot write", reason));
    {
        const BreaksHeld held;
        // Only over the file that was looked at, or where there was none.
        const paths::Refusal changed = where.unchanged();
        if (changed != paths::Refusal::NONE)
            return give_up(std::string(target) + ": " + paths::refusal_text(changed));
        if (renameat(dir, temporary_name, dir, where.name()) != 0) {
            const int why = errno;
            return give_up(std::string(target) + ": cannot rename " + temporary_name +
                           " over it: " + std::strerror(why));
        }
        temporary_made = 0;
    }
    return "";
}

}  // namespace

void prepare_output() {
    std::signal(SIGXFSZ, SIG_IGN);
    for (int s : BREAK_SIGNALS) {
        struct sigaction now;
        sigaction(s, nullptr, &now);
        // A break that was ignored when the process started stays ignored.
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_break;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

std::string write_output(const char* target, std::string_view bytes) {
    if (target == nullptr) target = "-";
    if (target[0] == '\0') return "an empty name for the output";
    if (std::strcmp(target, "-") == 0) {
        const int reason = write_all(STDOUT_FILENO, bytes);
        return reason == 0 ? "" : failed("standard output", "cannot write", reason);
    }

    // Resolved once: the file looked at from here on is the one written or replaced.
    paths::Target where;
    int error = 0;
    const paths::Refusal refusal = where.resolve(target, &error);
    if (refusal == paths::Refusal::NO_FOLDER)
        return failed(target, "cannot create a temporary file beside it", error);
    if (refusal == paths::Refusal::SYSTEM) return failed(target, "cannot use", error);
    if (refusal != paths::Refusal::NONE)
        return std::string(target) + ": " + paths::refusal_text(refusal);
    if (where.descriptor() != -1) {
        const int reason = write_all(where.descriptor(), bytes);
        return reason == 0 ? "" : failed(target, "cannot write", reason);
    }
    if (where.exists() && S_ISDIR(where.status().st_mode))
        return std::string(target) + ": is a directory";
    if (where.exists() && !S_ISREG(where.status().st_mode))
        return write_in_place(target, where, bytes);
    return replace(target, where, bytes);
}

}  // namespace image
