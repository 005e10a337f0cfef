#include "companion/image/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace image {

namespace {

std::string failed(const std::string& name, const char* what, int error) {
    return name + ": " + what + ": " + std::strerror(error);
}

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

}  // namespace

void prepare_output() {}

std::string write_output(const char* target, std::string_view bytes) {
    if (target == nullptr) {
        const int reason = write_all(1, bytes);
        return reason == 0 ? "" : failed("standard output", "cannot write", reason);
    }
    std::string temporary = std::string(target) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd == -1) return failed(target, "cannot create a temporary file beside it", errno);
    // The mode a new file would get, not mkstemp's owner-only one.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // Flushed to the disk before the rename, so that the target is the old file or the new one.
    int reason = write_all(fd, bytes);
    if (reason == 0 && fsync(fd) != 0) reason = errno;
    if (close(fd) != 0 && reason == 0) reason = errno;
    if (reason != 0) {
        unlink(temporary.c_str());
        return failed(target, "cannot write", reason);
    }
    if (std::rename(temporary.c_str(), target) != 0) {
        reason = errno;
        unlink(temporary.c_str());
        return std::string(target) + ": cannot rename " + temporary +
               " over it: " + std::strerror(reason);
    }
    return "";
}

}  // namespace image
