// The state that every layer of the tool reads: the error state, the open HEX file and the
// operator texts. Nothing here touches the port or the console, so the reader, the line driver and
// the device commands can be linked without any platform behind them.
#pragma once

#include <cstddef>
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
// Its name as the command line gave it, for the line that says what went wrong with it.
extern const char* hex_file_name;

// ---- why a run failed -------------------------------------------------------------------

// What the command is doing on the device, so that a ready wait that runs out can say where.
enum DeviceStep : std::uint8_t {
    STEP_NONE,
    STEP_START_UP,
    STEP_SET_UP,
    STEP_ERASE,
    STEP_PROGRAM,    // block
    STEP_READ,       // block, for the read command
    STEP_READ_BACK,  // block, for the verify command
};
struct Step {
    DeviceStep kind;
    std::uint16_t block;  // as the command prints it, 0 to 1023
};
extern Step device_step;
// The step as the English lines name it: "start-up", "block 7", "read-back of block 7".
const char* step_name(const Step& step);

// Why error_code was set, kept beside it (its values stay as they are) for the English line
// that follows the message. The fields that a reason uses are named with it.
enum FailureReason : std::uint8_t {
    REASON_NONE,
    REASON_NOT_READY,       // 1: a ready wait of step ran out after value polls
    REASON_NOT_OPENED,      // 2: value is the system's reason
    REASON_NOT_READ,        // 2: value is the system's reason
    REASON_NOT_A_DIGIT,     // 3: the character value (or VALUE_LINE_END) at column
    REASON_OFF_BLOCK,       // 3: a data record at the address value
    REASON_OVER_A_BLOCK,    // 3: a data record of value bytes
    REASON_LINE_TOO_LONG,   // 3: more than value characters and a line feed
    REASON_SECOND_MARK,     // 3: a second record mark at column
    REASON_BEFORE_MARK,     // 3: the byte value (or VALUE_BYTE_ORDER_MARK) before the record
                            //    mark at column
    REASON_ADDRESS_COUNT,   // 3: an address record of type value whose count is detail, not 2
    REASON_ADDRESS_BASE,    // 3: an address record of type value whose base is detail, not 0
    REASON_UNKNOWN_TYPE,    // 3: a record of type value
    REASON_FILE_TOO_LARGE,  // 3: more than HEX_FILE_LIMIT bytes
    REASON_DIFFERENT_BYTE,  // 4: byte column of step.block, value the file's, device the device's
};

// Values of a reason's value that are no byte of the file.
constexpr unsigned VALUE_LINE_END = 0x100;         // the line has ended where a digit is due
constexpr unsigned VALUE_BYTE_ORDER_MARK = 0x101;  // the line begins with a UTF-8 byte order mark

// 3: what the refused file looks like, which decides the next step.
enum FileForm : std::uint8_t {
    FORM_INTEL_HEX,  // its first line that holds anything begins with a record mark, or it is
                     // text of no other form
    FORM_INTEL_HEX_UNSEEN,  // so, but lptprog-image takes it for another form (a binary, a
                            // dump, text of none: blanks before the mark) unless told
    FORM_S_RECORDS,
    FORM_ELF,
    FORM_DUMP,  // of lptprog -r, or holding the tool's own texts
    FORM_BINARY,
};

struct Failure {
    FailureReason reason;
    Step step;
    unsigned line;    // 3: the line of the HEX file, from 1, counted as an editor counts them
    FileForm form;    // 3
    unsigned column;  // 3: from 1, every byte of the line as the file holds it; 4: the byte, from 0
    unsigned value;
    unsigned device;
    unsigned detail = 0;  // 3: an address record's count or base
    // 3: when the tool read several of the file's lines as one (lines ended by a carriage return
    // alone, whose carriage returns it drops), the first and the last of them; 0 otherwise.
    unsigned joined_first = 0;
    unsigned joined_last = 0;
};
extern Failure failure;

// error_code := code, by plain assignment. When nothing had failed before, the reason is kept
// and its fields come back to be filled in; otherwise the first failure's reason stays, and the
// fields come back from a scratch copy.
Failure* fail(std::uint8_t code, FailureReason reason);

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
