// The ports of the hardware build without the hardware: loaded with LD_PRELOAD, it answers the
// system calls of /dev/parportN (ppdev) and /dev/gpiochipN (the GPIO character device, uAPI v2)
// for any N with one simulated adapter and device, and passes every other file to the real
// calls. ioperm (and iopl) fail, or at most say yes without granting anything, so that no test
// can reach a real port: an in or out instruction faults instead. The scheduling calls succeed
// without taking effect: a switch to SCHED_FIFO shows in the trace as `I 0`, the way back as `I 1`.
//
// Each faked node stands on a file of its own in LPT_FAKE_DIR, so that the tool's flock on it
// is a real lock: two processes given the same folder share the nodes' locks, as two runs on
// one machine share its ports.
//
// The case is chosen through the environment; everything but LPT_FAKE_DIR is optional:
//   LPT_FAKE_DIR        where the faked nodes' files (and so their locks) live
//   LPT_FAKE_PROC       a folder that stands for /proc/sys/dev/parport (the kernel's ports and
//                       their base-addr files); unset: the real one
//   LPT_FAKE_IOPORTS    a file that stands for /proc/ioports (the kernel's I/O regions); unset:
//                       none, so that no test depends on the machine's own regions
//   LPT_FAKE_SECURE     getauxval(AT_SECURE) says 1, as in a setuid or setgid run
//   LPT_FAKE_IMAGE      the device's contents at the start (16384 bytes; missing: erased)
//   LPT_FAKE_IMAGE_OUT  where the contents are written when the process ends
//   LPT_FAKE_TRACE      every access in lptprog-sim's trace format
//   LPT_FAKE_LOG        one line per call other than a register access, and per failed access
//   LPT_FAKE_ID         the identifier the device answers (hex)
//   LPT_FAKE_SIM_OPTIONS   the device's faults and settings as lptprog-sim's options give them
//                       (--absent, --hang-at N, --busy N, --stuck ADDR=VALUE, --id HEX)
//   LPT_FAKE_OPEN_ERRNO, LPT_FAKE_CLAIM_ERRNO   open of a node, PPCLAIM fail with this errno;
//                       ENOENT: no parallel-port node is there, and stat says so too
//   LPT_FAKE_IOPERM_ERRNO                       ioperm's errno (default ENOSYS); 0 says
//                       yes without granting anything, for a test that makes no access
//   LPT_FAKE_SCHED_ERRNO, LPT_FAKE_MLOCK_ERRNO  real-time scheduling, mlockall refused
//   LPT_FAKE_FAIL_AT, LPT_FAKE_FAIL_ERRNO       every register or line access from the n-th
//                                               (from 1) on fails with this errno (default EIO)
//   LPT_FAKE_SLOW_AT       the register or line access of this number (from 1) takes 5 ms
//   LPT_FAKE_SIGNAL_AT, LPT_FAKE_SIGNAL   the process gets this signal (default SIGINT) just
//                          before the register or line access of this number (from 1)
//   LPT_FAKE_GPIO_LINES    the line count of each chip (default 54)
//   LPT_FAKE_GPIO_WIRING   the chip lines the adapter is wired to: enable, clock, reset, data,
//                          return line (default 17,27,22,23,24)
//   LPT_FAKE_GPIO_BUSY     lines that another consumer holds ("17,5")
//   LPT_FAKE_GPIO_NO_BIAS  a request that asks for a bias is refused with this errno (EINVAL,
//                          EOPNOTSUPP or the kernel's own ENOTSUPP, 524, as chips do)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/file.h>
// Only x86 has I/O ports and declares ioperm; the fake answers them everywhere all the same.
#if __has_include(<sys/io.h>)
#include <sys/io.h>
#endif
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
// The request numbers need the ioctl macros first.
#include <linux/gpio.h>
#include <linux/ppdev.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/hw/fake_device.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* PARPORT_PREFIX = "/dev/parport";
constexpr const char* CHIP_PREFIX = "/dev/gpiochip";
constexpr const char* KERNEL_PORTS = "/proc/sys/dev/parport";
constexpr const char* IO_REGIONS = "/proc/ioports";
constexpr unsigned PARPORT_MAJOR = 99;
constexpr unsigned CHIP_MAJOR = 254;
constexpr std::uint8_t RETURN_BIT = 0x10;
// The data register's bits that the adapter's four input lines carry, in wiring order.
constexpr std::uint8_t WIRED_BITS[4] = {0x01, 0x02, 0x04, 0x10};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);
using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);
using FlockFn = int (*)(int, int);

