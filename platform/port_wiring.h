// Where the adapter's lines are on the port that the hardware implementation took, in the
// operator's words: what a companion that drives the port shows beyond the seam, and what the
// tool's own lines say of a device that does not answer there; and the timing of the port's
// accesses as the run's records see it.
#pragma once

#include <cstdint>

// The adapter's five lines, in the order in which every driver wires them and names them.
enum AdapterLine : unsigned { WIRED_ENABLE, WIRED_CLOCK, WIRED_RESET, WIRED_DATA, WIRED_RETURN };
constexpr unsigned ADAPTER_LINES = WIRED_RETURN + 1;

// What holds the return line high while no device drives it.
enum ReturnPullUp : unsigned char {
    PULL_UP_ADAPTER,  // the adapter's own, behind a parallel port or an FTDI chip
    PULL_UP_CHIP,     // the GPIO chip's, asked for with the line
    PULL_UP_REFUSED,  // none: the GPIO chip refused one, so the adapter's must hold it
};

struct PortWiring {
    const char* port;    // "/dev/parport0", "the I/O base 0x378", "/dev/gpiochip0", "FT232H FT1"
    const char* driver;  // the driver that took it: "ppdev", "direct I/O", "GPIO", "FTDI"
    const char* place[ADAPTER_LINES];  // "pin 2", "line 17", "ADBUS0"
    const char* wires;                 // the five lines together: "pins 2, 3, 4, 6 and 13"
    const char* ground;                // where to measure against: "ground, pins 18 to 25"
    // Where else the adapter may be, for a device that does not answer: "another port".
    const char* elsewhere;
    // Null, or why there may be no port at all behind it: a base that was only a guess.
    const char* doubt;
    ReturnPullUp pull_up;
};
const PortWiring* port_wiring();

// ---- the access timing seen, and the records of the run --------------------------------------

// What the port's accesses took, as the records of the run time them (the end of a paced
// access, the monotonic clock after an unpaced one, the chip's tick on an FTDI chip): counted
// from the last port_timing_restart, or from the first access.
struct PortTiming {
    std::uint64_t accesses;
    std::uint64_t span_ns;      // from the first of them to the last
    std::uint64_t shortest_ns;  // the shortest and the longest time between two of them
    std::uint64_t longest_ns;
    std::uint32_t floor_ns;  // LPTPROG_ACCESS_NS, 0 when pacing is off
};
// Before port_acquire: every access is timed from then on, with or without a record.
void port_keep_timing();
// The count starts again at the next access.
void port_timing_restart();
// The timing so far, of the accesses whose times are known: all of them once
// port_resolve_samples has returned.
PortTiming port_timing();

// For a companion whose own handler ends the process on a signal other than Ctrl-C: the records
// of the run (LPTPROG_TRACE, LPTPROG_VCD) put in place as far as they go, with
// async-signal-safe calls only. Ctrl-C's end (platform_exit_from_signal) does it by itself.
void port_records_end_from_signal();
