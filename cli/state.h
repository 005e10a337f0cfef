// The state that every layer of the tool reads: the error state, the open HEX file and the
// operator texts. Nothing here touches the port or the console, so the reader, the line driver and
// the device commands can be linked without any platform behind them.
#pragma once

#include <cstdint>
#include <cstdio>

// The one byte through which every failure travels; 0 while nothing has failed. Set by plain
// assignment and never cleared.
extern std::uint8_t error_code;

constexpr std::uint8_t ERROR_NO_DEVICE = 1;  // the device did not signal ready
constexpr std::uint8_t ERROR_NO_FILE = 2;    // the HEX file cannot be opened or read
constexpr std::uint8_t ERROR_NOT_HEX = 3;    // a HEX record holds a character that is not a digit
constexpr std::uint8_t ERROR_MISMATCH = 4;   // a byte of the device differs from the file

// The open HEX file of the program or verify command; null while none is open.
extern std::FILE* hex_file;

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
