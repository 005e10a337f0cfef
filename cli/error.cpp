#include <cstdio>

#include "cli/base.h"
#include "platform/platform.h"
#include "wire/wire.h"

void report_error_and_exit() {
    port_write_data(LINES_AT_REST);
    if (hex_file != nullptr) std::fclose(hex_file);
    // Only codes 1 to 4 are ever set; any other value ends the run without a message.
    if (error_code >= 1 && error_code <= 4) std::fputs(operator_texts->message[error_code], stdout);
    platform_exit(1);
}
