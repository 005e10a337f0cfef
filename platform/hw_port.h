// Inside the hardware implementation of the seam, shared by its files only: the table of the
// three port operations that each road fills, and what each road offers the acquisition.
// One file per road (hw_ppdev.cpp, hw_direct.cpp); hw_port.cpp chooses and acquires the road
// and calls through the table; hw_realtime.cpp keeps the real-time window and the memory lock.
#pragma once

#include <cstdint>

// Direct I/O needs the processor's in and out instructions, which only x86 has.
#if defined(__x86_64__) || defined(__i386__)
#define LPT_DIRECT_IO 1
#else
#define LPT_DIRECT_IO 0
#endif

// The hot path: every access of the line driver is one indirect call through this table.
struct PortRoad {
    void (*write_data)(std::uint8_t value);
    std::uint8_t (*read_data)();
    std::uint8_t (*read_status)();
};

// A road's access that fails mid-run ends the run: the device's state is unknown, and going on
// blind could leave it half programmed without anyone knowing. The road has tried to put the
// lines to rest first; this prints the one line and ends with status 1.
[[noreturn, gnu::cold]] void port_lost(const char* port, const char* access, int error);

// ---- ppdev (hw_ppdev.cpp) ----------------------------------------------------------------

extern const PortRoad PPDEV_ROAD;
enum PpdevResult : unsigned char { PPDEV_TAKEN, PPDEV_NOT_OPENED, PPDEV_NOT_CLAIMED };
// Opens and claims the node; on failure *error holds the system's reason.
PpdevResult ppdev_take(const char* node, int* error);
void ppdev_write_from_signal(std::uint8_t value);
void ppdev_release();

// ---- direct I/O (hw_direct.cpp, x86 only) -------------------------------------------------

#if LPT_DIRECT_IO
extern const PortRoad DIRECT_ROAD;
// The permission for the three registers from base on: 0, or the system's reason.
int direct_take(std::uint16_t base);
void direct_write_from_signal(std::uint8_t value);
#endif

// ---- the memory lock (hw_realtime.cpp; the real-time window is the seam's own) ------------

// Locks the pages of the process where that is permitted, silently otherwise.
void lock_memory();
