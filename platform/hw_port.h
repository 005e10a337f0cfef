// Inside the hardware implementation of the seam, shared by its files only: the row that each
// port driver fills, the choice of port, and the one line that the platform says when the
// port cannot be had or used. Each driver is one file or folder of platform/drivers/ (ppdev,
// direct I/O, GPIO lines, FTDI chips) behind one row, which holds everything that the rest
// knows of it; hw_choice.cpp reads the environment and keeps the order in which the drivers
// are asked; hw_port.cpp takes the port and calls through the row; hw_pace.cpp holds each
// access to its floor; hw_realtime.cpp keeps the real-time window and the memory lock; record/
// records the run (LPTPROG_TRACE, LPTPROG_VCD) around the row, as the pacing holds it.
#pragma once

#include <cstdint>

#include "platform/port_wiring.h"

// Direct I/O needs the processor's in and out instructions, which only x86 has.
#if defined(__x86_64__) || defined(__i386__)
#define LPT_DIRECT_IO 1
#else
#define LPT_DIRECT_IO 0
#endif

struct PortDriver;

// ---- the choice (hw_choice.cpp) ----------------------------------------------------------

// An ISA port access, the time that the adapter and the device were built for.
constexpr std::uint32_t DEFAULT_ACCESS_FLOOR_NS = 1000;

// What LPTPROG_PORT and LPTPROG_ACCESS_NS chose. What a value says beyond this (a base, GPIO
// line offsets, an FTDI chip and its bits) the driver whose form it takes keeps itself.
struct PortChoice {
    const PortDriver* driver = nullptr;  // the driver whose form the value takes
    // What the lines that name the port show: the ppdev node, the GPIO chip.
    const char* path = nullptr;
    bool named = false;   // LPTPROG_PORT named the port; else it is the first parallel port
    bool secure = false;  // a setuid or setgid run: the environment is the caller's
    std::uint32_t access_floor_ns = DEFAULT_ACCESS_FLOOR_NS;  // 0: no pacing
    // N of the node's parportN once ppdev has learnt it (its minor number); else -1.
    int port_number = -1;
    // LPTPROG_TRACE and LPTPROG_VCD: the records of the run, or null. Only named here; they
    // are resolved once the port is had and the privileges are dropped.
    const char* trace_path = nullptr;
    const char* vcd_path = nullptr;
};

// Reads LPTPROG_PORT and LPTPROG_ACCESS_NS once. A value that takes none of the drivers'
// forms (or, in a setuid or setgid run, none of the forms that such a run takes) is one line
// naming it and the forms, and status 1.
PortChoice choose_port();
// The drivers to ask for the port of a choice, in their order: n from 0 on, null after the
// last. The driver whose form the value takes comes first, then those that stand in for it.
const PortDriver* driver_to_ask(const PortChoice& choice, unsigned n);
// The same line for a value that named something other than a port, found when it is opened.
[[noreturn]] void refuse_port_choice();
// A value of a driver's form that is wrong in a way the driver can say: "LPTPROG_PORT=value:
// what", and status 1.
[[noreturn, gnu::format(printf, 1, 2)]] void refuse_port_value(const char* format, ...);

// ---- the drivers --------------------------------------------------------------------------

enum PortTaken : unsigned char {
    PORT_TAKEN,       // the port is the driver's, and *wiring says where its lines are
    PORT_REFUSED,     // not had; the driver has said why, and the next may be tried
    PORT_IN_USE,      // another process holds the port: no other driver is tried
    PORT_NOT_A_PORT,  // the path names nothing of this driver; the driver has said what it is
};

