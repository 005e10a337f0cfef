// Whole lptprog-sim processes, start and exit included, as the goals for the simulator's speed
// are set: the model alone, and a trace or a waveform against none, in pairs run in turn so
// that whatever else the machine does weighs on both sides alike; and the allocations that a
// run makes after the operator's key.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace bench {

// The benchmarks and the lines of their goals. work is a folder of the benchmark's own, which
// holds device.bin (the programmed image) and takes the records.
void register_processes(const std::string& work);
std::vector<Ratio> process_goals();

}  // namespace bench
