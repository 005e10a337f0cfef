// The three commands run in this process on the simulated port, each from a fresh model, and
// the recorded access sequence of such a run replayed straight into the model with no tool in
// between: the two sides of the tool's overhead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace bench {

enum class Command { program, verify, read };

const char* name_of(Command command);

// The HEX file that program and verify use: every block of the device.
std::string full_hex_path();

// The device as a full program leaves it; filled by record_all.
const std::vector<std::uint8_t>& programmed_image();

// A fresh port and device for one run of the command: erased for the program command, holding
// the programmed image for verify and read. The tool's own process-wide state is set back to
// what it is at process start.
void fresh_model(Command command);

// One run of the command as the tool's entry makes it, with its printing flushed. The tool
// must run to its end (status 0); a failure ends this process as it ends the tool's.
void run_tool(Command command);

// The recorded accesses of one run of each command, and how many port accesses each made
// ('I' entries are not accesses).
struct Recording {
    std::vector<sim::Access> log;
    std::uint64_t accesses = 0;
    std::vector<std::uint8_t> memory_after;
};
const Recording& recording(Command command);

// Records every command once, then replays each recording once and checks that the model
// ends the same as after the tool's run. False with the reason when it does not.
bool record_all(std::string* reason);

// The recorded accesses handed to the_port one by one.
void replay(const std::vector<sim::Access>& log);

}  // namespace bench
