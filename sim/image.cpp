#include "sim/image.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/lines.h"
#include "sim/paths.h"

namespace sim {

void (*image_write_back_hook)() = nullptr;
void (*image_resolved_hook)() = nullptr;
bool image_openat2 = true;

namespace {

// Without openat2 (a kernel before 5.6, or valgrind): the same walk made by hand, one name at a
// time, none of them followed when it is a link.
int walk_without_links(int folder, const char* path, int flags) {
    int at = folder;
    bool own = false;
    if (*path == '/') {
        at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) return -1;
        own = true;
        while (*path == '/') ++path;
    }
    while (*path != '\0') {
        const char* end = std::strchr(path, '/');
        std::size_t length =
            end == nullptr ? std::strlen(path) : static_cast<std::size_t>(end - path);
        char name[NAME_MAX + 1];
        if (length > NAME_MAX) {
            if (own) ::close(at);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(name, path, length);
        name[length] = '\0';
        path += length;
        while (*path == '/') ++path;
        const bool last = *path == '\0';
        // O_PATH with O_NOFOLLOW opens a link itself rather than failing: fstat tells. Any
        // other opening of a link with O_NOFOLLOW fails with ELOOP by itself.
        const bool path_only = !last || (flags & O_PATH) != 0;
        const bool folder_only = !last || (flags & O_DIRECTORY) != 0;
        int next = path_only ? openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                             : openat(at, name, flags | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat st;
        if (next >= 0 && path_only && fstat(next, &st) == 0 &&
            (S_ISLNK(st.st_mode) || (folder_only && !S_ISDIR(st.st_mode)))) {
            error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            ::close(next);
            next = -1;
        }
        if (own) ::close(at);
        if (next < 0) {
            errno = error;
            return -1;
        }
        at = next;
        own = true;
    }
    if (!own) return openat(folder, ".", flags | O_CLOEXEC);
    return at;
}

// openat2 with RESOLVE_NO_SYMLINKS (Linux 5.6 and later): a link anywhere on the way, the last
// name included, is an error (ELOOP) rather than followed.
int open_without_links(int folder, const char* path, int flags) {
    if (image_openat2) {
        open_how how = {};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS;
        int fd = static_cast<int>(syscall(SYS_openat2, folder, path, &how, sizeof how));
        if (fd >= 0 || errno != ENOSYS) return fd;
        image_openat2 = false;
    }
    return walk_without_links(folder, path, flags);
}

bool read_exactly(int fd, std::uint8_t* data, std::size_t size, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        ssize_t n = read(fd, data + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

bool pwrite_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string size_reason(off_t size) {
    return "is " + std::to_string(size) + " bytes, expected " + std::to_string(MEMORY_SIZE);
}

// The temporary's random part, from the letters and digits that mkstemp uses.
void random_suffix(char* six) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random bytes: the clock and the process still make clashes rare, and O_EXCL
        // makes a clash harmless.
        unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u ^
                             static_cast<unsigned long>(time(nullptr));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed >>= 5);
    }
    for (int i = 0; i < 6; ++i) six[i] = LETTERS[bytes[i] % (sizeof LETTERS - 1)];
}

}  // namespace

bool ImageFile::open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
                     std::string* reason) {
    auto fail = [&](std::string why) {
        *reason = std::move(why);
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
        return false;
    };
    // Resolved once: links followed to the file that the name means now.
    std::string resolved, folder, name;
    char buffer[PATH_MAX];
    if (realpath(path, buffer) != nullptr) {
        resolved = buffer;
    } else {
        if (errno != ENOENT) return fail(std::strerror(errno));
        struct stat link;
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            return fail("not writing through a dangling link");
        // A new image: its folder resolved, its own name as given.
        split_path(path, &folder, &name);
        if (name.empty()) return fail(std::strerror(ENOENT));
        if (realpath(folder.c_str(), buffer) == nullptr)
            return fail(std::string("cannot make a file beside it: ") + std::strerror(errno));
        resolved = std::string(buffer) + (std::strcmp(buffer, "/") == 0 ? "" : "/") + name;
    }
    split_path(resolved.c_str(), &folder, &name);
    if (name.size() >= sizeof name_) return fail(std::strerror(ENAMETOOLONG));
    std::strcpy(name_, name.c_str());
    if (image_resolved_hook != nullptr) image_resolved_hook();

    folder_ = open_without_links(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
    if (folder_ < 0) {
        if (errno == ELOOP) return fail("its folder changed to a link while it was opened");
        return fail(std::string("cannot make a file beside it: ") + std::strerror(errno));
    }
    if (fstat(folder_, &folder_status_) != 0) return fail(std::strerror(errno));

    // Looked at first without opening it, so that a device node is never opened.
    int probe = open_without_links(folder_, name_, O_PATH);
    exists_ = probe >= 0;
    if (!exists_ && errno == ELOOP) return fail("changed to a link while it was opened");
    if (!exists_ && errno != ENOENT) return fail(std::strerror(errno));
    if (!exists_) {
        contents->fill(0xFF);
        return true;
    }
    struct stat probed;
    int probe_error = fstat(probe, &probed) == 0 ? 0 : errno;
    ::close(probe);
    if (probe_error != 0) return fail(std::strerror(probe_error));
    if (S_ISDIR(probed.st_mode)) return fail("is a directory");
    if (!S_ISREG(probed.st_mode)) return fail("is not a regular file");
    if (probed.st_size != static_cast<off_t>(MEMORY_SIZE)) return fail(size_reason(probed.st_size));

    // Read and write: the run may replace it, so a file the user cannot write is refused now
    // rather than replaced at the end. Owner and mode come from this descriptor.
    int fd = open_without_links(folder_, name_, O_RDWR | O_NOCTTY);
    if (fd < 0 && errno == ELOOP) return fail("changed to a link while it was opened");
    if (fd < 0) return fail(std::strerror(errno));
    bool same = fstat(fd, &status_) == 0 && status_.st_dev == probed.st_dev &&
                status_.st_ino == probed.st_ino;
    std::size_t got = 0;
    bool read_ok = same && read_exactly(fd, contents->data(), MEMORY_SIZE, &got);
    int read_errno = errno;
    ::close(fd);
    if (!same) return fail("changed while it was opened");
    if (!read_ok) return fail(std::strerror(read_errno));
    if (got != MEMORY_SIZE) return fail(size_reason(static_cast<off_t>(got)));
    return true;
}

bool ImageFile::make_temporary(const std::array<std::uint8_t, MEMORY_SIZE>& contents,
                               std::string* reason) {
    constexpr char SUFFIX[] = ".sim-XXXXXX";
    const std::size_t length = std::strlen(name_);
    if (length + sizeof SUFFIX > sizeof temp_name_) {
        *reason = std::string("cannot make a file beside it: ") + std::strerror(ENAMETOOLONG);
        return false;
    }
    std::memcpy(temp_name_, name_, length);
    std::memcpy(temp_name_ + length, SUFFIX, sizeof SUFFIX);
    // No signal between making the file and noting it, so that the signal path removes it.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    for (int tries = 0; tries < 100; ++tries) {
        random_suffix(temp_name_ + length + sizeof SUFFIX - 7);
        // O_EXCL: a file or a link already at this name is never used.
        fd_ = openat(folder_, temp_name_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    int made_errno = errno;
    if (fd_ >= 0) temporary_ = MADE;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
        *reason = std::string("cannot make a file beside it: ") + std::strerror(made_errno);
        return false;
    }
    // The new image keeps the old one's owner, where we may give it away, and its mode.
    if (exists_ && geteuid() == 0 && fchown(fd_, status_.st_uid, status_.st_gid) != 0) {
        // root that may not give the file away keeps it; the contents matter, not the owner
    }
    fchmod(fd_, exists_ ? status_.st_mode & 07777 : 0666 & ~current_umask());
    if (!write_all(fd_, contents.data(), MEMORY_SIZE)) {
        *reason = std::string("cannot fill a file beside it: ") + std::strerror(errno);
        remove_temporary();
        return false;
    }
    original_ = contents;
    temporary_ = FILLED;
    return true;
}

void ImageFile::remove_temporary() {
    temporary_ = NONE;
    ::close(fd_);
    fd_ = -1;
    unlinkat(folder_, temp_name_, 0);
}

int ImageFile::write_back_safely(const std::uint8_t* contents) {
    if (temporary_ == NONE) return 0;
    if (temporary_ == MADE || std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {
        remove_temporary();
        return 0;
    }
    temporary_ = NONE;
    int error = 0;
    if (!pwrite_all(fd_, contents, MEMORY_SIZE)) error = errno;
    if (error == 0 && image_write_back_hook != nullptr) image_write_back_hook();
    if (error == 0 && fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    // In the folder the name resolved to, whatever its path names by now.
    if (error == 0 && renameat(folder_, temp_name_, folder_, name_) != 0) error = errno;
    if (error != 0) {
        unlinkat(folder_, temp_name_, 0);
        return error;
    }
    // The rename reaches the disk with the folder.
    int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    return 0;
}

bool ImageFile::write_back(const std::uint8_t* contents, std::string* reason) {
    int error = write_back_safely(contents);
    if (error != 0) *reason = std::string("cannot write back: ") + std::strerror(error);
    return error == 0;
}

void ImageFile::discard() {
    if (temporary_ != NONE) remove_temporary();
}

}  // namespace sim
