// The command front end. Its state (cli/state.h) sits under every other folder of the tool and
// uses nothing; its bottom half (cli/base.h: the failure exit and the operator prompt) uses only
// the platform; its top half, declared here (the entry and the dispatch), sits above the
// commands.
#pragma once

#include "cli/base.h"
#include "cli/state.h"

// The tool's entry: one command, or the usage text. Returns 0 after the program command; every
// other road ends the process itself.
int lptprog_main(int argc, char** argv);
