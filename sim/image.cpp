#include "sim/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/writers.h"

namespace sim {

void (*image_write_back_hook)() = nullptr;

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

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

bool ImageFile::open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
                     std::string* reason) {
    if (std::strlen(path) >= sizeof folder_) {
        *reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        *reason = std::strerror(errno);
        return false;
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            *reason = "is a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *reason = "is not a regular file";
            return false;
        }
        if (st.st_size != static_cast<off_t>(MEMORY_SIZE)) {
            *reason = "is " + std::to_string(st.st_size) + " bytes, expected 16384";
            return false;
        }
        // Read and write: the run may replace it, so a file the user cannot write is refused
        // now rather than replaced at the end.
        int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            *reason = std::strerror(errno);
            return false;
        }
        std::size_t got = 0;
        bool read_ok = read_exactly(fd, contents->data(), MEMORY_SIZE, &got);
        int read_errno = errno;
        ::close(fd);
        if (!read_ok) {
            *reason = std::strerror(read_errno);
            return false;
        }
        if (got != MEMORY_SIZE) {
            *reason = "is " + std::to_string(got) + " bytes, expected 16384";
            return false;
        }
        if (realpath(path, target_) == nullptr) {
            *reason = std::strerror(errno);
            return false;
        }
    } else {
        contents->fill(0xFF);
        std::strcpy(target_, path);
    }

    // The temporary goes beside the image, so that the rename stays within one file system.
    std::strcpy(folder_, target_);
    char* slash = std::strrchr(folder_, '/');
    if (slash == nullptr) {
        std::strcpy(folder_, ".");
    } else {
        slash[slash == folder_ ? 1 : 0] = '\0';
    }
    std::strcpy(temp_, target_);
    std::strcat(temp_, ".sim-XXXXXX");
    fd_ = mkostemp(temp_, O_CLOEXEC);
    if (fd_ < 0) {
        *reason = std::string("cannot make a file beside it: ") + std::strerror(errno);
        return false;
    }
    // The new image keeps the old one's permissions and, where we may, its owner.
    fchmod(fd_, exists ? st.st_mode & 07777 : 0666 & ~current_umask());
    if (exists && geteuid() == 0 && fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // root that may not give the file away keeps it; the contents matter, not the owner
    }
    if (!write_all(fd_, contents->data(), MEMORY_SIZE)) {
        *reason = std::string("cannot fill a file beside it: ") + std::strerror(errno);
        ::close(fd_);
        unlink(temp_);
        fd_ = -1;
        return false;
    }
    original_ = *contents;
    open_ = true;
    return true;
}

int ImageFile::write_back_safely(const std::uint8_t* contents) {
    if (!open_) return 0;
    open_ = false;
    if (std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {
        ::close(fd_);
        unlink(temp_);
        return 0;
    }
    int error = 0;
    if (!pwrite_all(fd_, contents, MEMORY_SIZE)) error = errno;
    if (error == 0 && image_write_back_hook != nullptr) image_write_back_hook();
    if (error == 0 && fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temp_, target_) != 0) error = errno;
    if (error != 0) {
        unlink(temp_);
        return error;
    }
    // The rename reaches the disk with the folder.
    int folder = ::open(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (!open_) return;
    open_ = false;
    ::close(fd_);
    unlink(temp_);
}

}  // namespace sim
