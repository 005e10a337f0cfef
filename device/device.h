// The device protocol: the bit tables the device is driven with, and the nine device commands
// built from them on top of the line driver.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// ---- frames -----------------------------------------------------------------------------
// Every table is a run of 11-bit frames, one byte per bit, first bit sent first. A command
// frame is a 1, two operation bits and an 8-bit operand; a data frame is a byte and three stop
// bits. A command frame with operation 00 or 10 and its data frame make a write pair: the
// operation names the register space, the operand the register, the data byte its value.

namespace frames {

template <std::size_t N>
using Bits = std::array<std::uint8_t, N>;

constexpr std::size_t FRAME_BITS = 11;
constexpr std::size_t PAIR_BITS = 2 * FRAME_BITS;

// Operation bits of a command frame.
constexpr std::uint8_t SPACE_A = 0b00;  // write pair, register space 00
constexpr std::uint8_t OP_READ = 0b01;  // read one register
constexpr std::uint8_t SPACE_B = 0b10;  // write pair, register space 10

// Writes value into bits[first .. first + width - 1], most significant bit first.
constexpr void put_field(std::uint8_t* bits, std::size_t first, std::size_t width, unsigned value) {
    for (std::size_t k = 0; k < width; ++k) {
        bits[first + k] = static_cast<std::uint8_t>((value >> (width - 1 - k)) & 1u);
    }
}

template <std::size_t... N>
constexpr Bits<(N + ...)> join(const Bits<N>&... parts) {
    Bits<(N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
    return out;
}

template <std::size_t N>
constexpr Bits<N> zeros() {
    return Bits<N>{};
}

constexpr Bits<1> one_bit() {
    return {1};
}

constexpr Bits<FRAME_BITS> command_frame(std::uint8_t operation, std::uint8_t operand) {
    Bits<FRAME_BITS> frame{};
    frame[0] = 1;
    put_field(frame.data(), 1, 2, operation);
    put_field(frame.data(), 3, 8, operand);
    return frame;
}

constexpr Bits<FRAME_BITS> data_frame(std::uint8_t data) {
    Bits<FRAME_BITS> frame{};
    put_field(frame.data(), 0, 8, data);
    frame[8] = frame[9] = frame[10] = 1;
    return frame;
}

constexpr Bits<PAIR_BITS> write_pair(std::uint8_t space, std::uint8_t reg, std::uint8_t data) {
    return join(command_frame(space, reg), data_frame(data));
}

// Registers and values that the commands give meaning to.
constexpr std::uint8_t REG_BLOCK = 0xFA;    // space A: the block number
constexpr std::uint8_t REG_PAGE = 0x80;     // space A: page byte 0; byte i is 0x80 + i
constexpr std::uint8_t REG_KEY_1 = 0xFC;    // space A: the unlock key that erase and program
constexpr std::uint8_t REG_KEY_2 = 0xFE;    //          need, 15 then 56
constexpr std::uint8_t REG_COMMAND = 0xF0;  // space B: the command code
constexpr std::uint8_t REG_START = 0xFF;    // space B: 12 starts the command held
constexpr std::uint8_t REG_ID_HIGH = 0xF8;  // read: identifier, high byte
constexpr std::uint8_t REG_ID_LOW = 0xF9;   // read: identifier, low byte
constexpr std::uint8_t KEY_1 = 0x15;
constexpr std::uint8_t KEY_2 = 0x56;
constexpr std::uint8_t START = 0x12;

constexpr std::uint8_t CMD_START_UP = 0x09;
constexpr std::uint8_t CMD_SET_UP = 0x06;
constexpr std::uint8_t CMD_ERASE = 0x05;
constexpr std::uint8_t CMD_PROGRAM = 0x02;
constexpr std::uint8_t CMD_READ = 0x01;

// The nine pairs around which the long tables are built.
constexpr auto COMMON_RUN = join(write_pair(SPACE_B, 0xF7, 0x00), write_pair(SPACE_B, 0xF6, 0x00),
                                 write_pair(SPACE_A, 0xF8, 0x3A), write_pair(SPACE_A, 0xF9, 0x03),
                                 write_pair(SPACE_B, 0xF5, 0x00), write_pair(SPACE_B, 0xF4, 0x03),
                                 write_pair(SPACE_A, 0xFB, 0x80), write_pair(SPACE_B, 0xF9, 0x30),
                                 write_pair(SPACE_B, 0xFA, 0x40));

constexpr Bits<PAIR_BITS> command_code(std::uint8_t code) {
    return write_pair(SPACE_B, REG_COMMAND, code);
}

constexpr auto CLOSING_PAIRS =
    join(write_pair(SPACE_B, 0xF8, 0x00), write_pair(SPACE_B, REG_START, START));

constexpr auto UNLOCK_KEY =
    join(write_pair(SPACE_A, REG_KEY_1, KEY_1), write_pair(SPACE_A, REG_KEY_2, KEY_2));

// The groups of the last start-up table, of eight and of nine write pairs; each is followed by
// 22 zero bits.
constexpr auto start_up_eight_pairs(std::uint8_t x) {
    return join(write_pair(SPACE_B, 0xF7, 0x00), write_pair(SPACE_B, 0xF4, 0x03),
                write_pair(SPACE_B, 0xF5, 0x00), write_pair(SPACE_B, 0xF6, 0x08),
                write_pair(SPACE_B, 0xF8, 0x51), write_pair(SPACE_B, 0xF9, x),
                write_pair(SPACE_B, 0xFA, 0x30), write_pair(SPACE_B, REG_START, START),
                zeros<PAIR_BITS>());
}

constexpr auto start_up_nine_pairs(std::uint8_t y) {
    return join(write_pair(SPACE_B, 0xF7, 0x00), write_pair(SPACE_B, 0xF4, 0x03),
                write_pair(SPACE_B, 0xF5, 0x00), write_pair(SPACE_B, 0xF6, 0x08),
                write_pair(SPACE_B, 0xF8, 0x60), write_pair(SPACE_B, 0xF9, y),
                write_pair(SPACE_B, 0xFA, 0x30), write_pair(SPACE_B, 0xF7, 0x10),
                write_pair(SPACE_B, REG_START, START), zeros<PAIR_BITS>());
}

// Field positions of the three tables that the commands write before every send.
constexpr std::size_t FIELD_INDEX = 5;  // low six operand bits: the byte index
constexpr std::size_t INDEX_BITS = 6;
constexpr std::size_t FIELD_DATA = 11;  // the data byte of the write pair
constexpr std::size_t DATA_BITS = 8;

}  // namespace frames

// ---- the tables -------------------------------------------------------------------------

// The wake-up frame (its data frame is the start of the zero run, so the device drops it),
// then the start-up command.
inline constexpr auto INIT_SEQ_1 = frames::join(
    frames::command_frame(frames::SPACE_B, 0x50), frames::zeros<121>(), frames::COMMON_RUN,
    frames::command_code(frames::CMD_START_UP), frames::CLOSING_PAIRS);
static_assert(INIT_SEQ_1.size() == 396);

inline constexpr auto INIT_SEQ_2 =
    frames::join(frames::COMMON_RUN, frames::write_pair(frames::SPACE_A, frames::REG_BLOCK, 0x01),
                 frames::command_code(frames::CMD_SET_UP), frames::CLOSING_PAIRS);
static_assert(INIT_SEQ_2.size() == 286);

inline constexpr auto INIT_SEQ_3 =
    frames::join(frames::start_up_eight_pairs(0xFC), frames::start_up_nine_pairs(0xEA),
                 frames::start_up_eight_pairs(0xFD), frames::start_up_nine_pairs(0xE8));
static_assert(INIT_SEQ_3.size() == 836);

inline constexpr auto SETUP_SEQ =
    frames::join(frames::write_pair(frames::SPACE_B, 0xF7, 0x10),
                 frames::write_pair(frames::SPACE_B, 0xE0, 0x02), frames::COMMON_RUN,
                 frames::write_pair(frames::SPACE_A, frames::REG_BLOCK, 0x00),
                 frames::command_code(frames::CMD_SET_UP), frames::CLOSING_PAIRS);
static_assert(SETUP_SEQ.size() == 330);

inline constexpr auto ID_CMD_HIGH = frames::command_frame(frames::OP_READ, frames::REG_ID_HIGH);
static_assert(ID_CMD_HIGH.size() == 11);

// Its leading 1 is the last of the bit times that the device owns after the high byte.
inline constexpr auto ID_CMD_LOW =
    frames::join(frames::one_bit(), frames::command_frame(frames::OP_READ, frames::REG_ID_LOW));
static_assert(ID_CMD_LOW.size() == 12);

inline constexpr auto ID_TAIL = frames::one_bit();

inline constexpr auto ERASE_SEQ =
    frames::join(frames::UNLOCK_KEY, frames::COMMON_RUN, frames::command_code(frames::CMD_ERASE),
                 frames::CLOSING_PAIRS);
static_assert(ERASE_SEQ.size() == 308);

inline constexpr auto PROGRAM_SEQ =
    frames::join(frames::UNLOCK_KEY, frames::COMMON_RUN, frames::command_code(frames::CMD_PROGRAM),
                 frames::CLOSING_PAIRS);
static_assert(PROGRAM_SEQ.size() == 308);

inline constexpr auto READ_SETUP_SEQ =
    frames::join(frames::COMMON_RUN, frames::command_code(frames::CMD_READ), frames::CLOSING_PAIRS);
static_assert(READ_SETUP_SEQ.size() == 264);

inline constexpr auto READ_TAIL = frames::one_bit();

// Written in place before every send: the block number, and the byte index with its data byte.
extern frames::Bits<22> ADDRESS_FRAME;  // write pair A FA <block>
extern frames::Bits<22> LOAD_FRAME;     // write pair A 80+index <byte>
extern frames::Bits<11> READ_FRAME;     // read 80+index

// ---- the device commands ----------------------------------------------------------------
// None returns a status: a ready wait that runs out leaves error_code at 1.

void device_init();
void device_setup();
std::uint16_t device_read_id();
void device_erase();
void device_set_block(std::uint16_t block);  // the device takes the low 8 bits
void device_load_block(const std::uint8_t* data);
void device_program_block();
void device_prepare_read();
void device_read_block(std::uint8_t* destination);
