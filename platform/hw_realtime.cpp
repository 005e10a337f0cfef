// Interrupt masking on Linux: user space cannot mask interrupts, so the window becomes
// real-time scheduling when that is permitted, and nothing otherwise, since the host clocks
// the protocol and a stretched bit does the device no harm. The memory lock keeps the pages of
// a block's transfer from being paged out in the middle of it.
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/hw_port.h"
#include "platform/platform.h"
#include "platform/record/record.h"

namespace {

// The lowest real-time priority: it already runs ahead of every ordinary process, and any
// non-zero RLIMIT_RTPRIO allows it.
constexpr int WINDOW_PRIORITY = 1;

bool window_raised = false;
int saved_policy = SCHED_OTHER;
sched_param saved_param = {};

}  // namespace

// The records show each window as the tool opens and closes it, whether or not the scheduler
// gave it.
void interrupts_disable() {
    record_interrupts(false);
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
    record_interrupts(true);
    if (!window_raised) return;
    window_raised = false;
    sched_setscheduler(0, saved_policy, &saved_param);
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
