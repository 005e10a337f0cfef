// Inside the FTDI driver, shared by its three files only: ftdi.cpp reads the value and holds the
// driver's row, chip.cpp finds, opens and sets up the chip, stream.cpp carries the accesses to
// it and back.
#pragma once

#include <cstdint>

#include "platform/hw_port.h"
#include "platform/port_wiring.h"

struct ftdi_context;

namespace ftdi_port {

// ---- the value (ftdi.cpp) -----------------------------------------------------------------

struct Choice {
    std::uint16_t vendor = 0;  // 0: FTDI's own vendor with the product IDs of the chips
    std::uint16_t product = 0;
    const char* serial = nullptr;  // any serial number
    unsigned char interface = 0;   // 0: A, 1: B
    // By default the interface's bits 0, 1, 2 and 4 carry the data register's lines of the
    // same numbers, and bit 3, which the register leaves free, the return line.
    std::uint8_t lines[ADAPTER_LINES] = {0, 1, 2, 4, 3};
};
extern Choice chosen;

// The chips' names, "FT232H, FT2232H or FT232R", and the one chip with two interfaces.
const char* chip_names();
const char* two_interface_chip();

#if LPT_FTDI

// ---- the chip and its set-up (chip.cpp) ---------------------------------------------------

// Opens the chosen interface in synchronous bit-bang, clocked at the access floor; when it
// cannot be had, the one line says why.
PortTaken take(PortChoice* choice, PortWiring* wiring);
// The lines stay where the last byte left them (at rest after a run) when the interface is
// given back; the chip stays in bit-bang until it is next opened or unplugged.
void release();

// What the stream needs of the chip: libftdi's context, and the port's name for the line of a
// transfer that fails.
extern ftdi_context* chip;
const char* port_name();

// ---- the stream (stream.cpp) --------------------------------------------------------------

// One write transfer: libftdi's chunk, set by the set-up, so that libftdi never splits it.
constexpr unsigned TRANSFER_BYTES = 4096;

// The byte on the chip's bits for each data register value, and the bit of the return line:
// filled by the set-up before the first access.
extern std::uint8_t pins_of[256];
extern std::uint8_t return_mask;
// How long the chip holds each byte on its bits, in picoseconds rounded up, from the rate its
// clock is set to: each access lasts one tick.
extern std::uint64_t tick_ps;

// The stream starts with the lines at rest.
void start_stream(std::uint8_t at_rest);
void write_data(std::uint8_t value);
std::uint8_t read_data();
std::uint8_t read_status();
void sample_status(std::uint8_t* sample);
void resolve_samples();
// Everything queued goes out and comes back, once: after a transfer has failed nothing more.
void end_stream();
// From now on each transfer's time is noted, for made_at.
void keep_times();
// When the access at that place of the stream (from 0) was clocked, once its byte has come
// back: the chip's tick within its transfer, counted from when the host sent the transfer or,
// while the transfer before it was still going out, from that one's end.
bool made_at(std::uint64_t access, std::uint64_t* ns);

#endif

}  // namespace ftdi_port