OpenFn real_open() {
    static OpenFn f = real<OpenFn>("open");
    return f;
}

// What a descriptor stands for; plain storage, so that close and ioctl can look at it before
// anything else is set up.
enum Kind : unsigned char { NOT_FAKED, PARPORT, CHIP, LINES };
struct Faked {
    Kind kind = NOT_FAKED;
    int number = 0;  // the N of the node
};
constexpr int MOST_FDS = 1024;
std::array<Faked, MOST_FDS> faked{};

Faked* faked_at(int fd) {
    return fd >= 0 && fd < MOST_FDS && faked[fd].kind != NOT_FAKED ? &faked[fd] : nullptr;
}

using fake_device::number;
using fake_device::numbers_in;

// The kernel's "not supported", which has no name in the C library.
constexpr int KERNEL_ENOTSUPP = 524;

const char* errno_name(int error) {
    if (error == KERNEL_ENOTSUPP) return "ENOTSUPP";
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "E?";
}

// The faked node that a path names: /dev/parportN, /dev/gpiochipN, or a link to one of them.
Faked node_of(const char* path) {
    std::string name = path;
    char target[256];
    ssize_t got = readlink(path, target, sizeof target - 1);
    if (got > 0) name.assign(target, static_cast<std::size_t>(got));
    for (auto [prefix, kind] : {std::pair{PARPORT_PREFIX, PARPORT}, std::pair{CHIP_PREFIX, CHIP}}) {
        std::size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) != 0 || name.size() == length) continue;
        if (name.find_first_not_of("0123456789", length) != std::string::npos) continue;
        return {kind, std::atoi(name.c_str() + length)};
    }
    return {};
}

std::string node_name(const Faked& node) {
    return (node.kind == PARPORT ? PARPORT_PREFIX : CHIP_PREFIX) + std::to_string(node.number);
}

void fill_stat(const Faked& node, struct stat* st) {
    *st = {};
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(node.kind == PARPORT ? PARPORT_MAJOR : CHIP_MAJOR,
                          static_cast<unsigned>(node.number));
    st->st_nlink = 1;
}

