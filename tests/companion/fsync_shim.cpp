// Put in front of lptprog-image or lptprog-sim (LD_PRELOAD), for the tests of what a write
// leaves behind:
//   IMAGE_SHIM_SIGNAL=N  the signal N is raised as the output is synced, that is while the
//                        temporary file beside the target exists and is whole
//   IMAGE_SHIM_SWAP=PATH at the same moment PATH becomes a link to "elsewhere", as another
//                        user could make it
//   IMAGE_SHIM_LOG=PATH  each sync appends a line to PATH: "file NAME" with the name that the
//                        file has at that moment, or "folder"
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void log_sync(const char* log, int fd) {
    struct stat st {};
    std::string line = "folder\n";
    if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        char self[64], name[PATH_MAX] = {};
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(self, name, sizeof name - 1);
        const char* base = n > 0 ? std::strrchr(name, '/') : nullptr;
        line = std::string("file ") + (base != nullptr ? base + 1 : "?") + "\n";
    }
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) return;
    [[maybe_unused]] const ssize_t written = write(out, line.data(), line.size());
    close(out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    using FsyncFn = int (*)(int);
    static const FsyncFn next = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
    if (const char* log = std::getenv("IMAGE_SHIM_LOG")) log_sync(log, fd);
    if (const char* signal_number = std::getenv("IMAGE_SHIM_SIGNAL")) {
        raise(std::atoi(signal_number));
    }
    if (const char* swapped = std::getenv("IMAGE_SHIM_SWAP")) {
        const std::string link = std::string(swapped) + ".link";
        if (symlink("elsewhere", link.c_str()) == 0) std::rename(link.c_str(), swapped);
    }
    return next(fd);
}
