#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/base.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

// The English line is formatted here: nothing may be allocated once the key has been read.
char english[1024];
std::size_t english_used = 0;

[[gnu::format(printf, 1, 2)]] void add(const char* format, ...) {
    if (english_used >= sizeof english) return;
    std::va_list arguments;
    va_start(arguments, format);
    int put =
        std::vsnprintf(english + english_used, sizeof english - english_used, format, arguments);
    va_end(arguments);
    if (put > 0) english_used += static_cast<std::size_t>(put);
    if (english_used >= sizeof english) english_used = sizeof english - 1;
}

// The system's reason in English, whatever the locale.
const char* system_reason(unsigned error) {
    const char* text = strerrordesc_np(static_cast<int>(error));
    return text != nullptr ? text : "unknown error";
}

// A byte of the file by what it is, for the line that names it.
void add_byte(unsigned value) {
    switch (value) {
        case ' ':
            add("a space");
            return;
        case '\t':
            add("a tab");
            return;
        case 0:
            add("a NUL byte (0x00)");
            return;
        default:
            if (value >= 0x20 && value < 0x7F) {
                add("\"%c\"", static_cast<char>(value));
            } else {
                add("byte 0x%02X", value);
            }
    }
}

// The device's 16 KiB, for an address record's base.
constexpr unsigned DEVICE_BYTES = BLOCK_SIZE * BLOCK_COUNT;
constexpr unsigned SEGMENT_BASE_TYPE = 0x02;
constexpr unsigned SEGMENT_SIZE = 16;  // a segment base counts in 16-byte paragraphs

void add_address_record(unsigned type) {
    add("an extended %s address record (type %02X)",
        type == SEGMENT_BASE_TYPE ? "segment" : "linear", type);
}

// The rule a record broke; true when the device cannot take the record as it is and the
// conversion mends it, so that converting it is the next step.
bool add_rule(const Failure& f) {
    switch (f.reason) {
        case REASON_NOT_A_DIGIT:
            add("column %u: ", f.column);
            if (f.value == VALUE_LINE_END || f.value == '\n') {
                add("the line ends where a hex digit is due");
            } else if (f.value == 0) {
                // A byte of the line, not its end.
                add("a NUL byte (0x00) is not a hex digit");
            } else if (f.value >= 0x20 && f.value < 0x7F) {
                add("\"%c\" is not a hex digit", static_cast<char>(f.value));
            } else {
                add("byte 0x%02X is not a hex digit", f.value);
            }
            return false;
        case REASON_OFF_BLOCK:
            add("a data record at 0x%04X, off the start of a %u-byte block", f.value, BLOCK_SIZE);
            return true;
        case REASON_OVER_A_BLOCK:
            add("a data record of %u bytes; a block holds %u", f.value, BLOCK_SIZE);
            return true;
        case REASON_LINE_TOO_LONG:
            add("a line longer than %u characters and its line feed", f.value);
            return true;
        case REASON_SECOND_MARK:
            add("a second record mark at column %u", f.column);
            return true;
        case REASON_BEFORE_MARK:
            // The converters read behind one at the very start of a file, and only there.
            if (f.value == VALUE_BYTE_ORDER_MARK) {
                add("a byte order mark before the record mark");
                return f.line == 1;
            }
            add_byte(f.value);
            add(" before the record mark, which is at column %u", f.column);
            return false;
        case REASON_ADDRESS_COUNT:
            add_address_record(f.value);
            add(" of %u bytes, where it holds 2", f.detail);
            return false;
        case REASON_ADDRESS_BASE:
            add_address_record(f.value);
            if (f.value != SEGMENT_BASE_TYPE) {
                add(" that puts the data at 0x%04X0000 and up, beyond the device's 16 KiB",
                    f.detail);
                return false;
            }
            // A segment base moves the data by 16 bytes a unit, which may keep them inside.
            if (f.detail * SEGMENT_SIZE < DEVICE_BYTES) {
                add(" that moves the data up by 0x%X bytes; %s takes only a base of 0",
                    f.detail * SEGMENT_SIZE, platform_program_name);
                return true;
            }
            add(" that puts the data at 0x%05X and up, beyond the device's 16 KiB",
                f.detail * SEGMENT_SIZE);
            return false;
        case REASON_UNKNOWN_TYPE:
            add("record type %02X, which the device's files do not hold", f.value);
            return false;
        default:
            add("not a HEX file of the device");
            return false;
    }
}

