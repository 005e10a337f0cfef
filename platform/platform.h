// The seam between the tool and the machine: the parallel port's two registers, interrupt
// masking, the console key and the ways the process ends. Each executable links exactly one
// implementation (the hardware port, or the simulated adapter and device), chosen at link time
// so that every port access stays a direct call.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// First parallel port. The hardware implementation reaches its registers through ppdev or,
// failing that, at this I/O base, the data register's; the simulated one hands them to the
// device model.
constexpr std::uint16_t LPT_DATA = 0x378;

// One access each, made at once and in program order: the doubled writes and the order of
// writes and reads are the protocol's timing, so nothing may merge, cache or reorder them.
void port_write_data(std::uint8_t value);
std::uint8_t port_read_data();  // a delay only; the value means nothing
std::uint8_t port_read_status();
// A status read whose value is needed only later, at the end of a receive sequence: made now,
// in program order, like port_read_status; the value is in *sample once port_resolve_samples
// has returned. Every port but a USB bridge reads it at once; a bridge sends its batched
// transfer only when a value is needed.
void port_sample_status(std::uint8_t* sample);
void port_resolve_samples();
// One data write from a signal handler: async-signal-safe, failures ignored.
void port_write_data_from_signal(std::uint8_t value);
// Whether that write reaches the lines. A USB bridge's does not, since a handler may make no
// libusb call: the handler then leaves a flag, and the main flow puts the lines to rest.
bool port_signal_safe();

// The port's own time in milliseconds, from any fixed start: the monotonic clock on the real
// port. The simulated adapter's accesses take no time, so its clock stands still. Read once per
// round of a ready wait, never per access.
std::uint64_t port_clock_ms();

// Around the transfers that must not be stretched. Linux user space cannot mask interrupts;
// the hardware implementation raises the process to real-time scheduling instead, when allowed.
void interrupts_disable();
void interrupts_enable();

// Makes the port usable once a command has been chosen. When it cannot be had, prints one line
// naming what was tried and why it failed, and ends the process with status 1.
void port_acquire();

// Called first by the tool's entry: descriptors 0 to 2 opened on /dev/null where closed,
// SIGPIPE and SIGXFSZ ignored, Ctrl-C outside the key wait ending the process with status 1,
// and standard output made to keep the reason of its first write that fails.
void platform_start();

// The name that the platform's own one-line messages begin with (the port that cannot be had,
// standard output that cannot be written): "lptprog" unless a companion names itself.
extern const char* platform_program_name;

// A value or path from outside as the English lines show it: printable ASCII as it stands, any
// other byte as \xNN, cut behind SHOWN_CHARACTERS characters with "...", and "" when empty, so
// that nothing in it can act on the terminal and the line stays one line. Returns out.
constexpr std::size_t SHOWN_CHARACTERS = 80;
constexpr std::size_t SHOWN_SIZE = 4 * SHOWN_CHARACTERS + sizeof "...";
const char* shown(const char* text, char (&out)[SHOWN_SIZE]);

// For the line that follows a device that did not answer: the port and the driver in use
// ("/dev/parport0 (ppdev)", "the simulated adapter"), and what most likely kept the device
// silent there.
const char* port_in_use();
const char* silent_device_cause();

// The last of standard output, flushed. When a write of it failed (a full disk, an I/O error;
// not a reader that went away) one line names the error on standard error, since it can go
// nowhere else, and the result is 1; otherwise status. Both implementations' platform_exit
// call it, after the run has gone to its end.
int flush_standard_output(int status);

// One key from the console, after standard output has been flushed: the byte, or -1 at the end
// of input or on a read error. The wait blocks in the kernel. A terminal on standard input gives
// every key as one byte, without echo and with Ctrl-C as the byte 3, and is restored on every
// way out: while the wait lasts, SIGTERM, SIGHUP and SIGQUIT first put it back. taken, when
// given, is called with the end signals (those three and SIGINT) held off just after the wait
// has taken its own (true) and just after it has given them back (false), so that a caller can
// take them again on top. broken_off, when given, is a flag that a caller's handler sets instead
// of ending the process: the end signals then come in only while the wait sleeps in the kernel,
// so that none slips in before it, and once the flag is set the wait ends with -1, no key read.
int console_wait_key(void (*taken)(bool waiting) = nullptr,
                     const volatile std::sig_atomic_t* broken_off = nullptr);

// One line of the tool's own English (its line end included) on standard error, behind what
// standard output holds so far, so that a log of both reads in order.
void console_say(const char* line);

// Whether the console's keys come from a terminal, where an operator waits at the prompt, and
// not from a file, a pipe or /dev/null.
bool console_is_terminal();

// The run's own process ID, by which an operator ends it from another terminal.
long platform_process_id();

// The normal end of the process: standard output flushed, files closed, and whatever the
// implementation has left to finish (the simulator writes its image and trace) done first.
[[noreturn]] void platform_exit(int status);

// The end taken from a signal handler: async-signal-safe calls only, no flush, no port write.
[[noreturn]] void platform_exit_from_signal(int status);
