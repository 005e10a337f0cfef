#include "paths/paths.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

namespace paths {

namespace {

// The kernel's own bound on the links of one path.
constexpr int MOST_LINKS = 40;

// An owned descriptor.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Where a walk ended: the folder, the name in it, and the file there when there is one; or a
// descriptor, when the walk ended at a link to a descriptor's name.
struct Found {
    Fd folder;
    std::string name;
    Fd object;
    struct stat status = {};
    int descriptor = -1;
    bool status_known = false;  // status is the file's, or the descriptor's
};

struct Walk {
    uid_t caller;
    int links = 0;
    int error = 0;
};

Refusal failed(Walk& walk, int error) {
    walk.error = error;
    return Refusal::SYSTEM;
}

// The folder to start from: the root for an absolute path, else from.
int start_of(std::string_view path, int from) {
    if (!path.empty() && path[0] == '/') return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (from < 0) return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fcntl(from, F_DUPFD_CLOEXEC, 0);
}

// A link that the caller may follow wherever it leads: the caller's own, or root's. Any other
// user's leads only to that user's own files.
bool trusted(const struct stat& link, const Walk& walk) {
    return link.st_uid == walk.caller || link.st_uid == 0;
}

// The descriptor that a name stands for, or -1 when it names no descriptor.
int descriptor_named(const char* name) {
    struct Named {
        const char* name;
        int fd;
    };
    constexpr Named NAMES[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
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

// path walked from the folder from (-1: the current folder), one name at a time, no name
// followed as a link before it has been looked at. ends_written: what path leads to is the
// written file itself, not a folder on the way to it.
Refusal walk_path(int from, std::string_view path, bool ends_written, Walk& walk, Found* found) {
    if (path.empty()) return failed(walk, ENOENT);
    Fd at(start_of(path, from));
    if (at.get() < 0) return failed(walk, errno);
    // A path that ends in a slash names a folder.
    const bool folder_only = path.back() == '/';
    std::string_view rest = path;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) rest = ".";
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        const bool last = rest.empty();

        // One look at the name: whatever it holds is held from here on, so that a link whose
        // owner is judged is the link whose target is read, and a folder looked at is the
        // folder walked into, however the name is swapped meanwhile.
        Fd held(openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat seen;
        if (held.get() < 0) {
            if (errno != ENOENT) return failed(walk, errno);
            if (!last) {
                walk.error = ENOENT;
                return Refusal::NO_FOLDER;
            }
            if (folder_only) return failed(walk, ENOENT);
            // Nothing there yet: a new file of this name in this folder.
            found->folder = std::move(at);
            found->name = part;
            return Refusal::NONE;
        }
        if (fstat(held.get(), &seen) != 0) return failed(walk, errno);

        if (S_ISLNK(seen.st_mode)) {
            if (++walk.links > MOST_LINKS) return failed(walk, ELOOP);
            char text[PATH_MAX];
            const ssize_t length = readlinkat(held.get(), "", text, sizeof text);
            if (length < 0) return failed(walk, errno);
            if (static_cast<std::size_t>(length) == sizeof text) return failed(walk, ENAMETOOLONG);
            std::string target(text, static_cast<std::size_t>(length));
            if (last && folder_only) target += '/';
            Found via;
            const int named = last && ends_written ? descriptor_named(target.c_str()) : -1;
            if (named >= 0) {
                // What the kernel's links under /proc/self/fd give for a descriptor is no path
                // (a pipe, a deleted file): the link is written through that descriptor, as
                // its name given itself is.
                via.descriptor = named;
                via.status_known = fstat(named, &via.status) == 0;
            } else {
                const Refusal refusal =
                    walk_path(at.get(), target, last && ends_written, walk, &via);
                // A link into a folder that is not there leads nowhere as well.
                if (last && refusal == Refusal::NO_FOLDER) return Refusal::DANGLING;
                if (refusal != Refusal::NONE) return refusal;
                if (via.object.get() < 0 && via.descriptor < 0) {
                    if (last) return Refusal::DANGLING;
                    return failed(walk, ENOENT);
                }
            }
            if (!trusted(seen, walk) && (!via.status_known || via.status.st_uid != seen.st_uid))
                return Refusal::FOREIGN_LINK;
            if (last) {
                *found = std::move(via);
                return Refusal::NONE;
            }
            if (!S_ISDIR(via.status.st_mode)) return failed(walk, ENOTDIR);
            at = std::move(via.object);
            continue;
        }

        if (last) {
            // The file itself, held: what is looked at from here on is this very file.
            if (folder_only && !S_ISDIR(seen.st_mode)) return failed(walk, ENOTDIR);
            found->folder = std::move(at);
            found->name = part;
            found->object = std::move(held);
            found->status = seen;
            found->status_known = true;
            return Refusal::NONE;
        }
        if (!S_ISDIR(seen.st_mode)) return failed(walk, ENOTDIR);
        at = std::move(held);
    }
    return failed(walk, ENOENT);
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
        ::close(fd);
        errno = reason;
        if (reason != EPROTOTYPE) return -1;
    }
    return -1;
}

}  // namespace

const char* refusal_text(Refusal refusal) {
    switch (refusal) {
        case Refusal::DANGLING:
            return "not writing through a dangling link";
        case Refusal::NO_READER:
            return "another user's FIFO that nobody reads; not waiting for a reader";
        case Refusal::FOREIGN_LINK:
            return "not writing through another user's link to a file that is not theirs";
        case Refusal::CHANGED:
            return "changed while it was in use; left as it is";
        case Refusal::CHANGED_LINK:
            return "changed to a link while it was in use; left as it is";
        default:
            return "";
    }
}

Refusal Target::resolve(const char* path, int* error) {
    close();
    *error = 0;
    descriptor_ = descriptor_named(path);
    if (descriptor_ >= 0) return Refusal::NONE;
    Walk walk{geteuid()};
    Found found;
    const Refusal refusal = walk_path(-1, path, true, walk, &found);
    if (refusal != Refusal::NONE) {
        *error = refusal == Refusal::NO_FOLDER ? ENOENT : walk.error;
        return refusal;
    }
    if (found.descriptor >= 0) {
        descriptor_ = found.descriptor;
        return Refusal::NONE;
    }
    if (found.name.size() > NAME_MAX || fstat(found.folder.get(), &folder_status_) != 0) {
        *error = found.name.size() > NAME_MAX ? ENAMETOOLONG : errno;
        return Refusal::SYSTEM;
    }
    std::memcpy(name_, found.name.c_str(), found.name.size() + 1);
    folder_ = found.folder.release();
    object_ = found.object.release();
    status_ = found.status;
    return Refusal::NONE;
}

Refusal Target::unchanged() const {
    struct stat now;
    if (fstatat(folder_, name_, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !exists() ? Refusal::NONE : Refusal::CHANGED;
    if (S_ISLNK(now.st_mode)) return Refusal::CHANGED_LINK;
    if (!exists() || now.st_dev != status_.st_dev || now.st_ino != status_.st_ino)
        return Refusal::CHANGED;
    return Refusal::NONE;
}

void Target::close() {
    for (int* fd : {&folder_, &object_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    descriptor_ = -1;
    name_[0] = '\0';
}

int open_in_place(const Target& target, Reader reader) {
    // The file that was looked at, reopened through its own descriptor.
    char self[sizeof "/proc/self/fd/" + 12];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", target.object());
    if (S_ISSOCK(target.status().st_mode)) return connect_socket(self);
    const bool at_once = reader == Reader::AWAITED_IF_OWN && S_ISFIFO(target.status().st_mode) &&
                         target.status().st_uid != geteuid();
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (at_once ? O_NONBLOCK : 0);
    int fd = open(self, flags);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: the name itself, never followed, and written only if it is the same file.
        fd = openat(target.folder(), target.name(), flags | O_NOFOLLOW);
        struct stat opened;
        if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != target.status().st_dev ||
                        opened.st_ino != target.status().st_ino)) {
            ::close(fd);
            errno = ESTALE;
            return -1;
        }
    }
    // Once a reader is there, writes wait for it as any writer's do.
    if (fd >= 0 && at_once) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

ssize_t (*random_bytes)(void* buffer, std::size_t length, unsigned flags) = getrandom;

void temporary_name(const char* name, const char* tag, char* out) {
    constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t RANDOM = 6;
    const std::size_t tag_length = std::strlen(tag);
    const std::size_t kept = std::min(std::strlen(name), NAME_MAX - tag_length - RANDOM);
    std::memcpy(out, name, kept);
    std::memcpy(out + kept, tag, tag_length);
    unsigned char random[RANDOM] = {};
    if (random_bytes(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No random bytes: the clock and the process still make clashes rare, and O_EXCL
        // makes a clash harmless.
        unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u ^
                             static_cast<unsigned long>(time(nullptr));
        for (unsigned char& r : random) r = static_cast<unsigned char>(seed >>= 5);
    }
    char* letters = out + kept + tag_length;
    for (std::size_t i = 0; i < RANDOM; ++i) letters[i] = LETTERS[random[i] % (sizeof LETTERS - 1)];
    letters[RANDOM] = '\0';
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace paths
