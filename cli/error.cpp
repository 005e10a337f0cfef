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

// The rule a record broke; true when another form's file, or one the device cannot take as it
// is, is the likely cause, so that converting it is the next step.
bool add_rule(const Failure& f) {
    switch (f.reason) {
        case REASON_NOT_A_DIGIT:
            if (f.value == '\n' || f.value == 0) {
                add("column %u: the line ends where a hex digit is due", f.column);
            } else if (f.value >= 0x20 && f.value < 0x7F) {
                add("column %u: \"%c\" is not a hex digit", f.column, static_cast<char>(f.value));
            } else {
                add("column %u: byte 0x%02X is not a hex digit", f.column, f.value);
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
        case REASON_OTHER_MEMORY:
            add("an address record (type %02X) that puts the data beyond the device's 16 KiB",
                f.value);
            return false;
        case REASON_UNKNOWN_TYPE:
            add("record type %02X, which the device's files do not hold", f.value);
            return false;
        default:
            add("not a HEX file of the device");
            return false;
    }
}

void add_file_line(const Failure& f) {
    char name[SHOWN_SIZE];
    shown(hex_file_name != nullptr ? hex_file_name : "", name);
    bool convert = f.other_form;
    if (f.reason == REASON_FILE_TOO_LARGE) {
        add("%s: more than 16 MiB, too long for a HEX file of the device", name);
    } else {
        add("%s line %u: ", name, f.line);
        convert = add_rule(f) || convert;
    }
    if (convert) {
        add("; lptprog-image hex %s -o device.hex writes a file the device takes", name);
    } else {
        add("; lptprog-image check %s shows every finding", name);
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
