// The HEX record reader: the lines of the HEX file turned into blocks. Each data record is the
// content of one block, its load address the block's start. Failures only leave error_code set;
// the reader never prints, never stops the run and never closes the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/state.h"
#include "wire/wire.h"

// One line of the file: at most 249 characters, its line feed included, and a zero byte.
constexpr unsigned LINE_BUFFER_SIZE = 250;

// Both are process-wide, zero at start and never cleared by the reader: behind the current line
// line_buffer still holds what longer earlier lines left, and a data record overwrites only its
// first count bytes of block_buffer.
extern std::uint8_t line_buffer[LINE_BUFFER_SIZE];
extern std::uint8_t block_buffer[BLOCK_SIZE];

// 0 to 15 for "0"-"9", "A"-"F", "a"-"f"; any other character sets error_code to 3 and gives 0.
std::uint8_t hex_digit(std::uint8_t ch);

// The HEX file is read whole when it is opened, so that a command runs from what the file held
// at the prompt, however long the operator waits there, and the program command can check all of
// it before the erase, also when it comes through a pipe. More than this before a Ctrl-Z is no
// HEX file for a 16 KiB device.
constexpr std::size_t HEX_FILE_LIMIT = 16 * 1024 * 1024;

// The text the reader takes its lines from, as the file gave it: hex_text_length bytes, the
// next line starting at hex_text_at. A pass is run again from the start with hex_text_at set to
// 0 and both buffers zeroed.
extern const std::uint8_t* hex_text;
extern std::size_t hex_text_length;
extern std::size_t hex_text_at;

// Reads hex_file from where it stands to its end or its first Ctrl-Z (nothing from there on is
// kept) into the reader's one buffer, and points hex_text at it from its start. A read that fails
// leaves error_code at 2, more than HEX_FILE_LIMIT bytes before the end leave it at 3; hex_text is
// then empty. The buffer is sized from the file's size when it is a regular file and grown while
// reading otherwise, and kept for the next file.
void read_hex_file();

// Reads lines from hex_text until a data record: its data go to block_buffer, its block number
// to *block, and the result is true. False once the input has ended: the end of the text, an
// end record, or, with error_code 3, a line that holds a second record mark, a line longer than
// the line read or a record that the device cannot take: off a block boundary, over 64 bytes, or
// naming other memory. Data records of no bytes, address records that only say "the first 64 KiB"
// and start records are passed over. A record whose count, address or type holds a bad digit is
// taken as it reads. The lines follow the DOS text rules: carriage returns are dropped wherever
// they stand, and a Ctrl-Z ends the text.
bool read_data_record(std::uint16_t* block);
