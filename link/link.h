// The port line driver: the only code that clocks the device. Every operation is a fixed list
// of port accesses; nothing is merged and no state is kept.
#pragma once

#include <cstdint>

#include "wire/wire.h"

constexpr std::uint16_t READY_ROUNDS = 100;
constexpr std::uint16_t READY_POLLS_PER_ROUND = 1000;
constexpr std::uint16_t RESET_DELAY = 100;  // data-register reads that the reset pulse lasts

void port_delay(std::uint16_t count);
void send_bit(std::uint8_t bit);
void send_one();
void send_zeros(std::uint16_t count);
void send_bits(const std::uint8_t* bits, std::uint16_t count);
std::uint8_t receive_bits(std::uint16_t count);
// receive_bits, access for access, for a value that is needed only at the end of a receive
// sequence (the identifier, a block): *value holds it once receive_end has returned. A port
// that batches its transfers (a USB bridge) then sends one transfer for the whole sequence.
void receive_bits_later(std::uint16_t count, std::uint8_t* value);
void receive_end();
void wait_ready();
// The polls that the ready waits took, in order, for lptprog-pins's report of a bench: those of
// the first NOTED_WAITS waits, and the count of every wait that polled.
constexpr unsigned NOTED_WAITS = 16;
extern std::uint32_t ready_wait_polls[NOTED_WAITS];
extern unsigned ready_waits;
void pulse_reset();
