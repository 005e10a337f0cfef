// The hardware implementation of the seam: the first parallel port through ppdev, or by direct
// I/O where ppdev cannot be had. Interrupt masking becomes real-time scheduling for the window
// when that is permitted; nothing otherwise, since the host clocks the protocol and a
// stretched bit does the device no harm.
#include <fcntl.h>
#include <sched.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
// ppdev's request numbers need the ioctl macros first.
#include <linux/ppdev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr const char* PORT_DEVICE = "/dev/parport0";
// Where the kernel shows the port's I/O base (PCI and PCIe cards sit away from 0x378).
constexpr const char* BASE_ADDRESS_FILE = "/proc/sys/dev/parport/parport0/base-addr";
// Data, status and control registers.
constexpr unsigned long PORT_SPAN = 3;
constexpr std::uint8_t PORT_AT_REST = 0x00;
// The lowest real-time priority: it already runs ahead of every ordinary process, and any
// non-zero RLIMIT_RTPRIO allows it.
constexpr int WINDOW_PRIORITY = 1;

enum Road : unsigned char { ROAD_NONE, ROAD_PPDEV, ROAD_DIRECT };

Road road = ROAD_NONE;
int port_fd = -1;
std::uint16_t data_address = LPT_DATA;  // the direct road; status is the next address

bool window_raised = false;
int saved_policy = SCHED_OTHER;
sched_param saved_param = {};

// A ppdev access that fails mid-run ends the run: the device's state is unknown, and going on
// blind could leave it half programmed without anyone knowing.
[[noreturn, gnu::cold, gnu::noinline]] void port_lost(const char* access) {
    int reason = errno;
    // The port may still take this one write; the lines should not stay driving the device.
    std::uint8_t rest = PORT_AT_REST;
    ioctl(port_fd, PPWDATA, &rest);
    std::printf("lptprog: %s: %s failed: %s\n", PORT_DEVICE, access, std::strerror(reason));
    platform_exit(1);
}

// A hint for the operator where the system's reason alone does not say what to do.
const char* ppdev_hint(int error) {
    switch (error) {
        case ENOENT:
            return "modprobe ppdev";
        case EACCES:
            return "add yourself to group lp";
        case ENXIO:
            return "no such port";
        case EBUSY:
            return "another program is using the port";
        default:
            return nullptr;
    }
}

const char* ioperm_hint(int error) {
    if (error == EPERM) return "needs CAP_SYS_RAWIO; refused under Secure Boot lockdown";
    return nullptr;
}

void print_reason(int error, const char* hint) {
    std::fputs(std::strerror(error), stdout);
    if (hint != nullptr) std::printf(" (%s)", hint);
}

// The I/O base that the kernel reports for the first port (decimal), else the usual 0x378.
std::uint16_t kernel_base_address() {
    int fd = open(BASE_ADDRESS_FILE, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return LPT_DATA;
    char text[64];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    unsigned long base = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        base = base * 10 + static_cast<unsigned long>(text[i] - '0');
        if (base > 0xFFFF) return LPT_DATA;
    }
    return base != 0 ? static_cast<std::uint16_t>(base) : LPT_DATA;
}

// The claim waits while another user holds the port; a signal that does not end the run only
// breaks off the wait.
int claim(int fd) {
    int result;
    do {
        result = ioctl(fd, PPCLAIM);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Pages mapped later are locked as well only where that can never refuse them: without a
// limit, or for root, which keeps its right to lock. Under a limit, and after a setuid run has
// given up its privileges, a later allocation (the HEX file's buffer) would fail at the limit.
void lock_memory() {
    int flags = MCL_CURRENT;
    rlimit limit;
    if (getuid() == 0 ||
        (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY)) {
        flags |= MCL_FUTURE;
    }
    // Refused: no matter, paging only stretches a bit.
    mlockall(flags);
}

char drop_problem[160];

const char* failed_call(const char* call) {
    std::snprintf(drop_problem, sizeof drop_problem, "cannot give up the raised privileges: %s: %s",
                  call, std::strerror(errno));
    return drop_problem;
}

}  // namespace

// A setuid or setgid install needs its privileges for the port only: they are given up for
// good before any file of the operator's is opened. Returns null when nothing raised is left,
// else the reason as one line without its end. The tests call it directly.
const char* drop_privileges() {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0) return failed_call("getresuid");
    if (getresgid(&rgid, &egid, &sgid) != 0) return failed_call("getresgid");
    if (ruid == euid && ruid == suid && rgid == egid && rgid == sgid) return nullptr;
    // The supplementary groups are the operator's own, as the login gave them: they stay, so
    // that a file the operator may read through a group is still found. The group id goes
    // first: once the user id is given up, the group id can no longer be.
    if (setresgid(rgid, rgid, rgid) != 0) return failed_call("setresgid");
    if (setresuid(ruid, ruid, ruid) != 0) return failed_call("setresuid");
    // Given up for good only when taking them back fails. Root running a setgid install is
    // still root, and may take any id it likes.
    if (ruid == 0) return nullptr;
    uid_t raised_uid = euid != ruid ? euid : suid;
    gid_t raised_gid = egid != rgid ? egid : sgid;
    if (raised_uid != ruid &&
        setresuid(static_cast<uid_t>(-1), raised_uid, static_cast<uid_t>(-1)) == 0)
        return "the raised user id could be taken back after giving it up";
    if (raised_gid != rgid && setegid(raised_gid) == 0)
        return "the raised group id could be taken back after giving it up";
    return nullptr;
}

