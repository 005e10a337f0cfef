// Inside the hardware implementation of the seam, shared by its files only: the table that
// each port driver fills, the choice of port, and the one line that the platform says when the
// port cannot be had or used. One file per driver (hw_ppdev.cpp, hw_direct.cpp, hw_gpio.cpp,
// hw_ftdi.cpp), each with how its port is taken, its failure texts and where its lines are;
// hw_choice.cpp reads the choice from the environment; hw_port.cpp tries the drivers in their
// order and calls through the table; hw_pace.cpp holds each access to its floor;
// hw_realtime.cpp keeps the real-time window and the memory lock.
#pragma once

#include <cstdint>

#include "platform/hw.h"

// Direct I/O needs the processor's in and out instructions, which only x86 has.
#if defined(__x86_64__) || defined(__i386__)
#define LPT_DIRECT_IO 1
#else
#define LPT_DIRECT_IO 0
#endif

// ---- the choice (hw_choice.cpp) ----------------------------------------------------------

enum PortKind : unsigned char {
    PORT_FIRST,  // LPTPROG_PORT unset or empty: /dev/parport0, then direct I/O at its base
    PORT_NODE,   // a ppdev node, then direct I/O at the base the kernel shows for it
    PORT_BASE,   // direct I/O at a given base
    PORT_GPIO,   // lines of a GPIO chip
    PORT_FTDI,   // an interface of an FTDI chip on USB, in synchronous bit-bang
};

constexpr const char* FIRST_PORT = "/dev/parport0";
// Enable, clock, reset, data and the return line, in this order.
constexpr unsigned GPIO_PORT_LINES = 5;
// An ISA port access, the time that the adapter and the device were built for.
constexpr std::uint32_t DEFAULT_ACCESS_FLOOR_NS = 1000;

// Enable, clock, reset, data and the return line, in this order: bit numbers of the interface.
constexpr unsigned FTDI_PORT_LINES = 5;

struct FtdiChoice {
    std::uint16_t vendor = 0;  // 0: FTDI's own vendor with the product IDs of the three chips
    std::uint16_t product = 0;
    const char* serial = nullptr;  // any serial number
    unsigned char interface = 0;   // 0: A, 1: B
    // By default the interface's bits 0, 1, 2 and 4 carry the data register's lines of the
    // same numbers, and bit 3, which the register leaves free, the return line.
    std::uint8_t lines[FTDI_PORT_LINES] = {0, 1, 2, 4, 3};
};

struct PortChoice {
    PortKind kind = PORT_FIRST;
    const char* path = FIRST_PORT;  // the ppdev node or the GPIO chip
    std::uint16_t base = 0;         // PORT_BASE
    std::uint32_t offsets[GPIO_PORT_LINES] = {};
    FtdiChoice ftdi;                                          // PORT_FTDI
    std::uint32_t access_floor_ns = DEFAULT_ACCESS_FLOOR_NS;  // 0: no pacing
    // N of the node's parportN once a driver has learnt it (its minor number); else -1.
    int port_number = -1;
    bool secure = false;  // a setuid or setgid run: the environment is the caller's
    // Direct I/O took the first port at the usual 0x378, where the kernel shows no port.
    bool base_guessed = false;
};

// Reads LPTPROG_PORT and LPTPROG_ACCESS_NS once. A value that takes none of their forms (or,
// in a setuid or setgid run, none of the forms that such a run takes) is one line naming it
// and the forms, and status 1.
PortChoice choose_port();
// The same line for a value that named something other than a port, found when it is opened.
[[noreturn]] void refuse_port_choice();

// The I/O base that the kernel shows for parportN; false when it shows none.
bool kernel_port_base(int port_number, std::uint16_t* base);
#if LPT_DIRECT_IO
// Whether one of the kernel's ports sits at base: the only bases a setuid run may take.
bool kernel_lists_base(std::uint32_t base);
#endif

// ---- the drivers --------------------------------------------------------------------------

