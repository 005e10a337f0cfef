// The FTDI chips that the driver drives, one row each: the one home of what the value of
// LPTPROG_PORT, the driver's lines and the manual page say of them. Plain data, so that the
// value is read (and its forms shown) in a build without libftdi1 too.
#pragma once

#include <cstdint>

// FTDI's own vendor ID: the one a setuid run may open, with the products of the chips below.
constexpr std::uint16_t FTDI_VENDOR = 0x0403;
// The bits of an interface: 0 to 7.
constexpr unsigned FTDI_BITS = 8;

struct FtdiChip {
    const char* name;
    std::uint16_t product;  // FTDI's own product ID for it
    bool two_interfaces;    // A and B; else A alone
    // The rate rule. libftdi asks the baud generator for four times the rate it is given in
    // bit-bang; the bit-bang clock is a multiple of the baud rate that differs between chip
    // families, so that the FT232H and FT2232H put out one byte per tick at the rate given,
    // the FT232R one at four times it.
    unsigned bytes_per_rate;
    unsigned fastest_rate;  // the largest rate that libftdi takes in bit-bang
    unsigned generator_hz;  // the baud generator's clock: its rates are this over a divisor
    // The bits' names on the chip's pins; on a chip with two interfaces the interface's letter
    // goes in front.
    const char* bit_names[FTDI_BITS];
};

// In the order in which they are looked for.
constexpr FtdiChip FTDI_CHIPS[] = {
    {.name = "FT232H",
     .product = 0x6014,
     .two_interfaces = false,
     .bytes_per_rate = 1,
     .fastest_rate = 3000000,
     .generator_hz = 12000000,
     .bit_names = {"ADBUS0", "ADBUS1", "ADBUS2", "ADBUS3", "ADBUS4", "ADBUS5", "ADBUS6", "ADBUS7"}},
    // Interface A's bits are ADBUS0 to 7, interface B's BDBUS0 to 7.
    {.name = "FT2232H",
     .product = 0x6010,
     .two_interfaces = true,
     .bytes_per_rate = 1,
     .fastest_rate = 3000000,
     .generator_hz = 12000000,
     .bit_names = {"DBUS0", "DBUS1", "DBUS2", "DBUS3", "DBUS4", "DBUS5", "DBUS6", "DBUS7"}},
    {.name = "FT232R",
     .product = 0x6001,
     .two_interfaces = false,
     .bytes_per_rate = 4,
     .fastest_rate = 750000,
     .generator_hz = 3000000,
     .bit_names = {"D0 (TXD)", "D1 (RXD)", "D2 (RTS#)", "D3 (CTS#)", "D4 (DTR#)", "D5 (DSR#)",
                   "D6 (DCD#)", "D7 (RI#)"}},
};
constexpr unsigned FTDI_CHIP_COUNT = sizeof FTDI_CHIPS / sizeof FTDI_CHIPS[0];
