// The bottom half of the command front end: the failure exit and the operator prompt, on the
// platform alone, for the commands below the entry.
#pragma once

#include "cli/state.h"

// Port to rest, HEX file closed, the message of error_code printed, status 1. Never returns.
[[noreturn]] void report_error_and_exit();

// Before the first device command of each command: rest, the request to insert the device,
// one key, enable.
void operator_prompt();
