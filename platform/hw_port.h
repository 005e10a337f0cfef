// Inside the hardware implementation of the seam, shared by its files only: the table of the
// three port operations that each road fills, what each road offers the acquisition, and the
// choice of port. One file per road (hw_ppdev.cpp, hw_direct.cpp, hw_gpio.cpp); hw_choice.cpp
// reads the choice from the environment; hw_port.cpp acquires the road and calls through the
// table; hw_pace.cpp holds each access to its floor; hw_realtime.cpp keeps the real-time window
// and the memory lock.
#pragma once

#include <cstdint>

// Direct I/O needs the processor's in and out instructions, which only x86 has.
#if defined(__x86_64__) || defined(__i386__)
#define LPT_DIRECT_IO 1
#else
#define LPT_DIRECT_IO 0
#endif

// The hot path: every access of the line driver is one indirect call through this table. The
// last two are the road's end: one data write from a signal handler (async-signal-safe, failures
// ignored) and the release of what the road took.
struct PortRoad {
    void (*write_data)(std::uint8_t value);
    std::uint8_t (*read_data)();
    std::uint8_t (*read_status)();
    void (*write_from_signal)(std::uint8_t value);
    void (*release)();
};

// A road's access that fails mid-run ends the run: the device's state is unknown, and going on
// blind could leave it half programmed without anyone knowing. The road has tried to put the
// lines to rest first; this prints the one line and ends with status 1.
[[noreturn, gnu::cold]] void port_lost(const char* port, const char* access, int error);

// ---- the choice (hw_choice.cpp) ----------------------------------------------------------

enum PortForm : unsigned char {
    PORT_FIRST,  // LPTPROG_PORT unset or empty: /dev/parport0, then direct I/O at its base
    PORT_NODE,   // a ppdev node, then direct I/O at the base the kernel shows for it
    PORT_BASE,   // direct I/O at a given base
    PORT_GPIO,   // lines of a GPIO chip
};

// Enable, clock, reset, data and the return line, in this order.
constexpr unsigned GPIO_PORT_LINES = 5;
// An ISA port access, the time that the adapter and the device were built for.
constexpr std::uint32_t DEFAULT_ACCESS_FLOOR_NS = 1000;

struct PortChoice {
    PortForm form = PORT_FIRST;
    const char* path = nullptr;  // the ppdev node or the GPIO chip
    std::uint16_t base = 0;      // PORT_BASE
    std::uint32_t offsets[GPIO_PORT_LINES] = {};
    std::uint32_t access_floor_ns = DEFAULT_ACCESS_FLOOR_NS;  // 0: no pacing
};

// Reads LPTPROG_PORT and LPTPROG_ACCESS_NS once. A value that takes none of their forms (or,
// in a setuid or setgid run, none of the forms that such a run takes) is one line naming it
// and the forms, and status 1.
PortChoice choose_port();
// The same line for a value that named something other than a port, found when it is opened.
[[noreturn]] void refuse_port_choice();

// The I/O base that the kernel shows for parportN; false when it shows none.
bool kernel_port_base(int port_number, std::uint16_t* base);

// ---- ppdev (hw_ppdev.cpp) ----------------------------------------------------------------

extern const PortRoad PPDEV_ROAD;
enum PpdevResult : unsigned char {
    PPDEV_TAKEN,
    PPDEV_NOT_OPENED,   // *error: why stat or open failed
    PPDEV_NOT_A_NODE,   // not a character device of ppdev
    PPDEV_IN_USE,       // another process holds its lock
    PPDEV_NOT_LOCKED,   // *error: why flock failed
    PPDEV_NOT_CLAIMED,  // *error: why PPCLAIM failed
};
// Locks and claims the node. *port_number becomes its N (the minor number) once it is known.
PpdevResult ppdev_take(const char* node, int* error, int* port_number);

// ---- direct I/O (hw_direct.cpp, x86 only) -------------------------------------------------

#if LPT_DIRECT_IO
extern const PortRoad DIRECT_ROAD;
// The permission for the three registers from base on: 0, or the system's reason.
int direct_take(std::uint16_t base);
#endif

// ---- GPIO (hw_gpio.cpp) -------------------------------------------------------------------

extern const PortRoad GPIO_ROAD;
enum GpioResult : unsigned char {
    GPIO_TAKEN,
    GPIO_NOT_OPENED,     // *error: why open or flock failed
    GPIO_IN_USE,         // another process holds the chip's lock
    GPIO_NOT_A_CHIP,     // *error: why the chip information could not be read
    GPIO_NO_SUCH_LINE,   // an offset at or beyond *chip_lines
    GPIO_NOT_REQUESTED,  // *error: why the line request failed
};
// Locks the chip and requests the five lines under the consumer's name.
GpioResult gpio_take(const char* chip, const std::uint32_t offsets[GPIO_PORT_LINES],
                     const char* consumer, int* error, std::uint32_t* chip_lines);
// Whether the chip gave the return line its pull-up (asked again without one when refused).
bool gpio_pulled_up();

// ---- paced access (hw_pace.cpp) ------------------------------------------------------------

// The table that makes each access of road last at least floor_ns, counted from now; its end
// is the road's own, unpaced.
const PortRoad* paced(const PortRoad* road, std::uint32_t floor_ns);

// ---- the memory lock (hw_realtime.cpp; the real-time window is the seam's own) ------------

// Locks the pages of the process where that is permitted, silently otherwise.
void lock_memory();
