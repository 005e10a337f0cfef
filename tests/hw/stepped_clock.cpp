// A monotonic clock that takes no time, for the hardware build: preloaded behind a faked port,
// it moves on by LPT_FAKE_CLOCK_STEP_MS milliseconds at each read of CLOCK_MONOTONIC, so that a
// ready wait of a given number of rounds lasts a given time however fast the fake answers. Every
// other clock, and every read while the variable is unset or 0, goes to the kernel.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t NS_PER_MS = 1000000;
constexpr std::uint64_t NS_PER_S = 1000000000;

std::uint64_t step_ns() {
    static const std::uint64_t step = [] {
        const char* text = std::getenv("LPT_FAKE_CLOCK_STEP_MS");
        return text != nullptr ? std::strtoull(text, nullptr, 10) * NS_PER_MS : 0;
    }();
    return step;
}

// Far from 0, as the kernel's clock is, so that nothing reads a start of its own into it.
std::uint64_t now_ns = 1000 * NS_PER_S;

}  // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock,
                                                                    timespec* now) noexcept {
    if (clock != CLOCK_MONOTONIC || step_ns() == 0)
        return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
    now_ns += step_ns();
    now->tv_sec = static_cast<time_t>(now_ns / NS_PER_S);
    now->tv_nsec = static_cast<long>(now_ns % NS_PER_S);
    return 0;
}