class Fake {
  public:
    Fake() {
        if (const char* path = std::getenv("LPT_FAKE_LOG"))
            log_fd_ = real_open()(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        open_errno_ = number("LPT_FAKE_OPEN_ERRNO", 0);
        claim_errno_ = number("LPT_FAKE_CLAIM_ERRNO", 0);
        ioperm_errno_ = number("LPT_FAKE_IOPERM_ERRNO", ENOSYS);
        sched_errno_ = number("LPT_FAKE_SCHED_ERRNO", 0);
        mlock_errno_ = number("LPT_FAKE_MLOCK_ERRNO", 0);
        fail_at_ = static_cast<std::uint64_t>(number("LPT_FAKE_FAIL_AT", 0));
        fail_errno_ = number("LPT_FAKE_FAIL_ERRNO", EIO);
        slow_at_ = static_cast<std::uint64_t>(number("LPT_FAKE_SLOW_AT", 0));
        signal_at_ = static_cast<std::uint64_t>(number("LPT_FAKE_SIGNAL_AT", 0));
        signal_ = number("LPT_FAKE_SIGNAL", SIGINT);
        chip_lines_ = static_cast<unsigned>(number("LPT_FAKE_GPIO_LINES", 54));
        const char* wiring = std::getenv("LPT_FAKE_GPIO_WIRING");
        wiring_ = numbers_in(wiring != nullptr ? wiring : "17,27,22,23,24");
        for (unsigned line : numbers_in(std::getenv("LPT_FAKE_GPIO_BUSY"))) held_.insert(line);
        no_bias_errno_ = number("LPT_FAKE_GPIO_NO_BIAS", 0);
        high_.assign(chip_lines_, false);
    }

    ~Fake() {
        if (log_fd_ != -1) ::close(log_fd_);
    }

    // With open failing for want of the file, there are no ppdev nodes at all to look at.
    int stat_node(const Faked& node, struct stat* st) {
        if (node.kind == PARPORT && open_errno_ == ENOENT) {
            errno = ENOENT;
            return -1;
        }
        fill_stat(node, st);
        return 0;
    }

    int open_node(const Faked& node, int flags) {
        const std::string name = node_name(node);
        if (open_errno_ != 0) return fail("open " + name, open_errno_);
        std::string line = "open " + name;
        line += (flags & O_ACCMODE) == O_RDWR     ? " O_RDWR"
                : (flags & O_ACCMODE) == O_WRONLY ? " O_WRONLY"
                                                  : " O_RDONLY";
        if (flags & O_CLOEXEC) line += " O_CLOEXEC";
        if (int other = flags & ~(O_ACCMODE | O_CLOEXEC)) {
            char text[32];
            std::snprintf(text, sizeof text, " 0x%x", static_cast<unsigned>(other));
            line += text;
        }
        const char* dir = std::getenv("LPT_FAKE_DIR");
        if (dir == nullptr) return fail(line + " (no LPT_FAKE_DIR)", ENOENT);
        log(line);
        // A file of the node's own, so that its descriptor number and its lock are the node's.
        int fd = real_open()((std::string(dir) + "/" + name.substr(5)).c_str(),
                             O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0600);
        if (fd >= 0 && fd < MOST_FDS) faked[fd] = node;
        claimed_ = false;
        return fd;
    }

    void note_flock(int fd, int operation, int result, int error) {
        std::string line = "flock " + node_name(faked[fd]);
        if (operation & LOCK_EX) line += " LOCK_EX";
        if (operation & LOCK_SH) line += " LOCK_SH";
        if (operation & LOCK_UN) line += " LOCK_UN";
        if (operation & LOCK_NB) line += " LOCK_NB";
        if (result != 0) line += std::string(": ") + errno_name(error);
        log(line);
    }

    void close_fd(int fd) {
        Faked& node = faked[fd];
        if (node.kind == LINES) {
            log("close lines " + offsets_text(requested_));
            for (unsigned line : requested_) held_.erase(line);
            requested_.clear();
        } else {
            log("close " + node_name(node));
            if (node.kind == PARPORT) claimed_ = false;  // released with its descriptor
        }
        node = {};
    }

    int ioctl(int fd, unsigned long request, void* arg) {
        switch (faked[fd].kind) {
            case PARPORT:
                return ppdev_ioctl(request, arg);
            case CHIP:
                return chip_ioctl(request, arg);
            default:
                return lines_ioctl(request, arg);
        }
    }

    int ioperm(unsigned long from, unsigned long num, int turn_on) {
        char text[64];
        std::snprintf(text, sizeof text, "ioperm 0x%lx %lu %d", from, num, turn_on);
        // Granted in name only: the process gets no permission, so that an in or out
        // instruction faults rather than reach a port.
        if (ioperm_errno_ == 0) {
            log(text);
            return 0;
        }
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
    // ---- ppdev --------------------------------------------------------------------------

    int ppdev_ioctl(unsigned long request, void* arg) {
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
                return register_access(request, static_cast<std::uint8_t*>(arg));
            default:
                return unknown(request);
        }
    }

    // A register access: the hot path of the benchmark as well.
    int register_access(unsigned long request, std::uint8_t* value) {
        const char* name = request == PPWDATA   ? "PPWDATA"
                           : request == PPRDATA ? "PPRDATA"
                                                : "PPRSTATUS";
        if (!claimed_) return fail(std::string(name) + " before PPCLAIM", EINVAL);
        if (failing()) [[unlikely]] {
            std::string line = name;
            if (request == PPWDATA) line += " " + hex(*value);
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

    // ---- the GPIO chip --------------------------------------------------------------------

    int chip_ioctl(unsigned long request, void* arg) {
        if (request == GPIO_GET_CHIPINFO_IOCTL) {
            auto* info = static_cast<gpiochip_info*>(arg);
            *info = {};
            std::snprintf(info->name, sizeof info->name, "gpiochip-fake");
            std::snprintf(info->label, sizeof info->label, "lptprog test");
            info->lines = chip_lines_;
            log("GPIO_GET_CHIPINFO_IOCTL");
            return 0;
        }
        if (request == GPIO_V2_GET_LINE_IOCTL)
            return line_request(*static_cast<gpio_v2_line_request*>(arg));
        return unknown(request);
    }

    // The flags of each requested line: the default, then each attribute that names it.
    std::uint64_t flags_of(const gpio_v2_line_config& config, unsigned index) const {
        std::uint64_t flags = config.flags;
        for (unsigned a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
            const auto& attr = config.attrs[a];
            if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (attr.mask >> index & 1))
                flags = attr.attr.flags;
        }
        return flags;
    }

    // The line request, checked as the kernel checks it and noted with what each line got:
    // "GPIO_V2_GET_LINE_IOCTL lptprog 17,27,22,23,24: out 0, out 0, out 0, out 0, in pull-up".
    int line_request(gpio_v2_line_request& request) {
        if (request.num_lines == 0 || request.num_lines > GPIO_V2_LINES_MAX)
            return fail("GPIO_V2_GET_LINE_IOCTL num_lines " + std::to_string(request.num_lines),
                        EINVAL);
        std::vector<unsigned> offsets(request.offsets, request.offsets + request.num_lines);
        std::string line = "GPIO_V2_GET_LINE_IOCTL " +
                           std::string(request.consumer, strnlen(request.consumer, 32)) + " " +
                           offsets_text(offsets) + ":";
        std::uint64_t initial = 0, initial_mask = 0;
        const gpio_v2_line_config& config = request.config;
        for (unsigned a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
            if (config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
                initial = config.attrs[a].attr.values;
                initial_mask = config.attrs[a].mask;
            }
        }
        std::vector<std::uint64_t> flags;
        bool bias = false;
        for (unsigned i = 0; i < offsets.size(); ++i) {
            flags.push_back(flags_of(config, i));
            const std::uint64_t f = flags.back();
            const bool output = f & GPIO_V2_LINE_FLAG_OUTPUT, input = f & GPIO_V2_LINE_FLAG_INPUT;
            line += i == 0 ? " " : ", ";
            if (output == input) {
                line += "neither in nor out";
            } else if (output) {
                line += "out " + std::to_string((initial & initial_mask) >> i & 1);
            } else {
                line += "in";
            }
            if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) line += " pull-up";
            if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) line += " pull-down";
            if (f & GPIO_V2_LINE_FLAG_BIAS_DISABLED) line += " bias-disabled";
            if (f & GPIO_V2_LINE_FLAG_ACTIVE_LOW) line += " active-low";
            if (f & ~(GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_INPUT |
                      GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                      GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_ACTIVE_LOW))
                line += " other";
            if (output == input) return fail(line, EINVAL);
            bias = bias || (f & (GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                 GPIO_V2_LINE_FLAG_BIAS_DISABLED));
        }
        for (unsigned i = 0; i < offsets.size(); ++i) {
            if (offsets[i] >= chip_lines_) return fail(line + " (no such line)", EINVAL);
            for (unsigned j = 0; j < i; ++j) {
                if (offsets[j] == offsets[i]) return fail(line + " (a line twice)", EINVAL);
            }
            if (held_.count(offsets[i])) return fail(line, EBUSY);
        }
        if (bias && no_bias_errno_ != 0)
            return fail(line + " (no bias on this chip)", no_bias_errno_);
        log(line);
        requested_ = offsets;
        request_flags_ = flags;
        for (unsigned i = 0; i < offsets.size(); ++i) {
            held_.insert(offsets[i]);
            if (flags[i] & GPIO_V2_LINE_FLAG_OUTPUT)
                set_level(offsets[i], (initial & initial_mask) >> i & 1);
        }
        request.fd = real_open()("/dev/null", O_RDWR | O_CLOEXEC);
        if (request.fd >= 0 && request.fd < MOST_FDS) faked[request.fd] = {LINES, 0};
        return 0;
    }

