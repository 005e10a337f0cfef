#include <cstdio>

#include "cli/base.h"
#include "platform/platform.h"
#include "wire/wire.h"

void operator_prompt() {
    port_write_data(LINES_AT_REST);
    std::fputs(operator_texts->prompt, stdout);
    console_wait_key();
    port_write_data(LINES_IN_USE);
}
