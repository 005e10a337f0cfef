// The HEX record reader: the lines of the HEX file turned into blocks. Each data record is the
// content of one block, its load address names the block. Failures only leave error_code set;
// the reader never prints, never stops the run and never closes the file.
#pragma once

#include <cstdint>

#include "cli/state.h"

// One line of the file: at most 249 characters and a zero byte.
constexpr unsigned LINE_BUFFER_SIZE = 250;

// Both are process-wide, zero at start and never cleared by the reader: behind the current line
// line_buffer still holds what longer earlier lines left, and a data record overwrites only its
// first count bytes of block_buffer.
extern std::uint8_t line_buffer[LINE_BUFFER_SIZE];
extern std::uint8_t block_buffer[BLOCK_SIZE];

// 0 to 15 for "0"-"9", "A"-"F", "a"-"f"; any other character sets error_code to 3 and gives 0.
std::uint8_t hex_digit(std::uint8_t ch);
// Two and four digits, the first the most significant; every digit is converted.
std::uint8_t hex_byte(const std::uint8_t* p);
std::uint16_t hex_word(const std::uint8_t* p);

// Reads lines from hex_file until a data record: its data go to block_buffer, its block number
// to *block, and the result is true. False once the input has ended: the end of the file, an
// end record, or a record that the device cannot take (error_code 3) or a read error (2).
// Address records that only say "the first 64 KiB" and start records are passed over.
//
// The reader keeps nothing between calls besides the two buffers and the file position, so a
// pass can be run again from the start with fseek to 0, clearerr and both buffers zeroed.
bool read_data_record(std::uint16_t* block);