// A file of another form is named by it, with the command that turns it into one the device
// takes; true when it is one.
bool add_other_form(const Failure& f, const char* name) {
    const char* form = nullptr;
    const char* converted = "writes a file the device takes";
    switch (f.form) {
        case FORM_S_RECORDS:
            form = "S-records";
            break;
        case FORM_ELF:
            form = "an ELF file";
            break;
        case FORM_DUMP:
            form = "a dump of lptprog -r";
            converted = "turns a whole dump into a file the device takes";
            break;
        case FORM_BINARY:
            form = "a binary";
            converted = "turns a binary of up to 16 KiB into a file the device takes";
            break;
        default:
            return false;
    }
    add("%s looks like %s, not Intel HEX; lptprog-image hex %s -o device.hex %s", name, form, name,
        converted);
    return true;
}

void add_file_line(const Failure& f) {
    char name[SHOWN_SIZE];
    shown(hex_file_name != nullptr ? hex_file_name : "", name);
    if (add_other_form(f, name)) return;
    bool convert = false;
    if (f.reason == REASON_FILE_TOO_LARGE) {
        add("%s: more than 16 MiB, too long for a HEX file of the device", name);
    } else {
        add("%s line %u: ", name, f.line);
        convert = add_rule(f);
        if (f.joined_last > f.joined_first) {
            add(" (lines %u %s %u are one line to %s, which drops carriage returns)",
                f.joined_first, f.joined_last == f.joined_first + 1 ? "and" : "to", f.joined_last,
                platform_program_name);
        }
    }
    // A file that lptprog-image would take for another form is told what it is.
    const char* from = f.form == FORM_INTEL_HEX_UNSEEN ? " --from ihex" : "";
    if (convert) {
        add("; lptprog-image hex %s%s -o device.hex writes a file the device takes", name, from);
    } else {
        add("; lptprog-image check %s%s shows every finding", name, from);
    }
}

// A name that begins with a dash would be taken for an option; behind "./" it is the file.
const char* as_argument(const char* name) {
    return name[0] == '-' ? "./" : "";
}

// A difference is mended by programming the file again, and the whole device shows whether it
// was one byte or more. name is the file's as shown.
void add_mismatch_steps(const char* name) {
    add("; program it again (%s %s%s), or read the device to see it (%s -r)", platform_program_name,
        as_argument(name), name, platform_program_name);
}

// What happened and what to do, in one line of English.
void compose_english_line() {
    const Failure& f = failure;
    char name[SHOWN_SIZE];
    add("%s: ", platform_program_name);
    switch (error_code) {
        case ERROR_NO_DEVICE:
            add("%s: the device did not answer within %u polls on %s; %s", step_name(f.step),
                f.value, port_in_use(), silent_device_cause());
            break;
        case ERROR_NO_FILE:
            add("cannot %s %s: %s", f.reason == REASON_NOT_READ ? "read" : "open",
                shown(hex_file_name != nullptr ? hex_file_name : "", name), system_reason(f.value));
            break;
        case ERROR_NOT_HEX:
            add_file_line(f);
            break;
        case ERROR_MISMATCH:
            add("%s: block %u", shown(hex_file_name != nullptr ? hex_file_name : "", name),
                static_cast<unsigned>(f.step.block));
            if (f.step.block >= BLOCK_COUNT) {
                add(" (the device's block %u)", static_cast<unsigned>(f.step.block % BLOCK_COUNT));
            }
            add(", byte %u: the file has %02X, the device %02X", f.column, f.value, f.device);
            add_mismatch_steps(name);
            break;
    }
    add("\n");
}

}  // namespace

void report_error_and_exit() {
    port_write_data(LINES_AT_REST);
    if (hex_file != nullptr) std::fclose(hex_file);
    // Only codes 1 to 4 are ever set; any other value ends the run without a message.
    if (error_code >= 1 && error_code <= 4) {
        std::fputs(operator_texts->message[error_code], stdout);
        // So that a log of both reads in order: the message, then what it means.
        std::fflush(stdout);
        english_used = 0;
        compose_english_line();
        std::fputs(english, stderr);
    }
    platform_exit(1);
}
