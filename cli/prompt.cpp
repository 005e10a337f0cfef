#include <cstdio>

#include "cli/base.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

// On a terminal every key starts the run, Ctrl-C too, so the way out is another terminal; this
// is said on standard error, where it shows also when the prompt goes into a file.
void say_how_to_leave() {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s: press a key to start (Ctrl-C too); to abandon, run kill %ld from another "
                  "terminal\n",
                  platform_program_name, platform_process_id());
    console_say(line);
}

}  // namespace

void operator_prompt() {
    port_write_data(LINES_AT_REST);
    std::fputs(operator_texts->prompt, stdout);
    if (console_is_terminal()) say_how_to_leave();
    console_wait_key();
    port_write_data(LINES_IN_USE);
}