    // ---- the requested lines -------------------------------------------------------------

    int lines_ioctl(unsigned long request, void* arg) {
        auto* values = static_cast<gpio_v2_line_values*>(arg);
        if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) return set_values(*values);
        if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) return get_values(*values);
        return unknown(request);
    }

    bool is_output(unsigned index) const {
        return index < request_flags_.size() && (request_flags_[index] & GPIO_V2_LINE_FLAG_OUTPUT);
    }

    // One set is one data write of the adapter's four input lines, as the wiring sees them.
    int set_values(const gpio_v2_line_values& values) {
        if (values.mask == 0 || (values.mask >> requested_.size()) != 0)
            return fail("SET_VALUES mask " + hex(values.mask), EINVAL);
        for (unsigned i = 0; i < requested_.size(); ++i) {
            if ((values.mask >> i & 1) && !is_output(i))
                return fail("SET_VALUES of an input " + std::to_string(requested_[i]), EPERM);
        }
        if (failing()) [[unlikely]]
            return fail("SET_VALUES " + hex(values.bits) + " " + hex(values.mask), fail_errno_);
        for (unsigned i = 0; i < requested_.size(); ++i) {
            if (values.mask >> i & 1) set_level(requested_[i], values.bits >> i & 1);
        }
        port_.write_data(adapter_inputs());
        return 0;
    }

    // A get that takes in the return line is a status read; one of outputs only, a data read.
    int get_values(gpio_v2_line_values& values) {
        if (values.mask == 0 || (values.mask >> requested_.size()) != 0)
            return fail("GET_VALUES mask " + hex(values.mask), EINVAL);
        bool status = false;
        for (unsigned i = 0; i < requested_.size(); ++i) {
            if ((values.mask >> i & 1) && requested_[i] == wiring_[4]) status = true;
        }
        if (failing()) [[unlikely]]
            return fail(
                std::string("GET_VALUES ") + (status ? "return " : "outputs ") + hex(values.mask),
                fail_errno_);
        bool return_line = true;
        if (status) {
            return_line = port_.read_status() & RETURN_BIT;
        } else {
            port_.read_data();
        }
        values.bits = 0;
        for (unsigned i = 0; i < requested_.size(); ++i) {
            if (!(values.mask >> i & 1)) continue;
            // An input that is not the return line floats; read it as the pull-up would.
            const bool level = is_output(i)                  ? level_of(requested_[i])
                               : requested_[i] == wiring_[4] ? return_line
                                                             : true;
            if (level) values.bits |= std::uint64_t{1} << i;
        }
        return 0;
    }

    void set_level(unsigned line, bool high) {
        if (line < high_.size()) high_[line] = high;
    }
    bool level_of(unsigned line) const { return line < high_.size() && high_[line]; }

    // The data register value that the adapter's enable, clock, reset and data lines make.
    std::uint8_t adapter_inputs() const {
        std::uint8_t value = 0;
        for (unsigned i = 0; i < 4; ++i) {
            if (level_of(wiring_[i])) value |= WIRED_BITS[i];
        }
        return value;
    }

    // ---- common -----------------------------------------------------------------------------

    // Each register or line access, counted: whether it fails, after the signal or the wait
    // that the case puts before it.
    bool failing() {
        ++attempts_;
        if (attempts_ == signal_at_) [[unlikely]] {
            device_.keep_trace();
            raise(signal_);
        }
        if (attempts_ == slow_at_) [[unlikely]] {
            const timespec slow = {0, SLOW_ACCESS_NS};
            nanosleep(&slow, nullptr);
        }
        return fail_at_ != 0 && attempts_ >= fail_at_;
    }

    int unknown(unsigned long request) {
        char text[48];
        std::snprintf(text, sizeof text, "ioctl 0x%lx", request);
        return fail(text, ENOTTY);
    }

    static std::string hex(std::uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%02llx", static_cast<unsigned long long>(value));
        return text;
    }
    static std::string offsets_text(const std::vector<unsigned>& offsets) {
        std::string text;
        for (unsigned offset : offsets) {
            if (!text.empty()) text += ',';
            text += std::to_string(offset);
        }
        return text;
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

    fake_device::Device device_;
    sim::SimPort& port_ = device_.port();
    int log_fd_ = -1;
    bool claimed_ = false;
    std::uint64_t attempts_ = 0;
    std::uint64_t fail_at_ = 0;
    std::uint64_t slow_at_ = 0, signal_at_ = 0;
    int signal_ = SIGINT;
    static constexpr long SLOW_ACCESS_NS = 5000000;
    int open_errno_ = 0, claim_errno_ = 0, ioperm_errno_ = ENOSYS, sched_errno_ = 0,
        mlock_errno_ = 0, fail_errno_ = EIO;
    unsigned chip_lines_ = 54;
    std::vector<unsigned> wiring_;
    std::set<unsigned> held_;  // requested by anyone, this process included
    std::vector<bool> high_;   // by line: an output driven high
    std::vector<unsigned> requested_;
    std::vector<std::uint64_t> request_flags_;
    int no_bias_errno_ = 0;
};

