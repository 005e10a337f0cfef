// The paced access on a faked monotonic clock: the test's own clock_gettime and clock_nanosleep
// stand in for the C library's (this executable's definitions come first), so that the test
// sees every deadline the pacing sleeps to and the time of every access, and no real time
// passes. Each clock read moves the clock on by a step, as a real read takes time.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hw_port.h"

namespace {

constexpr std::uint64_t NS_PER_S = 1000000000;
// Far from 0, so that a deadline taken as a relative time would be seen at once.
constexpr std::uint64_t START_NS = 7 * NS_PER_S + 123;

struct Sleep {
    clockid_t clock;
    int flags;
    std::uint64_t until_ns;
    bool operator==(const Sleep&) const = default;
};

void PrintTo(const Sleep& s, std::ostream* out) {
    *out << "{clock " << s.clock << ", flags " << s.flags << ", until " << s.until_ns << "}";
}

// The faked clock, on while a test runs; off, both calls go to the kernel.
struct FakeClock {
    bool on = false;
    std::uint64_t now_ns = START_NS;
    std::uint64_t step_ns = 0;    // what each read moves the clock on by
    std::int64_t wake_at_ns = 0;  // when a sleep ends, against its deadline (< 0: early)
    std::vector<Sleep> sleeps;
} fake;

std::uint64_t ns_of(const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * NS_PER_S + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    if (!fake.on || clock != CLOCK_MONOTONIC)
        return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
    now->tv_sec = static_cast<time_t>(fake.now_ns / NS_PER_S);
    now->tv_nsec = static_cast<long>(fake.now_ns % NS_PER_S);
    fake.now_ns += fake.step_ns;
    return 0;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
    if (!fake.on) {
        long result = syscall(SYS_clock_nanosleep, clock, flags, until, left);
        return result == 0 ? 0 : errno;
    }
    const std::uint64_t deadline =
        (flags & TIMER_ABSTIME) != 0 ? ns_of(*until) : fake.now_ns + ns_of(*until);
    fake.sleeps.push_back({clock, flags, ns_of(*until)});
    const std::uint64_t woken = deadline + static_cast<std::uint64_t>(fake.wake_at_ns);
    if (woken > fake.now_ns) fake.now_ns = woken;
    // Woken early by a signal, as a real sleep may be.
    return fake.wake_at_ns < 0 ? EINTR : 0;
}

namespace {

// The driver under the pacing: each access noted with the clock's time, nothing else.
struct Access {
    std::string what;
    std::uint64_t at_ns;
    bool operator==(const Access&) const = default;
};
std::vector<Access> accesses;

void note(const std::string& what) {
    accesses.push_back({what, fake.now_ns});
}
void write_data(std::uint8_t value) {
    note("W " + std::to_string(value));
}
std::uint8_t read_data() {
    note("D");
    return 0x13;
}
std::uint8_t read_status() {
    note("S");
    return 0x57;
}
void sample_status(std::uint8_t* sample) {
    note("sample");
    *sample = 0x47;
}
void resolve_samples() {
    note("resolve");
}
void write_from_signal(std::uint8_t value) {
    note("signal W " + std::to_string(value));
}
void release() {
    note("release");
}
constexpr PortDriver NOTED = {.name = "noted",
                              .prefix = nullptr,
                              .first_port = nullptr,
                              .read_value = nullptr,
                              .setuid_may_take = nullptr,
                              .forms = nullptr,
                              .stands_in_for = nullptr,
                              .paces_itself = false,
                              .signal_safe = true,
                              .reads_data = true,
                              .take = nullptr,
                              .write_data = write_data,
                              .read_data = read_data,
                              .read_status = read_status,
                              .sample_status = sample_status,
                              .resolve_samples = resolve_samples,
                              .write_from_signal = write_from_signal,
                              .release = release,
                              .keep_times = nullptr,
                              .made_at = nullptr};

class Pacing : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = {};
        accesses.clear();
    }
    void TearDown() override { fake.on = false; }

    // Paces the driver with this floor, the clock reading step_ns apart and each sleep ending
    // wake_at_ns from its deadline, and makes one access of each kind (a sample of the status
    // is a status read, paced as one) and the two of the end.
    const PortDriver* run_accesses(std::uint32_t floor_ns, std::uint64_t step_ns,
                                   std::int64_t wake_at_ns) {
        fake.on = true;
        fake.step_ns = step_ns;
        fake.wake_at_ns = wake_at_ns;
        const PortDriver* paced_driver = paced(&NOTED, floor_ns);
        paced_driver->write_data(0x11);
        values.push_back(paced_driver->read_data());
        values.push_back(paced_driver->read_status());
        paced_driver->write_data(0x01);
        std::uint8_t sample = 0;
        paced_driver->sample_status(&sample);
        paced_driver->resolve_samples();
        values.push_back(sample);
        paced_driver->write_from_signal(0x00);
        paced_driver->release();
        fake.on = false;
        return paced_driver;
    }

