// What the front end's tests link in place of the commands and of the simulated port's own
// seam: doubles of the three commands, and a port seam that hands every access to the
// simulated port as the simulator's seam does, but also notes it, the acquiring of the port
// and each end of the process in the journal, so that a test sees their order and what
// happened up to an end taken from a signal handler.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/commands.h"
#include "platform/platform.h"
#include "sim/front_end.h"
#include "sim/sim.h"
#include "tests/cli/child.h"

using cli_test::command_body;
using cli_test::journal;

// ---- the commands ------------------------------------------------------------------------

int read_command() {
    journal("read");
    if (command_body) return command_body();
    std::fputs("read\n", stdout);
    return 0;
}

// The real program and verify commands keep their HEX file open in hex_file.
int program_command(const char* file_name) {
    journal(std::string("program [") + file_name + "]");
    if (command_body) return command_body();
    cli_test::open_recorded_hex_file();
    std::printf("program %s\n", file_name);
    return 0;
}

int verify_command(const char* file_name) {
    journal(std::string("verify [") + file_name + "]");
    if (command_body) return command_body();
    cli_test::open_recorded_hex_file();
    std::printf("verify %s\n", file_name);
    return 0;
}

// ---- the port seam -----------------------------------------------------------------------

void port_write_data(std::uint8_t value) {
    cli_test::journal_access('W', value);
    sim::the_port.write_data(value);
}

std::uint8_t port_read_data() {
    cli_test::journal_access('D', 0);
    return sim::the_port.read_data();
}

std::uint8_t port_read_status() {
    std::uint8_t value = sim::the_port.read_status();
    cli_test::journal_access('S', value);
    return value;
}
void port_sample_status(std::uint8_t* sample) {
    *sample = port_read_status();
}
void port_resolve_samples() {}

std::uint64_t port_clock_ms() {
    cli_test::clock_ms += cli_test::clock_step_ms;
    return cli_test::clock_ms;
}

void interrupts_disable() {
    journal("interrupts disabled");
    sim::the_port.set_interrupts(false);
}

void interrupts_enable() {
    journal("interrupts enabled");
    sim::the_port.set_interrupts(true);
}

void port_acquire() {
    journal("acquire");
}

const char* port_in_use() {
    return "the test's port";
}

const char* silent_device_cause() {
    return "no device on it";
}

void platform_exit(int status) {
    journal(status == 0 ? "exit 0" : status == 1 ? "exit 1" : "exit other");
    std::exit(sim::finish(flush_standard_output(status)));
}

void platform_exit_from_signal(int status) {
    journal(status == 1 ? "exit 1 from signal" : "exit other from signal");
    sim::finish_on_signal();
    _exit(status);
}