// Made when the library is loaded, after the libraries it needs, and gone at the very end of
// the process, after the tool's own exit has released and closed the port.
Fake* fake = nullptr;
struct Holder {
    Fake instance;
    Holder() { fake = &instance; }
    ~Holder() { fake = nullptr; }
} holder;

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// Opens a faked node into *fd and says so; else false, with *moved set where the path stands
// for the kernel's list of ports and LPT_FAKE_PROC moves it.
bool faked_open(const char* path, int flags, int* fd, std::string* moved) {
    if (path == nullptr || fake == nullptr) return false;
    Faked node = node_of(path);
    if (node.kind != NOT_FAKED) {
        *fd = fake->open_node(node, flags);
        return true;
    }
    if (std::strcmp(path, IO_REGIONS) == 0) {
        const char* regions = std::getenv("LPT_FAKE_IOPORTS");
        *moved = regions != nullptr ? regions : "/nonexistent/lpt-fake-ioports";
        return false;
    }
    const char* proc = std::getenv("LPT_FAKE_PROC");
    const std::size_t length = std::strlen(KERNEL_PORTS);
    if (proc != nullptr && std::strncmp(path, KERNEL_PORTS, length) == 0 &&
        (path[length] == '\0' || path[length] == '/'))
        *moved = proc + std::string(path + length);
    return false;
}

}  // namespace

