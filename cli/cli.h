// The command front end. Its bottom half (error state, failure exit, operator texts, operator
// prompt) sits under every other folder of the tool and uses only the platform; its top half
// (the entry and the dispatch) sits above the commands.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- bottom half ------------------------------------------------------------------------

// The device: 256 blocks of 64 bytes.
constexpr unsigned BLOCK_SIZE = 64;
constexpr unsigned BLOCK_COUNT = 256;

// The one byte through which every failure travels; 0 while nothing has failed. Set by plain
// assignment and never cleared.
extern std::uint8_t error_code;

constexpr std::uint8_t ERROR_NO_DEVICE = 1;  // the device did not signal ready
constexpr std::uint8_t ERROR_NO_FILE = 2;    // the HEX file cannot be opened or read
constexpr std::uint8_t ERROR_NOT_HEX = 3;    // a HEX record holds a character that is not a digit
constexpr std::uint8_t ERROR_MISMATCH = 4;   // a byte of the device differs from the file

// The open HEX file of the program or verify command; null while none is open.
extern std::FILE* hex_file;

// The two values that begin and end the use of the device; every other value is the line
// driver's. 0 puts every line to rest; 1 raises enable with clock, data and reset low.
constexpr std::uint8_t LINES_AT_REST = 0x00;
constexpr std::uint8_t LINES_IN_USE = 0x01;

// Port to rest, HEX file closed, the message of error_code printed, status 1. Never returns.
[[noreturn]] void report_error_and_exit();

// The operator texts, as Shift-JIS bytes or as UTF-8, whichever the console shows.
struct OperatorTexts {
    const char* prompt;
    const char* message[5];  // by error code; 0 has none
    const char* usage_head;  // "Usage:-\n"
    const char* usage_read;  // each of these three follows the program's name
    const char* usage_verify;
    const char* usage_program;
    const char* erase;
};
extern const OperatorTexts SHIFT_JIS_TEXTS;
extern const OperatorTexts UTF8_TEXTS;
// Shift-JIS until select_operator_texts has seen a UTF-8 locale.
extern const OperatorTexts* operator_texts;
void select_operator_texts();

// Waits for one key on the console and returns it (-1 at the end of input); no caller uses it.
int wait_key();

// Before the first device command of each command: rest, the request to insert the device,
// one key, enable.
void operator_prompt();

// ---- top half ---------------------------------------------------------------------------

void print_usage(const char* program_name);

// The tool's entry: one command, or the usage text. Returns 0 after the program command; every
// other road ends the process itself.
int lptprog_main(int argc, char** argv);