// ---- the hot path: one system call or one port instruction, and a branch on the road ----

void port_write_data(std::uint8_t value) {
    if (road == ROAD_PPDEV) [[likely]] {
        if (ioctl(port_fd, PPWDATA, &value) != 0) [[unlikely]]
            port_lost("writing the data register");
    } else if (road == ROAD_DIRECT) {
        outb(value, data_address);
    }
}

std::uint8_t port_read_data() {
    std::uint8_t value = 0;
    if (road == ROAD_PPDEV) [[likely]] {
        if (ioctl(port_fd, PPRDATA, &value) != 0) [[unlikely]]
            port_lost("reading the data register");
    } else if (road == ROAD_DIRECT) {
        value = inb(data_address);
    }
    return value;
}

std::uint8_t port_read_status() {
    std::uint8_t value = 0;
    if (road == ROAD_PPDEV) [[likely]] {
        if (ioctl(port_fd, PPRSTATUS, &value) != 0) [[unlikely]]
            port_lost("reading the status register");
    } else if (road == ROAD_DIRECT) {
        value = inb(static_cast<std::uint16_t>(data_address + 1));
    }
    return value;
}

// Failures ignored: the run is ending, and a message would need calls a handler may not make.
void port_write_data_from_signal(std::uint8_t value) {
    if (road == ROAD_PPDEV) {
        ioctl(port_fd, PPWDATA, &value);
    } else if (road == ROAD_DIRECT) {
        outb(value, data_address);
    }
}

// ---- interrupt masking ----------------------------------------------------------------

void interrupts_disable() {
    if (window_raised) return;
    int policy = sched_getscheduler(0);
    if (policy == -1 || sched_getparam(0, &saved_param) != 0) return;
    // Already real-time (started under chrt, say): there is nothing to raise.
    int base_policy = policy & ~SCHED_RESET_ON_FORK;
    if (base_policy == SCHED_FIFO || base_policy == SCHED_RR) return;
    sched_param window = {};
    window.sched_priority = WINDOW_PRIORITY;
    if (sched_setscheduler(0, SCHED_FIFO, &window) != 0) return;
    saved_policy = policy;
    window_raised = true;
}

void interrupts_enable() {
    if (!window_raised) return;
    window_raised = false;
    sched_setscheduler(0, saved_policy, &saved_param);
}

// ---- acquiring the port and ending the process ------------------------------------------

void port_acquire() {
    int open_error = 0;
    int claim_error = 0;
    // A plain claim shares the port with lp, which many systems load for printing.
    int fd = open(PORT_DEVICE, O_RDWR);
    if (fd == -1) {
        open_error = errno;
    } else if (claim(fd) != 0) {
        claim_error = errno;
        close(fd);
    } else {
        port_fd = fd;
        road = ROAD_PPDEV;
    }
    if (road == ROAD_NONE) {
        data_address = kernel_base_address();
        if (ioperm(data_address, PORT_SPAN, 1) == 0) {
            road = ROAD_DIRECT;
        } else {
            int ioperm_error = errno;
            if (open_error != 0) {
                std::printf("lptprog: %s: ", PORT_DEVICE);
                print_reason(open_error, ppdev_hint(open_error));
            } else {
                std::printf("lptprog: PPCLAIM %s: ", PORT_DEVICE);
                print_reason(claim_error, ppdev_hint(claim_error));
            }
            std::printf("; ioperm 0x%x: ", static_cast<unsigned>(data_address));
            print_reason(ioperm_error, ioperm_hint(ioperm_error));
            std::fputs("\n", stdout);
            platform_exit(1);
        }
    }
    // While the privileges last: locking may need them.
    lock_memory();
    if (const char* problem = drop_privileges()) {
        std::printf("lptprog: %s\n", problem);
        platform_exit(1);
    }
}

void platform_exit(int status) {
    if (road == ROAD_PPDEV) {
        road = ROAD_NONE;
        ioctl(port_fd, PPRELEASE);
        close(port_fd);
        port_fd = -1;
    }
    std::exit(status);
}

// The kernel releases the claim when the descriptor closes with the process.
void platform_exit_from_signal(int status) {
    _exit(status);
}
