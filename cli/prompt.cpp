#include <cstdio>

#include "cli/base.h"
#include "platform/platform.h"
#include "wire/wire.h"

int wait_key() {
    // The prompt must reach the operator even when output goes through a pipe.
    std::fflush(stdout);
    console_key_wait_begin();
    while (!console_key_waiting()) {
    }
    int key = console_read_key();
    console_key_wait_end();
    return key;
}

void operator_prompt() {
    port_write_data(LINES_AT_REST);
    std::fputs(operator_texts->prompt, stdout);
    wait_key();
    port_write_data(LINES_IN_USE);
}
