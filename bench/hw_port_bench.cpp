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
// machine does not give (ioperm is refused), so its row is skipped with the reason. The FTDI
// driver runs on the faked chips of the tests, preloaded into a copy of this program of its
// own: its accesses are batched, so a write costs the queueing and a share of the chip's
// model, and a status read a whole round trip through the fake.
//
// The rows "recorded" run the same with LPTPROG_TRACE (and LPTPROG_VCD) set, the records going
// into a pipe that another process empties: the recording's cost per access is the difference.
// With a floor, the pacing's own clock reading times the access and the line is made within
// the floor's wait, so that the access lasts what it lasted before. Measured on a loaded
// x86-64 build machine: at the default 1 us floor the recorded accesses last what the
// unrecorded ones do, within a few nanoseconds; with pacing off the monotonic clock's reading
// comes on top, about 37 ns an access with the trace and 40 to 45 ns with the waveform too, on
// ppdev and GPIO alike; on an FTDI chip a queued write or data read costs about 20 ns more and
// a status read 55 to 70 ns more, held until its transfer's times come back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// What a run records: nothing, the trace, or the trace and the waveform.
enum Records : unsigned char { NO_RECORDS, TRACE, TRACE_AND_VCD };

struct DriverRun {
    const char* name;
    const char* port;      // LPTPROG_PORT; "" for the first parallel port
    const char* floor_ns;  // LPTPROG_ACCESS_NS
    Records records = NO_RECORDS;
};
constexpr const char* GPIO_PORT = "/dev/gpiochip0:17,27,22,23,24";
constexpr DriverRun DRIVER_RUNS[] = {
    {"ppdev", "", "0"},
    {"ppdev, recorded", "", "0", TRACE},
    {"ppdev, recorded with the waveform", "", "0", TRACE_AND_VCD},
    {"ppdev, floor 1 us", "", "1000"},
    {"ppdev, floor 1 us, recorded", "", "1000", TRACE_AND_VCD},
    {"ppdev, floor 50 us", "", "50000"},
    {"GPIO", GPIO_PORT, "0"},
    {"GPIO, recorded", GPIO_PORT, "0", TRACE},
    {"GPIO, recorded with the waveform", GPIO_PORT, "0", TRACE_AND_VCD},
    {"GPIO, floor 1 us", GPIO_PORT, "1000"},
    {"GPIO, floor 1 us, recorded", GPIO_PORT, "1000", TRACE_AND_VCD},
    {"GPIO, floor 50 us", GPIO_PORT, "50000"},
};
// In the copy of this program that has the faked chips preloaded (LPT_BENCH_FTDI set).
constexpr DriverRun FTDI_RUNS[] = {
    {"FTDI", "ftdi:", "0"},
    {"FTDI, recorded", "ftdi:", "0", TRACE},
    {"FTDI, recorded with the waveform", "ftdi:", "0", TRACE_AND_VCD},
};

// The records go into a pipe that a process of their own empties, as a disk takes a file.
void record_into_a_pipe(Records records) {
    if (records == NO_RECORDS) return;
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (fork() == 0) {
        close(ends[1]);
        static char sink[1 << 16];
        while (read(ends[0], sink, sizeof sink) > 0) {
        }
        _exit(0);
    }
    close(ends[0]);
    // Room for a whole buffer of the records, so that a write seldom waits for the reader.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    const std::string trace = "/dev/fd/" + std::to_string(ends[1]);
    setenv("LPTPROG_TRACE", trace.c_str(), 1);
    if (records == TRACE_AND_VCD) {
        const std::string vcd = "/dev/fd/" + std::to_string(dup(ends[1]));
        setenv("LPTPROG_VCD", vcd.c_str(), 1);
    }
}

// One driver in a child: acquired as lptprog acquires it, then its three accesses measured.
int run_driver(const DriverRun& driver, int argc, char** argv) {
    pid_t pid = fork();
    if (pid == 0) {
        if (*driver.port != '\0') setenv("LPTPROG_PORT", driver.port, 1);
        setenv("LPTPROG_ACCESS_NS", driver.floor_ns, 1);
        record_into_a_pipe(driver.records);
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

// This program again with the faked chips preloaded, for the FTDI rows; its exit status.
int run_ftdi_copy(char** argv) {
#ifdef FAKE_FTDI
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LD_PRELOAD", FAKE_FTDI, 1);
        setenv("LPT_FAKE_FTDI_CHIPS", "232h:FT1", 1);
        setenv("LPT_BENCH_FTDI", "1", 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#else
    (void)argv;
    std::fprintf(stderr, "FTDI: built without libftdi1, no rows\n");
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("LPT_BENCH_FTDI") != nullptr) {
        int failed = 0;
        for (const DriverRun& driver : FTDI_RUNS) failed |= run_driver(driver, argc, argv);
        return failed;
    }
    // The faked nodes' files, and so their locks, live in a folder of this run's own.
    std::string folder = std::filesystem::temp_directory_path() / "lptprog-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;
    setenv("LPT_FAKE_DIR", folder.c_str(), 1);

    int failed = 0;
    for (const DriverRun& driver : DRIVER_RUNS) failed |= run_driver(driver, argc, argv);
    failed |= run_ftdi_copy(argv);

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
