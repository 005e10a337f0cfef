// A parallel port for the hardware build without the hardware: loaded with LD_PRELOAD, it
// answers open, ioctl and close of /dev/parport0 with the simulated device, and passes every
// other file to the real calls. ioperm (and iopl) always fail, so that the direct road is only
// ever seen failing and no test can reach a real port. The scheduling calls succeed without
// taking effect: a switch to SCHED_FIFO shows in the trace as `I 0`, the way back as `I 1`.
//
// The case is chosen through the environment; everything is optional:
//   LPT_FAKE_IMAGE      the device's contents at the start (16384 bytes; missing: erased)
//   LPT_FAKE_IMAGE_OUT  where the contents are written when the process ends
//   LPT_FAKE_TRACE      every access in lptprog-sim's trace format
//   LPT_FAKE_LOG        one line per call other than a register access, and per failed access
//   LPT_FAKE_ID         the identifier the device answers (hex)
//   LPT_FAKE_OPEN_ERRNO, LPT_FAKE_CLAIM_ERRNO   open of the port, PPCLAIM fail with this errno
//   LPT_FAKE_IOPERM_ERRNO                       ioperm's errno (default ENOSYS)
//   LPT_FAKE_SCHED_ERRNO, LPT_FAKE_MLOCK_ERRNO  real-time scheduling, mlockall refused
//   LPT_FAKE_FAIL_AT, LPT_FAKE_FAIL_ERRNO       every register access from the n-th (from 1)
//                                               on fails with this errno (default EIO)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
// ppdev's request numbers need the ioctl macros first.
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/sim.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* PORT_DEVICE = "/dev/parport0";

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

OpenFn real_open() {
    static OpenFn f = real<OpenFn>("open");
    return f;
}

// The descriptor standing for the port; plain storage, so that close and ioctl can look at it
// before anything else is set up.
int port_fd = -1;

int number(const char* name, int fallback, int base = 10) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<int>(std::strtol(text, nullptr, base))
                                            : fallback;
}

const char* errno_name(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "E?";
}

class Fake {
  public:
    Fake() {
        if (const char* path = std::getenv("LPT_FAKE_IMAGE")) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), {}};
            if (in && bytes.size() == sim::MEMORY_SIZE)
                std::memcpy(port_.model().memory().data(), bytes.data(), bytes.size());
        }
        if (const char* out = std::getenv("LPT_FAKE_IMAGE_OUT")) image_out_ = out;
        if (const char* id = std::getenv("LPT_FAKE_ID"))
            port_.model().set_identifier(static_cast<std::uint16_t>(std::strtoul(id, nullptr, 16)));
        if (const char* path = std::getenv("LPT_FAKE_TRACE")) {
            std::string reason;
            if (trace_.open(path, &reason)) port_.attach_trace(&trace_);
        }
        if (const char* path = std::getenv("LPT_FAKE_LOG"))
            log_fd_ = real_open()(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        open_errno_ = number("LPT_FAKE_OPEN_ERRNO", 0);
        claim_errno_ = number("LPT_FAKE_CLAIM_ERRNO", 0);
        ioperm_errno_ = number("LPT_FAKE_IOPERM_ERRNO", ENOSYS);
        sched_errno_ = number("LPT_FAKE_SCHED_ERRNO", 0);
        mlock_errno_ = number("LPT_FAKE_MLOCK_ERRNO", 0);
        fail_at_ = static_cast<std::uint64_t>(number("LPT_FAKE_FAIL_AT", 0));
        fail_errno_ = number("LPT_FAKE_FAIL_ERRNO", EIO);
    }

    // The process ends: the trace closed and the contents written where asked.
    ~Fake() {
        std::string reason;
        port_.attach_trace(nullptr);
        trace_.close(&reason);
        if (!image_out_.empty()) {
            const auto& memory = port_.model().memory();
            std::ofstream(image_out_, std::ios::binary)
                .write(reinterpret_cast<const char*>(memory.data()),
                       static_cast<std::streamsize>(memory.size()));
        }
        if (log_fd_ != -1) ::close(log_fd_);
    }

    int open_port(int flags) {
        if (open_errno_ != 0) return fail("open /dev/parport0", open_errno_);
        std::string line = "open /dev/parport0 ";
        line += (flags & O_ACCMODE) == O_RDWR     ? "O_RDWR"
                : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                                                  : "O_RDONLY";
        if (int other = flags & ~O_ACCMODE) {
            char text[32];
            std::snprintf(text, sizeof text, " 0x%x", static_cast<unsigned>(other));
            line += text;
        }
        log(line);
        // A real descriptor, so that its number is the port's alone.
        port_fd = real_open()("/dev/null", O_RDWR | O_CLOEXEC);
        claimed_ = false;
        return port_fd;
    }

    void close_port() {
        log("close /dev/parport0");
        port_fd = -1;
        claimed_ = false;  // the kernel releases a claim with its descriptor
    }

    int ioctl(unsigned long request, void* arg) {
        switch (request) {
            case PPCLAIM:
                if (claim_errno_ != 0) return fail("PPCLAIM", claim_errno_);
                log("PPCLAIM");
                claimed_ = true;
                return 0;
            case PPRELEASE:
                if (!claimed_) return fail("PPRELEASE before PPCLAIM", EINVAL);
                log("PPRELEASE");
                claimed_ = false;
                return 0;
            case PPWDATA:
            case PPRDATA:
            case PPRSTATUS:
                return access(request, static_cast<std::uint8_t*>(arg));
            default: {
                char text[48];
                std::snprintf(text, sizeof text, "ioctl 0x%lx", request);
                return fail(text, ENOTTY);
            }
        }
    }

    int ioperm(unsigned long from, unsigned long num, int turn_on) {
        char text[64];
        std::snprintf(text, sizeof text, "ioperm 0x%lx %lu %d", from, num, turn_on);
        return fail(text, ioperm_errno_);
    }
    int iopl(int level) { return fail("iopl " + std::to_string(level), EPERM); }

    // 0 or the errno of a refusal; the switch itself only shows in the trace.
    int schedule(int policy) {
        if (sched_errno_ != 0) return sched_errno_;
        port_.set_interrupts((policy & ~SCHED_RESET_ON_FORK) != SCHED_FIFO);
        return 0;
    }

    int mlockall(int flags) {
        std::string line = "mlockall";
        if (flags & MCL_CURRENT) line += " MCL_CURRENT";
        if (flags & MCL_FUTURE) line += " MCL_FUTURE";
        if (flags & ~(MCL_CURRENT | MCL_FUTURE)) line += " other";
        if (mlock_errno_ != 0) return fail(line, mlock_errno_);
        log(line);
        return 0;
    }

  private:
    // A register access: the hot path of the benchmark as well.
    int access(unsigned long request, std::uint8_t* value) {
        const char* name = request == PPWDATA   ? "PPWDATA"
                           : request == PPRDATA ? "PPRDATA"
                                                : "PPRSTATUS";
        if (!claimed_) return fail(std::string(name) + " before PPCLAIM", EINVAL);
        ++attempts_;
        if (fail_at_ != 0 && attempts_ >= fail_at_) [[unlikely]] {
            std::string line = name;
            if (request == PPWDATA) {
                char text[8];
                std::snprintf(text, sizeof text, " %02x", *value);
                line += text;
            }
            return fail(line, fail_errno_);
        }
        if (request == PPWDATA) {
            port_.write_data(*value);
        } else if (request == PPRDATA) {
            *value = port_.read_data();
        } else {
            *value = port_.read_status();
        }
        return 0;
    }

    void log(const std::string& line) {
        if (log_fd_ == -1) return;
        std::string text = line + "\n";
        if (write(log_fd_, text.data(), text.size()) < 0) {
        }
    }
    int fail(const std::string& what, int error) {
        log(what + ": " + errno_name(error));
        errno = error;
        return -1;
    }

    sim::SimPort port_;
    sim::TraceWriter trace_;
    std::string image_out_;
    int log_fd_ = -1;
    bool claimed_ = false;
    std::uint64_t attempts_ = 0;
    std::uint64_t fail_at_ = 0;
    int open_errno_ = 0, claim_errno_ = 0, ioperm_errno_ = ENOSYS, sched_errno_ = 0,
        mlock_errno_ = 0, fail_errno_ = EIO;
};

