// Put in front of lptprog-image (LD_PRELOAD), for the tests of a break during a write:
//   IMAGE_SHIM_SIGNAL=N  the signal N is raised as the output is synced, that is while the
//                        temporary file beside the target exists and is whole
//   IMAGE_SHIM_SWAP=PATH at the same moment PATH becomes a link to "elsewhere", as another
//                        user could make it
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    using FsyncFn = int (*)(int);
    static const FsyncFn next = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
    if (const char* signal_number = std::getenv("IMAGE_SHIM_SIGNAL")) {
        raise(std::atoi(signal_number));
    }
    if (const char* swapped = std::getenv("IMAGE_SHIM_SWAP")) {
        const std::string link = std::string(swapped) + ".link";
        if (symlink("elsewhere", link.c_str()) == 0) std::rename(link.c_str(), swapped);
    }
    return next(fd);
}