enum PortTaken : unsigned char {
    PORT_TAKEN,       // the port is the driver's, and *wiring says where its lines are
    PORT_REFUSED,     // not had; the driver has said why (port_why), and the next may be tried
    PORT_IN_USE,      // another process holds the port: no other driver is tried
    PORT_NOT_A_PORT,  // the path names nothing of this driver; the driver has said what it is
};

// One way of reaching the port. The table starts with how the port is taken and ends with how
// it is given back; in between is the hot path: every access of the line driver is one
// indirect call through it. A status read whose value is needed later (sample_status,
// resolve_samples) is read at once by every driver but a USB bridge's, which batches it into
// its transfer. write_from_signal is one data write from a signal handler (async-signal-safe,
// failures ignored). A new driver fills one of these in a file of its own and takes its place
// in the order of hw_port.cpp.
struct PortDriver {
    PortTaken (*take)(PortChoice* choice, PortWiring* wiring);
    void (*write_data)(std::uint8_t value);
    std::uint8_t (*read_data)();
    std::uint8_t (*read_status)();
    void (*sample_status)(std::uint8_t* sample);
    void (*resolve_samples)();
    void (*write_from_signal)(std::uint8_t value);
    void (*release)();
};

// The sample of a driver that reads every status at once, and its resolution, which has
// nothing left to do.
template <std::uint8_t (*READ_STATUS)()>
void sample_at_once(std::uint8_t* sample) {
    *sample = READ_STATUS();
}
inline void samples_in_hand() {}

// ppdev on the node of the choice (hw_ppdev.cpp). Notes the node's port number in the choice
// once it is known, for direct I/O to fall back to.
extern const PortDriver PPDEV_DRIVER;
#if LPT_DIRECT_IO
// Direct I/O (hw_direct.cpp, x86 only): at the base of a PORT_BASE choice, else at the base the
// kernel shows for the node's port (for the first port, failing that, at the usual 0x378, in a
// setuid or setgid run only where the kernel lists a port); never at a base whose registers
// /proc/ioports gives to another driver (hw_ioports.h).
extern const PortDriver DIRECT_DRIVER;
#endif
// The five lines of a GPIO chip (hw_gpio.cpp), requested under the program's name.
extern const PortDriver GPIO_DRIVER;
// An interface of an FTDI chip on USB (hw_ftdi.cpp) in synchronous bit-bang: the chip clocks
// each access at the floor itself, so the host-side pacing is not put around it.
extern const PortDriver FTDI_DRIVER;

// ---- the one line when the port cannot be had or used (hw_port.cpp) -----------------------

// What a take that fails says, in the operator's words: what was tried, then the system's
// reason. Each call adds to the text; a driver tried after another one that failed starts
// after "; ".
[[gnu::format(printf, 1, 2)]] void port_why(const char* format, ...);
// The system's reason for error, and after it in brackets a hint for the operator where the
// reason alone does not say what to do.
void port_why_reason(int error, const char* hint);

// A value or path from outside as the line shows it (platform.h's shown), in storage of its
// own that lasts until the next call but one, so that one call of port_why may show two.
const char* shown_value(const char* text);

// The platform's one-line message: the program's name, the text, the line end, on standard
// error (standard output is the tool's texts'); then the end with status 1.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void port_line(const char* format, ...);

// A driver's access that fails mid-run ends the run: the device's state is unknown, and going
// on blind could leave it half programmed without anyone knowing. The driver has tried to put
// the lines to rest first; this says which access failed and why, and ends with status 1.
[[noreturn, gnu::cold]] void port_lost(const char* port, const char* access, int error);

// ---- paced access (hw_pace.cpp) ------------------------------------------------------------

// The table that makes each access of the taken driver last at least floor_ns, counted from
// now; its end is the driver's own, unpaced, and it takes nothing itself.
const PortDriver* paced(const PortDriver* driver, std::uint32_t floor_ns);

// ---- the memory lock (hw_realtime.cpp; the real-time window is the seam's own) ------------

// Locks the pages of the process where that is permitted, silently otherwise.
void lock_memory();
