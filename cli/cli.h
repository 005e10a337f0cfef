// The command front end. Its state (cli/state.h) sits under every other folder of the tool and
// uses nothing; its bottom half (the failure exit and the operator prompt) uses only the
// platform; its top half (the entry and the dispatch) sits above the commands.
#pragma once

#include "cli/state.h"

// ---- bottom half ------------------------------------------------------------------------

// Port to rest, HEX file closed, the message of error_code printed, status 1. Never returns.
[[noreturn]] void report_error_and_exit();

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
