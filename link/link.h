// The port line driver: the only code that clocks the device. Every operation is a fixed list
// of port accesses; nothing is merged and no state is kept.
#pragma once

#include <cstdint>

// Data register lines.
constexpr std::uint8_t LINE_ENABLE = 0x01;  // pin 2: high while the device is in use
constexpr std::uint8_t LINE_CLOCK = 0x02;   // pin 3: one high phase per bit
constexpr std::uint8_t LINE_RESET = 0x04;   // pin 4: high only during the reset pulse
constexpr std::uint8_t LINE_DATA = 0x10;    // pin 6: the bit sent; high when idle
// Status register bit 4, pin 13: a bit from the device, and ready when low.
constexpr std::uint8_t STATUS_RETURN = 0x10;

// The values the driver writes.
constexpr std::uint8_t LINES_ZERO_LOW = LINE_ENABLE;                           // 0x01
constexpr std::uint8_t LINES_ZERO_HIGH = LINE_ENABLE | LINE_CLOCK;             // 0x03
constexpr std::uint8_t LINES_RESET = LINE_ENABLE | LINE_RESET;                 // 0x05
constexpr std::uint8_t LINES_IDLE = LINE_ENABLE | LINE_DATA;                   // 0x11
constexpr std::uint8_t LINES_ONE_HIGH = LINE_ENABLE | LINE_CLOCK | LINE_DATA;  // 0x13

constexpr std::uint16_t READY_ROUNDS = 100;
constexpr std::uint16_t READY_POLLS_PER_ROUND = 1000;
constexpr std::uint16_t RESET_DELAY = 100;  // data-register reads that the reset pulse lasts

void port_delay(std::uint16_t count);
void send_bit(std::uint8_t bit);
void send_one();
void send_zeros(std::uint16_t count);
void send_bits(const std::uint8_t* bits, std::uint16_t count);
std::uint8_t receive_bits(std::uint16_t count);
void wait_ready();
void pulse_reset();
