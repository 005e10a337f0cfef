// The simulator's side of the platform seam: every access goes straight to the simulator's
// port, a plain call that link-time optimisation inlines into the line driver.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "sim/front_end.h"
#include "sim/sim.h"

void port_write_data(std::uint8_t value) {
    sim::the_port.write_data(value);
}
std::uint8_t port_read_data() {
    return sim::the_port.read_data();
}
std::uint8_t port_read_status() {
    return sim::the_port.read_status();
}
void port_sample_status(std::uint8_t* sample) {
    *sample = sim::the_port.read_status();
}
void port_resolve_samples() {}
void port_write_data_from_signal(std::uint8_t value) {
    sim::the_port.write_data(value);
}

bool port_signal_safe() {
    return true;
}

// The simulated adapter answers at once: no wait of its own is ever long.
std::uint64_t port_clock_ms() {
    return 0;
}

void interrupts_disable() {
    sim::the_port.set_interrupts(false);
}
void interrupts_enable() {
    sim::the_port.set_interrupts(true);
}

// The simulated adapter is always there to be had.
void port_acquire() {}

const char* port_in_use() {
    return "the simulated adapter";
}

// The fault setting that kept the device silent.
const char* silent_device_cause() {
    static char cause[96];
    const sim::DeviceModel& model = sim::the_port.model();
    if (model.absent()) return "--absent: no device in the adapter";
    if (model.hung()) {
        std::snprintf(cause, sizeof cause, "--hang-at %llu: busy for ever from that busy period on",
                      static_cast<unsigned long long>(model.hang_at()));
        return cause;
    }
    std::snprintf(cause, sizeof cause, "--busy %lu: each command keeps the device busy that long",
                  static_cast<unsigned long>(model.busy_pulses()));
    return cause;
}

void platform_exit(int status) {
    std::exit(sim::finish(flush_standard_output(status)));
}

// The simulator's status for a violation or a file it could not write goes before the tool's.
void platform_exit_from_signal(int status) {
    int own = sim::finish_on_signal();
    _exit(own != 0 ? own : status);
}
