// One port access of the hardware build on each of its drivers, against the simulated port that
// lptprog-sim uses. The ppdev and GPIO drivers are answered here by the faked ports (tests/hw),
// linked rather than preloaded: what each benchmark measures is the hardware build's own cost
// around the system call (the seam's call through the driver's row, the driver's ioctl wrapper, the
// pacing) plus the fake's answer, not the kernel. The kernel round trip is measured apart, with
// an ioctl that the kernel refuses at once; on real hardware the port's own access time
// (about 1 microsecond on the ISA bus) comes on top, for 1 to 2 microseconds per access in all.
//
// Each driver is acquired by the real port_acquire from LPTPROG_PORT and LPTPROG_ACCESS_NS, once
// per process, so each runs in a child of its own; the rows with a floor show that an access
// then lasts at least the floor (per_access). The direct driver needs port access that this
// machine does not give (ioperm is refused), so its row is skipped with the reason.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

// The writes of one 1 bit as the line driver makes them: changes and repeats in their mix.
constexpr std::uint8_t ONE_BIT[] = {0x13, 0x13, 0x11, 0x11, 0x11, 0x11};
constexpr int ONE_BIT_WRITES = sizeof ONE_BIT;

void per_access(benchmark::State& state, int accesses) {
    state.SetItemsProcessed(state.iterations() * accesses);
    state.counters["per_access"] = benchmark::Counter(
        accesses, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- in this process: the simulated port, the kernel, and the driver before the split ------

sim::SimPort simulated;

void BM_SimulatedWrite(benchmark::State& state) {
    for (auto _ : state) {
        for (std::uint8_t value : ONE_BIT) simulated.write_data(value);
    }
    per_access(state, ONE_BIT_WRITES);
}

void BM_SimulatedStatusRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(simulated.read_status());
    per_access(state, 1);
}

// What each ppdev or GPIO access adds on a real machine before the port is touched: one
// system call.
void BM_KernelRoundTrip(benchmark::State& state) {
    int fd = open("/dev/null", O_RDWR);
    std::uint8_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ioctl(fd, PPRSTATUS, &value));
    close(fd);
    per_access(state, 1);
}

// The ppdev write as it was before the drivers went behind a row: a branch on the driver and
// the ioctl, on a faked node of its own.
enum OldDriver : unsigned char { OLD_NONE, OLD_PPDEV, OLD_DIRECT };
OldDriver old_driver = OLD_NONE;
int old_fd = -1;

void old_write_data(std::uint8_t value) {
    if (old_driver == OLD_PPDEV) [[likely]] {
        if (ioctl(old_fd, PPWDATA, &value) != 0) [[unlikely]]
            std::abort();
    } else if (old_driver == OLD_DIRECT) {
        std::abort();
    }
}

void BM_PpdevWriteBeforeTheSplit(benchmark::State& state) {
    if (old_fd == -1) {
        old_fd = open("/dev/parport0", O_RDWR | O_CLOEXEC);
        if (old_fd == -1 || ioctl(old_fd, PPCLAIM) != 0) {
            state.SkipWithError("the faked port could not be had");
            return;
        }
        old_driver = OLD_PPDEV;
    }
    for (auto _ : state) {
        for (std::uint8_t value : ONE_BIT) old_write_data(value);
    }
    per_access(state, ONE_BIT_WRITES);
}

void BM_DirectWrite(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("direct I/O: no port access on this machine (ioperm is refused)");
}

// ---- in a child each: the drivers through the seam, as lptprog drives them -------------------

void BM_Write(benchmark::State& state) {
    for (auto _ : state) {
        for (std::uint8_t value : ONE_BIT) port_write_data(value);
    }
    per_access(state, ONE_BIT_WRITES);
}

void BM_StatusRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(port_read_status());
    per_access(state, 1);
}

// A status sample whose value is needed later, as the line driver takes the bits of a received
// byte: read at once on these drivers, so the cost beside BM_StatusRead is the seam's own.
void BM_LaterStatusRead(benchmark::State& state) {
    std::uint8_t sample = 0;
    for (auto _ : state) {
        port_sample_status(&sample);
        port_resolve_samples();
        benchmark::DoNotOptimize(sample);
    }
    per_access(state, 1);
}

void BM_DataRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(port_read_data());
    per_access(state, 1);
}

struct DriverRun {
    const char* name;
    const char* port;      // LPTPROG_PORT; "" for the first parallel port
    const char* floor_ns;  // LPTPROG_ACCESS_NS
};
constexpr DriverRun DRIVER_RUNS[] = {
    {"ppdev", "", "0"},
    {"ppdev, floor 1 us", "", "1000"},
    {"ppdev, floor 50 us", "", "50000"},
    {"GPIO", "/dev/gpiochip0:17,27,22,23,24", "0"},
    {"GPIO, floor 1 us", "/dev/gpiochip0:17,27,22,23,24", "1000"},
    {"GPIO, floor 50 us", "/dev/gpiochip0:17,27,22,23,24", "50000"},
};

// One driver in a child: acquired as lptprog acquires it, then its three accesses measured.
int run_driver(const DriverRun& driver, int argc, char** argv) {
    pid_t pid = fork();
    if (pid == 0) {
        if (*driver.port != '\0') setenv("LPTPROG_PORT", driver.port, 1);
        setenv("LPTPROG_ACCESS_NS", driver.floor_ns, 1);
        port_acquire();
        const std::string name = driver.name;
        benchmark::RegisterBenchmark((name + ": write").c_str(), BM_Write);
        benchmark::RegisterBenchmark((name + ": status read").c_str(), BM_StatusRead);
        benchmark::RegisterBenchmark((name + ": status read, value later").c_str(),
                                     BM_LaterStatusRead);
        benchmark::RegisterBenchmark((name + ": data read").c_str(), BM_DataRead);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The faked nodes' files, and so their locks, live in a folder of this run's own.
    std::string folder = std::filesystem::temp_directory_path() / "lptprog-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;
    setenv("LPT_FAKE_DIR", folder.c_str(), 1);

    int failed = 0;
    for (const DriverRun& driver : DRIVER_RUNS) failed |= run_driver(driver, argc, argv);

    // Registered only now, so that the children run their driver's rows alone.
    benchmark::RegisterBenchmark("simulated: write", BM_SimulatedWrite);
    benchmark::RegisterBenchmark("simulated: status read", BM_SimulatedStatusRead);
    benchmark::RegisterBenchmark("kernel round trip", BM_KernelRoundTrip);
    benchmark::RegisterBenchmark("ppdev before the split: write", BM_PpdevWriteBeforeTheSplit);
    benchmark::RegisterBenchmark("direct: write", BM_DirectWrite);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return failed;
}
