#include "companion/image/output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// The descriptor that a name stands for, or -1 when it names no descriptor.
int descriptor_named(const char* name) {
    struct Named {
        const char* name;
        int fd;
    };
    constexpr Named NAMES[] = {{"-", 1}, {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
    for (const Named& n : NAMES) {
        if (std::strcmp(name, n.name) == 0) return n.fd;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) != 0) continue;
        const char* digits = name + length;
        if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return -1;
        errno = 0;
        const long fd = std::strtol(digits, nullptr, 10);
        return errno == 0 && fd <= INT_MAX ? static_cast<int>(fd) : -1;
    }
    return -1;
}

// A socket is no file to open: it is connected to, in whichever kind it listens.
int connect_socket(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(address.sun_path, path);
    for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd == -1) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        const int reason = errno;
        close(fd);
        errno = reason;
        if (reason != EPROTOTYPE) return -1;
    }
    return -1;
}

std::string write_in_place(const char* target, const struct stat& seen, std::string_view bytes) {
    int fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd == -1 && errno == ENXIO && S_ISSOCK(seen.st_mode)) fd = connect_socket(target);
    if (fd == -1) return failed(target, "cannot open", errno);
    // Written only if it is still what was looked at: a name swapped for another file in
    // between would otherwise have that file overwritten from its start.
    struct stat opened;
    if (!S_ISSOCK(seen.st_mode) &&
        (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)) {
        close(fd);
        return std::string(target) + ": changed while it was being opened; not written";
    }
    int reason = write_all(fd, bytes);
    if (close(fd) != 0 && reason == 0 && errno != EINTR) reason = errno;
    return reason == 0 ? "" : failed(target, "cannot write", reason);
}

// A name of six random letters and digits behind the target's own.
bool make_temporary_name(const std::string& base) {
    constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    std::string name = base + ".";
    for (unsigned char r : random) name += LETTERS[r % (sizeof LETTERS - 1)];
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(temporary_name, name.c_str(), name.size() + 1);
    return true;
}

std::string replace(const char* target, const std::string& folder, const std::string& base,
                    const struct stat* old, std::string_view bytes) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1) return failed(target, "cannot create a temporary file beside it", errno);
    int fd = -1;
    for (int attempt = 0; fd == -1 && attempt < 100; ++attempt) {
        if (!make_temporary_name(base)) break;
        const BreaksHeld held;
        fd = openat(dir, temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd != -1) {
            temporary_folder = dir;
            temporary_made = 1;
        }
        if (fd == -1 && errno != EEXIST) break;
    }
    if (fd == -1) {
        const int reason = errno;
        close(dir);
        return failed(target, "cannot create a temporary file beside it", reason);
    }
    auto give_up = [&](std::string text) {
        const BreaksHeld held;
        if (fd != -1) close(fd);
        unlinkat(dir, temporary_name, 0);
        temporary_made = 0;
        close(dir);
        return text;
    };

    if (old != nullptr) {
        // The old file's owner where that may be given; a user who may not give it keeps the
        // file. Giving an owner clears the set-ID bits, so the mode comes after it.
        [[maybe_unused]] const int owned = fchown(fd, old->st_uid, old->st_gid);
        fchmod(fd, old->st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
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
        if (renameat(dir, temporary_name, dir, base.c_str()) != 0) {
            const int why = errno;
            return give_up(std::string(target) + ": cannot rename " + folder + "/" +
                           temporary_name + " over it: " + std::strerror(why));
        }
        temporary_made = 0;
    }
    close(dir);
    return "";
}

// The folder and the name in it; the folder of a bare name is the current one.
void split_path(const std::string& path, std::string* folder, std::string* base) {
    const std::size_t slash = path.rfind('/');
    // Whole strings moved in: assigning a literal here trips a false -Wrestrict in g++ 12.
    std::string in = slash == std::string::npos ? std::string(".")
                     : slash == 0               ? std::string("/")
                                                : path.substr(0, slash);
    *folder = std::move(in);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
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
    const int fd = descriptor_named(target);
    if (fd != -1) {
        const int reason = write_all(fd, bytes);
        if (reason == 0) return "";
        return failed(std::strcmp(target, "-") == 0 ? "standard output" : target, "cannot write",
                      reason);
    }

    struct stat link, info;
    std::string folder, base;
    if (lstat(target, &link) != 0) {
        if (errno != ENOENT) return failed(target, "cannot use", errno);
        split_path(target, &folder, &base);
        if (base.empty()) return std::string(target) + ": is a directory";
        return replace(target, folder, base, nullptr, bytes);
    }
    if (stat(target, &info) != 0) {
        if (S_ISLNK(link.st_mode) && errno == ENOENT) {
            return std::string(target) + ": not writing through a dangling link";
        }
        return failed(target, "cannot use", errno);
    }
    if (S_ISDIR(info.st_mode)) return std::string(target) + ": is a directory";
    if (!S_ISREG(info.st_mode)) return write_in_place(target, info, bytes);

    // The file that a link names is the one replaced, beside itself; the link stays.
    char* real = realpath(target, nullptr);
    if (real == nullptr) return failed(target, "cannot use", errno);
    split_path(real, &folder, &base);
    std::free(real);
    return replace(target, folder, base, &info, bytes);
}

}  // namespace image
