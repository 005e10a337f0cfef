// The FTDI driver's USB traffic: build/lptprog runs program, verify and read of
// examples/full.hex on each chip faked in front of libftdi (tests/hw/fake_ftdi.cpp), at the
// simulator's default busy, and reports what the fake counted: round trips, transfers and bytes
// per transfer. No USB bus is here, so the run time on a chip is a model of these counts: each
// access lasts the floor (1 us by default) on the chip's clock, and each round trip waits for
// the chip's latency timer (1 ms). The FT232R sits on full-speed USB, which carries at most 19
// bulk packets of 64 bytes a millisecond, both ways together, and an answer packet holds 62
// bytes: a byte out and a byte back take 1/64 + 1/62 of a packet, so no access there is shorter
// than 1.67 us, whatever the floor.
//
// What only a real board can tell: the polls per ready wait on a real device, the host's own
// latency on top of the timer, and where the chip samples the return line against its clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double FLOOR_S = 1e-6;
constexpr double ROUND_TRIP_S = 1e-3;
constexpr double FULL_SPEED_PACKETS_PER_S = 19000;
constexpr double FULL_SPEED_ACCESS_S = (1.0 / 64 + 1.0 / 62) / FULL_SPEED_PACKETS_PER_S;

struct ChipRun {
    const char* name;
    const char* chips;  // LPT_FAKE_FTDI_CHIPS
    bool full_speed;
};
constexpr ChipRun CHIPS[] = {
    {"FT232H", "232h:FT1", false},
    {"FT2232H", "2232h:FT2", false},
    {"FT232R", "232r:FT3", true},
};

struct CommandRun {
    const char* name;
    std::vector<std::string> args;
    bool needs_programmed;  // the device must hold the file first
};

std::string folder;

// The fake's counts of the last run, by name.
std::map<std::string, double> counts() {
    std::map<std::string, double> all;
    std::ifstream in(folder + "/stats");
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos)
            all[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return all;
}

// build/lptprog with the fake in front of libftdi; its exit status.
int run_lptprog(const ChipRun& chip, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LD_PRELOAD", FAKE_FTDI, 1);
        setenv("LPT_FAKE_FTDI_CHIPS", chip.chips, 1);
        setenv("LPT_FAKE_IMAGE", (folder + "/device.bin").c_str(), 1);
        setenv("LPT_FAKE_IMAGE_OUT", (folder + "/device.bin").c_str(), 1);
        setenv("LPT_FAKE_FTDI_STATS", (folder + "/stats").c_str(), 1);
        setenv("LPTPROG_PORT", "ftdi:", 1);
        if (!freopen("/dev/null", "r", stdin) || !freopen((folder + "/out").c_str(), "w", stdout))
            _exit(127);
        std::vector<char*> argv = {const_cast<char*>("lptprog")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(LPTPROG, argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void BM_Command(benchmark::State& state, const ChipRun* chip, const CommandRun* command) {
    std::filesystem::remove(folder + "/device.bin");
    const std::vector<std::string> program = {EXAMPLES_DIR "/full.hex"};
    if (command->needs_programmed && run_lptprog(*chip, program) != 0) {
        state.SkipWithError("the device could not be programmed first");
        return;
    }
    int status = 0;
    for (auto _ : state) status = run_lptprog(*chip, command->args);
    if (status != 0) {
        state.SkipWithError("lptprog did not run to its end");
        return;
    }
    std::map<std::string, double> c = counts();
    const double accesses = c["bytes written"];
    const double access_s = chip->full_speed ? FULL_SPEED_ACCESS_S : FLOOR_S;
    state.counters["accesses"] = accesses;
    state.counters["round_trips"] = c["round trips"];
    state.counters["writes"] = c["write transfers"];
    state.counters["bytes_per_write"] = accesses / c["write transfers"];
    state.counters["reads"] = c["read transfers"];
    state.counters["bytes_per_read"] = c["bytes read"] / c["read transfers"];
    state.counters["stalls"] = c["stalls"];
    state.counters["wire_s"] = accesses * FLOOR_S;
    state.counters["run_s"] = accesses * access_s + c["round trips"] * ROUND_TRIP_S;
}

}  // namespace

int main(int argc, char** argv) {
    folder = std::filesystem::temp_directory_path() / "lptprog-ftdi-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return 1;
    static const CommandRun COMMANDS[] = {
        {"program", {EXAMPLES_DIR "/full.hex"}, false},
        {"verify", {"-v", EXAMPLES_DIR "/full.hex"}, true},
        {"read", {"-r"}, true},
    };
    for (const ChipRun& chip : CHIPS) {
        for (const CommandRun& command : COMMANDS) {
            benchmark::RegisterBenchmark((std::string(chip.name) + "/" + command.name).c_str(),
                                         BM_Command, &chip, &command)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
