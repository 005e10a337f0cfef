// Stacked in front of the faked parallel port (LD_PRELOAD="this-library faked-port"), for the
// wiring check's tests: two things that the faked port does not give.
//   LPT_SHIM_ABSENT  every status read shows the return line high, as the adapter's pull-up
//                    holds it when no device is there
//   LPT_SHIM_WRITES  every value written to the data register, one "W xx" line each, written
//                    at once: an end through _exit (Ctrl-C) loses the faked port's buffered
//                    trace, never these lines
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
// ppdev's request numbers need the ioctl macros first.
#include <linux/ppdev.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint8_t STATUS_RETURN = 0x10;

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn next_ioctl = nullptr;
bool absent = false;
int writes_fd = -1;

// Before the program's own code runs, so that no signal handler ever does the set-up.
__attribute__((constructor)) void set_up() {
    next_ioctl = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    absent = std::getenv("LPT_SHIM_ABSENT") != nullptr;
    if (const char* path = std::getenv("LPT_SHIM_WRITES"))
        writes_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

// write() only: the program may be inside its Ctrl-C handler.
void note_write(std::uint8_t value) {
    constexpr char DIGITS[] = "0123456789abcdef";
    const char line[5] = {'W', ' ', DIGITS[value >> 4], DIGITS[value & 0xF], '\n'};
    if (write(writes_fd, line, sizeof line) < 0) {
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = next_ioctl(fd, request, arg);
    if (result != 0) return result;
    if (request == PPRSTATUS && absent) *static_cast<std::uint8_t*>(arg) |= STATUS_RETURN;
    if (request == PPWDATA && writes_fd != -1) note_write(*static_cast<std::uint8_t*>(arg));
    return result;
}
