// Paced access: the device's timing is counted in port accesses, and the adapter was built for
// an ISA port, where an access takes about a microsecond. A faster port, or GPIO lines, would
// shorten every clock phase; the paced row holds each access to a floor on the monotonic
// clock instead, without adding, dropping or reordering a single access.
#include <time.h>

#include "platform/hw_port.h"

namespace {

// Longer waits than this sleep rather than spin; the floor is a least time, so waking late
// does no harm.
constexpr std::uint64_t SLEEP_FROM_NS = 100000;
constexpr std::uint64_t NS_PER_S = 1000000000;

const PortDriver* paced_driver = nullptr;
std::uint64_t access_floor_ns = 0;
std::uint64_t last_access_ns = 0;

std::uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * NS_PER_S +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// Each access ends no sooner than the floor after the one before it ended: the line states,
// counted in accesses, then last at least as long as on the port the device was built for.
void pace() {
    const std::uint64_t due = last_access_ns + access_floor_ns;
    std::uint64_t now = monotonic_ns();
    if (now < due && due - now > SLEEP_FROM_NS) {
        timespec until = {static_cast<time_t>(due / NS_PER_S), static_cast<long>(due % NS_PER_S)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        now = monotonic_ns();
    }
    while (now < due) now = monotonic_ns();
    last_access_ns = now;
}

void paced_write_data(std::uint8_t value) {
    paced_driver->write_data(value);
    pace();
}
std::uint8_t paced_read_data() {
    std::uint8_t value = paced_driver->read_data();
    pace();
    return value;
}
std::uint8_t paced_read_status() {
    std::uint8_t value = paced_driver->read_status();
    pace();
    return value;
}
void unpaced_write_from_signal(std::uint8_t value) {
    paced_driver->write_from_signal(value);
}
void unpaced_release() {
    paced_driver->release();
}
// The driver is taken before it is paced; what it can do is read from its own row.
constexpr PortDriver PACED_DRIVER = {
    .name = "paced",
    .prefix = nullptr,
    .first_port = nullptr,
    .read_value = nullptr,
    .setuid_may_take = nullptr,
    .forms = nullptr,
    .stands_in_for = nullptr,
    .paces_itself = true,
    .signal_safe = false,
    .reads_data = false,
    .take = nullptr,
    .write_data = paced_write_data,
    .read_data = paced_read_data,
    .read_status = paced_read_status,
    .sample_status = sample_at_once<paced_read_status>,
    .resolve_samples = nothing_to_resolve,
    .write_from_signal = unpaced_write_from_signal,
    .release = unpaced_release,
    .keep_times = nullptr,
    .made_at = nullptr,
};

}  // namespace

const PortDriver* paced(const PortDriver* driver, std::uint32_t floor_ns) {
    paced_driver = driver;
    access_floor_ns = floor_ns;
    last_access_ns = monotonic_ns();
    return &PACED_DRIVER;
}

std::uint64_t paced_access_end_ns() {
    return last_access_ns;
}
