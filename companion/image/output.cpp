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

// The temporary file beside the target while it exists, for the signal handler too.
paths::Replacement temporary;

void on_break(int signal_number) {
    temporary.discard();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered as the handler returns: the signal's own end
}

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
    if (!temporary.make(where, "."))
        return failed(target, "cannot create a temporary file beside it", errno);
    const int reason = write_all(temporary.fd(), bytes);
    if (reason != 0) {
        temporary.discard();
        return failed(target, "cannot write", reason);
    }
    // Synced before the rename, so that the target is either the old file or the whole new one.
    const paths::Placed placed = temporary.put_in_place(paths::Sync::TO_DISK);
    if (placed.at_rename)
        return std::string(target) + ": cannot rename " + temporary.name() +
               " over it: " + std::strerror(placed.error);
    if (placed.refusal == paths::Refusal::SYSTEM)
        return failed(target, "cannot write", placed.error);
    if (placed.refusal != paths::Refusal::NONE)
        return std::string(target) + ": " + paths::refusal_text(placed.refusal);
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