// One way of reaching the port, all that the rest of the implementation knows of it. The row
// starts with who the driver is and which values of LPTPROG_PORT it takes, then says what it
// can do, then holds its operations: how the port is taken, the hot path (every access of the
// line driver is one indirect call through the row) and how it is given back. A status read
// whose value is needed later (sample_status, resolve_samples) is read at once by every driver
// but a USB bridge's, which batches it into its transfer. write_from_signal is one data write
// from a signal handler (async-signal-safe, failures ignored), made only where signal_safe.
// A new driver fills one of these, with designated initialisers, in a file or folder of its
// own under platform/drivers/ (as `extern const`: a const row would be its file's alone), and
// takes its place in the order of hw_choice.cpp.
struct PortDriver {
    const char* name;  // as the lines name it: "ppdev", "direct I/O", "GPIO", "FTDI"
    // The start of the LPTPROG_PORT values it takes ("0x", "ftdi:"); null: a path, the values
    // that no other driver's start claims.
    const char* prefix;
    // The port it takes when LPTPROG_PORT is unset or empty, or null.
    const char* first_port;
    // Reads a value of its form into the choice (and its own state): false when the value is
    // none of its form; a value of its form that is wrong in a way it can say ends the run
    // (refuse_port_value).
    bool (*read_value)(const char* value, PortChoice* choice);
    // Whether a setuid or setgid run may take a value that it has read: null, any.
    bool (*setuid_may_take)(const PortChoice& choice);
    // Its forms as the refusal lists them, for any run or for a setuid or setgid one.
    const char* (*forms)(bool setuid);
    // Another driver whose ports it reaches when that one cannot have them, asked after it;
    // or null.
    const PortDriver* stands_in_for;

    // What it can do.
    bool paces_itself;  // its accesses last the floor without the host's pacing around them
    bool signal_safe;   // write_from_signal reaches the lines from a signal handler
    bool reads_data;    // read_data gives the data register; else it is a delay only

    // Its operations.
    PortTaken (*take)(PortChoice* choice, PortWiring* wiring);
    void (*write_data)(std::uint8_t value);
    std::uint8_t (*read_data)();
    std::uint8_t (*read_status)();
    void (*sample_status)(std::uint8_t* sample);
    void (*resolve_samples)();
    void (*write_from_signal)(std::uint8_t value);
    void (*release)();
    // For a driver whose accesses go out in batches (a USB bridge), the times of its accesses,
    // which it knows only once they have gone out; both null for a driver whose every access
    // is made by the time its call returns. keep_times, called before the first access, has
    // the driver note them from then on (a clock reading per transfer); made_at says when its
    // access number access (from 0, the first after the take) was made, on the monotonic clock
    // in nanoseconds: false while that is not known yet, or never will be (a transfer that
    // failed).
    void (*keep_times)();
    bool (*made_at)(std::uint64_t access, std::uint64_t* ns);
};

// A recording holds the accesses of a driver with made_at until their times are known, at
// most this many; then it resolves them. Such a driver keeps the times of at least this many
// accesses back.
constexpr unsigned MOST_UNRESOLVED_ACCESSES = 1u << 18;

// The sample of a driver that reads every status at once, and its resolution, which has
// nothing left to do.
template <std::uint8_t (*READ_STATUS)()>
void sample_at_once(std::uint8_t* sample) {
    *sample = READ_STATUS();
}
inline void nothing_to_resolve() {}

// ---- the one line when the port cannot be had or used (hw_port.cpp) -----------------------

// What a take that fails says, in the operator's words: what was tried, then the system's
// reason. Each call adds to the text; a driver tried after another one that failed starts
// after "; ".
[[gnu::format(printf, 1, 2)]] void note_why_not_taken(const char* format, ...);
// The system's reason for error, and after it in brackets a hint for the operator where the
// reason alone does not say what to do.
void note_system_reason(int error, const char* hint);

// A value or path from outside as the line shows it (platform.h's shown: escaped and cut), in
// storage of its own that lasts until the next call but one, so that one line may show two.
const char* escaped(const char* text);

// The platform's one-line message: the program's name, the text, the line end, on standard
// error (standard output is the tool's texts'); then the end of the run with status 1.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void exit_with_line(const char* format, ...);

// A driver's access that fails mid-run ends the run: the device's state is unknown, and going
// on blind could leave it half programmed without anyone knowing. The driver has tried to put
// the lines to rest first; this says which access failed and why, and ends with status 1.
[[noreturn, gnu::cold]] void port_lost(const char* port, const char* access, int error);

// ---- paced access (hw_pace.cpp) ------------------------------------------------------------

// The row that makes each access of the taken driver last at least floor_ns, counted from
// now: every access of every driver that does not pace itself passes here. Its end is the
// driver's own, unpaced, and it takes nothing itself.
const PortDriver* paced(const PortDriver* driver, std::uint32_t floor_ns);
// When the last paced access ended, on the monotonic clock in nanoseconds: the time that the
// records give it.
std::uint64_t paced_access_end_ns();

// ---- the memory lock (hw_realtime.cpp; the real-time window is the seam's own) ------------

// Locks the pages of the process where that is permitted, silently otherwise.
void lock_memory();
