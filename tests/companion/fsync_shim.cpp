// Put in front of lptprog-image (LD_PRELOAD), for the tests of a break during a write:
//   IMAGE_SHIM_SIGNAL=N  the signal N is raised as the output is synced, that is while the
//                        temporary file beside the target exists and is whole
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    using FsyncFn = int (*)(int);
    static const FsyncFn next = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
    if (const char* signal_number = std::getenv("IMAGE_SHIM_SIGNAL")) {
        raise(std::atoi(signal_number));
    }
    return next(fd);
}