#define FAKED_OPEN(call)                                         \
    std::string moved;                                           \
    int opened = -1;                                             \
    if (faked_open(path, flags, &opened, &moved)) return opened; \
    if (!moved.empty()) path = moved.c_str();                    \
    return call

EXPORTED int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    FAKED_OPEN(real_open()(path, flags, mode));
}

EXPORTED int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    static OpenFn real_open64 = real<OpenFn>("open64");
    FAKED_OPEN(real_open64(path, flags, mode));
}

EXPORTED int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    static OpenatFn real_openat = real<OpenatFn>("openat");
    FAKED_OPEN(real_openat(dir, path, flags, mode));
}

EXPORTED int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    static OpenatFn real_openat64 = real<OpenatFn>("openat64");
    FAKED_OPEN(real_openat64(dir, path, flags, mode));
}

// What a build with _FORTIFY_SOURCE calls when the flags are not known at compile time.
EXPORTED int __open_2(const char* path, int flags) {
    FAKED_OPEN(real_open()(path, flags));
}
EXPORTED int __open64_2(const char* path, int flags) {
    FAKED_OPEN(real_open()(path, flags));
}

EXPORTED int stat(const char* path, struct stat* st) noexcept {
    static StatFn real_stat = real<StatFn>("stat");
    Faked node = fake != nullptr ? node_of(path) : Faked{};
    if (node.kind == NOT_FAKED) return real_stat(path, st);
    return fake->stat_node(node, st);
}
EXPORTED int stat64(const char* path, struct stat64* st) noexcept {
    static_assert(sizeof(struct stat64) == sizeof(struct stat));
    return stat(path, reinterpret_cast<struct stat*>(st));
}

EXPORTED int fstat(int fd, struct stat* st) noexcept {
    static FstatFn real_fstat = real<FstatFn>("fstat");
    Faked* node = fake != nullptr ? faked_at(fd) : nullptr;
    if (node == nullptr || node->kind == LINES) return real_fstat(fd, st);
    fill_stat(*node, st);
    return 0;
}
EXPORTED int fstat64(int fd, struct stat64* st) noexcept {
    return fstat(fd, reinterpret_cast<struct stat*>(st));
}

EXPORTED int flock(int fd, int operation) noexcept {
    static FlockFn real_flock = real<FlockFn>("flock");
    int result = real_flock(fd, operation);
    int error = errno;
    if (fake != nullptr && faked_at(fd) != nullptr) fake->note_flock(fd, operation, result, error);
    errno = error;
    return result;
}

EXPORTED int close(int fd) {
    static CloseFn real_close = real<CloseFn>("close");
    if (fake != nullptr && faked_at(fd) != nullptr) fake->close_fd(fd);
    return real_close(fd);
}

EXPORTED int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fake != nullptr && faked_at(fd) != nullptr) return fake->ioctl(fd, request, arg);
    static IoctlFn real_ioctl = real<IoctlFn>("ioctl");
    return real_ioctl(fd, request, arg);
}

EXPORTED unsigned long getauxval(unsigned long type) noexcept {
    using AuxvalFn = unsigned long (*)(unsigned long);
    static AuxvalFn real_getauxval = real<AuxvalFn>("getauxval");
    if (type == AT_SECURE && std::getenv("LPT_FAKE_SECURE") != nullptr) return 1;
    return real_getauxval(type);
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