// Made when the library is loaded, after the libraries it needs, and gone at the very end of
// the process, after the tool's own exit has released and closed the port.
Fake* fake = nullptr;
struct Holder {
    Fake instance;
    Holder() { fake = &instance; }
    ~Holder() { fake = nullptr; }
} holder;

bool is_port(const char* path) {
    return path != nullptr && std::strcmp(path, PORT_DEVICE) == 0 && fake != nullptr;
}

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

EXPORTED int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (is_port(path)) return fake->open_port(flags);
    return real_open()(path, flags, mode);
}

EXPORTED int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (is_port(path)) return fake->open_port(flags);
    static OpenFn real_open64 = real<OpenFn>("open64");
    return real_open64(path, flags, mode);
}

EXPORTED int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (is_port(path)) return fake->open_port(flags);
    static OpenatFn real_openat = real<OpenatFn>("openat");
    return real_openat(dir, path, flags, mode);
}

EXPORTED int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (is_port(path)) return fake->open_port(flags);
    static OpenatFn real_openat64 = real<OpenatFn>("openat64");
    return real_openat64(dir, path, flags, mode);
}

// What a build with _FORTIFY_SOURCE calls when the flags are not known at compile time.
EXPORTED int __open_2(const char* path, int flags) {
    if (is_port(path)) return fake->open_port(flags);
    return real_open()(path, flags);
}
EXPORTED int __open64_2(const char* path, int flags) {
    if (is_port(path)) return fake->open_port(flags);
    return real_open()(path, flags);
}

EXPORTED int close(int fd) {
    static CloseFn real_close = real<CloseFn>("close");
    if (fd >= 0 && fd == port_fd && fake != nullptr) fake->close_port();
    return real_close(fd);
}

EXPORTED int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fd >= 0 && fd == port_fd && fake != nullptr) return fake->ioctl(request, arg);
    static IoctlFn real_ioctl = real<IoctlFn>("ioctl");
    return real_ioctl(fd, request, arg);
}

EXPORTED int ioperm(unsigned long from, unsigned long num, int turn_on) noexcept {
    if (fake == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return fake->ioperm(from, num, turn_on);
}

EXPORTED int iopl(int level) noexcept {
    if (fake == nullptr) {
        errno = EPERM;
        return -1;
    }
    return fake->iopl(level);
}

EXPORTED int sched_setscheduler(pid_t, int policy, const sched_param*) noexcept {
    int error = fake != nullptr ? fake->schedule(policy) : 0;
    if (error == 0) return 0;
    errno = error;
    return -1;
}

EXPORTED int pthread_setschedparam(pthread_t, int policy, const sched_param*) noexcept {
    return fake != nullptr ? fake->schedule(policy) : 0;
}

EXPORTED int mlockall(int flags) noexcept {
    return fake != nullptr ? fake->mlockall(flags) : 0;
}
