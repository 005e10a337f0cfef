#include "sim/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/lines.h"
#include "paths/paths.h"

namespace sim {

void (*image_write_back_hook)() = nullptr;
void (*image_resolved_hook)() = nullptr;

namespace {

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

std::string size_reason(off_t size) {
    return "is " + std::to_string(size) + " bytes, expected " + std::to_string(MEMORY_SIZE);
}

}  // namespace

bool ImageFile::open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
                     std::string* reason) {
    auto fail = [&](std::string why) {
        *reason = std::move(why);
        target_.close();
        return false;
    };
    // Resolved once: from here on the image is the name in the folder that this found.
    int error = 0;
    const paths::Refusal refusal = target_.resolve(path, &error);
    if (refusal == paths::Refusal::NO_FOLDER)
        return fail(std::string("cannot make a file beside it: ") + std::strerror(error));
    if (refusal == paths::Refusal::SYSTEM) return fail(std::strerror(error));
    if (refusal != paths::Refusal::NONE) return fail(paths::refusal_text(refusal));
    if (target_.descriptor() >= 0) return fail("is not a regular file");
    if (image_resolved_hook != nullptr) image_resolved_hook();

    switch (target_.unchanged()) {
        case paths::Refusal::NONE:
            break;
        case paths::Refusal::CHANGED_LINK:
            return fail("changed to a link while it was opened");
        default:
            return fail("changed while it was opened");
    }
    exists_ = target_.exists();
    if (!exists_) {
        contents->fill(0xFF);
        return true;
    }
    // Looked at through the descriptor of the resolution, so that a device node is never opened.
    const struct stat& probed = target_.status();
    if (S_ISDIR(probed.st_mode)) return fail("is a directory");
    if (!S_ISREG(probed.st_mode)) return fail("is not a regular file");
    if (probed.st_size != static_cast<off_t>(MEMORY_SIZE)) return fail(size_reason(probed.st_size));

    // Read and write: the run may replace it, so a file the user cannot write is refused now
    // rather than replaced at the end. Owner and mode come from this descriptor.
    int fd = openat(target_.folder(), target_.name(), O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
    // No signal between making the file and noting it, so that the signal path removes it.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    for (int tries = 0; tries < 100; ++tries) {
        paths::temporary_name(target_.name(), ".sim-", temp_name_);
        // O_EXCL: a file or a link already at this name is never used.
        fd_ = openat(target_.folder(), temp_name_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    int made_errno = errno;
    if (fd_ >= 0) temporary_ = MADE;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
        *reason = std::string("cannot make a file beside it: ") + std::strerror(made_errno);
        return false;
    }
    // The new image keeps the old one's owner, where we may give it away, and its mode, but
    // never its set-ID bits.
    if (exists_ && geteuid() == 0 && fchown(fd_, status_.st_uid, status_.st_gid) != 0) {
        // root that may not give the file away keeps it; the contents matter, not the owner
    }
    fchmod(fd_, exists_ ? paths::carried_mode(status_.st_mode) : paths::new_file_mode());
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
    unlinkat(target_.folder(), temp_name_, 0);
}

const char* ImageFile::write_back_safely(const std::uint8_t* contents) {
    if (temporary_ == NONE) return nullptr;
    if (temporary_ == MADE || std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {
        remove_temporary();
        return nullptr;
    }
    temporary_ = NONE;
    int error = 0;
    if (!pwrite_all(fd_, contents, MEMORY_SIZE)) error = errno;
    if (error == 0 && image_write_back_hook != nullptr) image_write_back_hook();
    if (error == 0 && fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    // In the folder the name resolved to, whatever its path names by now, and only over the
    // file that was read: one that took its name meanwhile is left as it is.
    const int folder = target_.folder();
    const paths::Refusal changed = error == 0 ? target_.unchanged() : paths::Refusal::NONE;
    if (error == 0 && changed == paths::Refusal::NONE &&
        renameat(folder, temp_name_, folder, target_.name()) != 0)
        error = errno;
    if (error != 0 || changed != paths::Refusal::NONE) {
        unlinkat(folder, temp_name_, 0);
        return error != 0 ? strerrordesc_np(error) : paths::refusal_text(changed);
    }
    // The rename reaches the disk with the folder.
    const int opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
        fsync(opened);
        ::close(opened);
    }
    return nullptr;
}

bool ImageFile::write_back(const std::uint8_t* contents, std::string* reason) {
    const char* failure = write_back_safely(contents);
    if (failure != nullptr) *reason = std::string("cannot write back: ") + failure;
    return failure == nullptr;
}

void ImageFile::discard() {
    if (temporary_ != NONE) remove_temporary();
}

}  // namespace sim
