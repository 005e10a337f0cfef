// One port access of the hardware build through its ppdev road, against the simulated port
// that lptprog-sim uses. The ppdev road is answered here by the faked port (tests/hw), linked
// rather than preloaded: what it measures is the hardware build's own cost around the system
// call, not the call. The kernel round trip is measured apart, with an ioctl that the kernel
// refuses at once; on real hardware the port's own access time (about 1 microsecond on the
// ISA bus) comes on top, for 1 to 2 microseconds per access in all.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

// The writes of one 1 bit as the line driver makes them: changes and repeats in their mix.
constexpr std::uint8_t ONE_BIT[] = {0x13, 0x13, 0x11, 0x11, 0x11, 0x11};
constexpr int ONE_BIT_WRITES = sizeof ONE_BIT;

sim::SimPort simulated;

void acquire_once() {
    static bool acquired = false;
    if (!acquired) port_acquire();
    acquired = true;
}

void BM_SimulatedWrite(benchmark::State& state) {
    for (auto _ : state) {
        for (std::uint8_t value : ONE_BIT) simulated.write_data(value);
    }
    state.SetItemsProcessed(state.iterations() * ONE_BIT_WRITES);
}
BENCHMARK(BM_SimulatedWrite);

void BM_PpdevWrite(benchmark::State& state) {
    acquire_once();
    for (auto _ : state) {
        for (std::uint8_t value : ONE_BIT) port_write_data(value);
    }
    state.SetItemsProcessed(state.iterations() * ONE_BIT_WRITES);
}
BENCHMARK(BM_PpdevWrite);

void BM_SimulatedStatusRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(simulated.read_status());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulatedStatusRead);

void BM_PpdevStatusRead(benchmark::State& state) {
    acquire_once();
    for (auto _ : state) benchmark::DoNotOptimize(port_read_status());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PpdevStatusRead);

// What each ppdev access adds on a real machine before the port is touched: one system call.
void BM_KernelRoundTrip(benchmark::State& state) {
    int fd = open("/dev/null", O_RDWR);
    std::uint8_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ioctl(fd, PPRSTATUS, &value));
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KernelRoundTrip);

}  // namespace
