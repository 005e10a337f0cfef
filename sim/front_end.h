// The front end of lptprog-sim: its own options, the files it uses, and the end of the run.
//
//     lptprog-sim [simulator options] [--] [tool arguments...]
//
// main (sim/main.cpp) calls start, then the tool's entry with the tool's arguments, then
// exits with finish.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <string>

#include "sim/device_model.h"

namespace sim {

struct Options {
    bool help = false;     // --help as the first argument: nothing else is looked at
    bool version = false;  // --version, the same
    const char* image = nullptr;
    const char* trace = nullptr;
    const char* vcd = nullptr;
    const char* judge = nullptr;  // --judge FILE: that trace judged, and no tool run
    std::uint16_t id = DEFAULT_ID;
    bool absent = false;
    std::uint64_t hang_at = 0;  // 0: never
    std::uint32_t busy = DEFAULT_BUSY_PULSES;
    std::uint64_t interrupt_at = 0;  // 0: never
    int interrupt_signal = SIGINT;
    std::map<std::uint16_t, std::uint8_t> stuck;
    int tool_first = 1;  // argv index of the first tool argument; argc when there is none
};

// Simulator options end at "--" or at the first argument that does not begin with "--"; any
// other "--" argument is a bad option, so that a misspelt one never reaches the tool. False
// with the whole message line (no line end) in error.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// What --help prints: the usage, every option and what it does, the exit statuses.
std::string help_text();
// The help, or the version line, on standard output; 0, or 2 with one line on standard error
// when it could not be written.
int print_help();
int print_version();
// The usage line that follows a bad option's line on standard error.
extern const char* const USAGE_LINE;

// Everything before the tool runs: options parsed, image read and its temporary made, trace and
// VCD opened, the_port set up. On success the tool's argument vector: argv[0], then the tool
// arguments. On failure one line on standard error and false: exit with status 2. With --help
// first, the help is printed and the process ends.
bool start(int argc, char** argv, int* tool_argc, char*** tool_argv);

// The end of a run: flushes the trace and VCD, writes the image back, prints every protocol
// violation on standard error. Returns 3 after any violation, 2 when something could not be
// written, else status. A signal that ends runs waits meanwhile.
int finish(int status);
// The end of a run from a signal handler: the same with async-signal-safe calls only, done
// once. Returns 3 or 2 as finish does, else 0: the handler's own status then stands.
int finish_on_signal();

}  // namespace sim