    std::vector<std::uint8_t> values;
};

std::vector<std::string> kinds() {
    std::vector<std::string> all;
    for (const Access& a : accesses) all.push_back(a.what);
    return all;
}

TEST_F(Pacing, EveryAccessIsPassedOnOnceAndInOrder) {
    run_accesses(1000, 100, 0);
    EXPECT_EQ(kinds(),
              (std::vector<std::string>{"W 17", "D", "S", "W 1", "S", "signal W 0", "release"}));
    EXPECT_EQ(values, (std::vector<std::uint8_t>{0x13, 0x57, 0x57}));
}

// Each access ends no sooner than the floor after the one before it ended, the first counted
// from when the pacing began: short floors by reading the clock until then, long ones by
// sleeping to that time on the monotonic clock, then reading it until it is there.
TEST_F(Pacing, EachAccessEndsTheFloorAfterTheOneBefore) {
    const int ABSOLUTE = TIMER_ABSTIME;
    struct Case {
        const char* name;
        std::uint32_t floor_ns;
        std::uint64_t step_ns;
        std::int64_t wake_at_ns;
        std::vector<std::uint64_t> ends;  // after START_NS: when each of the five accesses ended
        std::vector<Sleep> sleeps;        // deadlines after START_NS
    };
    const Case CASES[] = {
        // The clock read 300 ns apart: the first read at or past each end is where it ends.
        {"the default floor is spun", 1000, 300, 0, {1200, 2400, 3600, 4800, 6000}, {}},
        {"a floor of 50 microseconds is spun",
         50000,
         7000,
         0,
         {56000, 112000, 168000, 224000, 280000},
         {}},
        {"a floor of 200 microseconds is slept",
         200000,
         300,
         0,
         {200000, 400000, 600000, 800000, 1000000},
         {{CLOCK_MONOTONIC, ABSOLUTE, 200000},
          {CLOCK_MONOTONIC, ABSOLUTE, 400000},
          {CLOCK_MONOTONIC, ABSOLUTE, 600000},
          {CLOCK_MONOTONIC, ABSOLUTE, 800000},
          {CLOCK_MONOTONIC, ABSOLUTE, 1000000}}},
        // The next floor counts from when the access really ended.
        {"a sleep that ends late moves the next deadline",
         1000000,
         300,
         5000,
         {1005000, 2010000, 3015000, 4020000, 5025000},
         {{CLOCK_MONOTONIC, ABSOLUTE, 1000000},
          {CLOCK_MONOTONIC, ABSOLUTE, 2005000},
          {CLOCK_MONOTONIC, ABSOLUTE, 3010000},
          {CLOCK_MONOTONIC, ABSOLUTE, 4015000},
          {CLOCK_MONOTONIC, ABSOLUTE, 5020000}}},
        // A signal ends the sleep early: the rest of the floor is read out on the clock.
        {"a sleep that ends early is made up",
         1000000,
         3000,
         -9000,
         {1000000, 2000000, 3000000, 4000000, 5000000},
         {{CLOCK_MONOTONIC, ABSOLUTE, 1000000},
          {CLOCK_MONOTONIC, ABSOLUTE, 2000000},
          {CLOCK_MONOTONIC, ABSOLUTE, 3000000},
          {CLOCK_MONOTONIC, ABSOLUTE, 4000000},
          {CLOCK_MONOTONIC, ABSOLUTE, 5000000}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        run_accesses(c.floor_ns, c.step_ns, c.wake_at_ns);
        // An access is made at the first clock step after the one before it ended; the end's
        // two take no time of their own.
        ASSERT_EQ(accesses.size(), 7u);
        std::vector<std::uint64_t> ends;
        for (std::size_t i = 1; i <= 5; ++i)
            ends.push_back(accesses[i].at_ns - c.step_ns - START_NS);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(accesses[6].at_ns, accesses[5].at_ns);
        std::vector<Sleep> sleeps = c.sleeps;
        for (Sleep& s : sleeps) s.until_ns += START_NS;
        EXPECT_EQ(fake.sleeps, sleeps);
    }
}

}  // namespace
