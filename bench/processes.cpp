#include "bench/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench/tool_runs.h"

extern char** environ;

namespace bench {

namespace {

std::string work;

// Enough runs for a median that one busy moment of the machine does not move.
constexpr int RUNS = 31;
constexpr int PAIRS = 21;

// One lptprog-sim process with its input and output on /dev/null, which it only reads and
// writes; the seconds it took, or a negative number when it did not end with status 0.
double run_process(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {}) {
    std::vector<std::string> kept = args;
    std::vector<char*> argv;
    for (std::string& a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_kept = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (std::string& e : env_kept) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = -1;
    const bool ran =
        posix_spawn(&pid, LPTPROG_SIM, &files, nullptr, argv.data(), envp.data()) == 0 &&
        waitpid(pid, &status, 0) == pid;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&files);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The simulator's command line for a command, records first. Program runs on the erased device
// of a run without --image (the image's write-back waits for the disk, which is no part of the
// model); verify and read find the programmed image in --image, which they leave as it is.
std::vector<std::string> command_line(Command command, const std::vector<std::string>& records,
                                      const std::string& hex = full_hex_path()) {
    std::vector<std::string> args = {"lptprog-sim"};
    args.insert(args.end(), records.begin(), records.end());
    if (command != Command::program) args.insert(args.end(), {"--image", work + "/device.bin"});
    args.push_back("--");
    if (command == Command::verify) args.push_back("-v");
    if (command == Command::read) args.push_back("-r");
    if (command != Command::read) args.push_back(hex);
    return args;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The command's whole processes one by one: the accesses per second of the fastest run and of
// the median one, in millions.
void model_process_bench(benchmark::State& state, Command command) {
    const std::vector<std::string> args = command_line(command, {});
    std::vector<double> seconds;
    for (auto _ : state) {
        const double t = run_process(args);
        if (t < 0) {
            state.SkipWithError("lptprog-sim did not end with status 0");
            return;
        }
        seconds.push_back(t);
        state.SetIterationTime(t);
    }
    const double accesses = static_cast<double>(recording(command).accesses);
    state.counters["fastest"] = accesses / *std::min_element(seconds.begin(), seconds.end()) / 1e6;
    state.counters["median"] = accesses / median_of(seconds) / 1e6;
}

enum class Record { trace, new_trace, trace_to_null, vcd };

// A full program with a record against one without, pair by pair: the median of the pairs'
// ratios, and the ratio of each side's fastest run. Each record replaces the one before it,
// as a user's second run replaces the first one's, or is made where there was none; a null
// device of the benchmark's own takes the text alone, to weigh its making without the disk.
void recorded_process_bench(benchmark::State& state, Record record) {
    std::string path = work + (record == Record::vcd ? "/program.vcd" : "/program.trace");
    if (record == Record::trace_to_null) {
        path = work + "/null";
        unlink(path.c_str());
        if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            state.SkipWithError("no null device of our own can be made here (it takes root)");
            return;
        }
    }
    const std::vector<std::string> plain = command_line(Command::program, {});
    const std::vector<std::string> recorded =
        command_line(Command::program, {record == Record::vcd ? "--vcd" : "--trace", path});
    if (run_process(recorded) < 0) {
        state.SkipWithError("lptprog-sim with the record did not end with status 0");
        return;
    }
    std::vector<double> ratios, with, without;
    for (auto _ : state) {
        // A trace where there was none: the old one's release is no part of the run.
        if (record == Record::new_trace) unlink(path.c_str());
        const double base = run_process(plain);
        const double t = run_process(recorded);
        if (base < 0 || t < 0) {
            state.SkipWithError("lptprog-sim did not end with status 0");
            return;
        }
        without.push_back(base);
        with.push_back(t);
        ratios.push_back(t / base);
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = median_of(ratios);
    state.counters["fastest_ratio"] = *std::min_element(with.begin(), with.end()) /
                                      *std::min_element(without.begin(), without.end());
    state.counters["base_ms"] = median_of(without) * 1e3;
}

#ifdef ALLOC_COUNTER
// The allocations after the operator's key of a program of one record and of 256, with a
// trace and a waveform on, counted by the tests' allocation counter.
void allocations_bench(benchmark::State& state) {
    const std::string one = work + "/one.hex";
    {
        std::ifstream in(full_hex_path());
        std::string first;
        std::getline(in, first);
        std::ofstream(one) << first << "\n:00000001FF\n";
    }
    const std::string report = work + "/allocations";
    auto after_key = [&](const std::string& hex) -> double {
        const std::vector<std::string> args =
            command_line(Command::program,
                         {"--trace", work + "/counted.trace", "--vcd", work + "/counted.vcd"}, hex);
        if (run_process(args, {std::string("LD_PRELOAD=") + ALLOC_COUNTER,
                               "LPT_ALLOC_REPORT=" + report}) < 0)
            return -1;
        std::ifstream in(report);
        std::string line, tag, name;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            words >> tag;
            if (tag != "after-key") continue;
            double allocations = 0;
            unsigned long count = 0;
            while (words >> name >> count) {
                if (name != "free") allocations += static_cast<double>(count);
            }
            return allocations;
        }
        return -1;
    };
    double one_record = 0, all_records = 0;
    for (auto _ : state) {
        one_record = after_key(one);
        all_records = after_key(full_hex_path());
        if (one_record < 0 || all_records < 0) {
            state.SkipWithError("no allocation count from lptprog-sim");
            return;
        }
    }
    state.counters["one_record"] = one_record;
    state.counters["all_records"] = all_records;
}
#endif

}  // namespace

void register_processes(const std::string& folder) {
    work = folder;
    constexpr Command COMMANDS[] = {Command::program, Command::verify, Command::read};
    for (Command c : COMMANDS) {
        benchmark::RegisterBenchmark((std::string("process/") + name_of(c)).c_str(),
                                     model_process_bench, c)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(RUNS);
    }
    const struct {
        const char* name;
        Record record;
    } RECORDED[] = {
        {"process_trace/program", Record::trace},
        {"process_new_trace/program", Record::new_trace},
        {"process_trace_to_null/program", Record::trace_to_null},
        {"process_vcd/program", Record::vcd},
    };
    for (const auto& r : RECORDED) {
        benchmark::RegisterBenchmark(r.name, recorded_process_bench, r.record)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(PAIRS);
    }
#ifdef ALLOC_COUNTER
    benchmark::RegisterBenchmark("allocations/program", allocations_bench)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
#endif
}

std::vector<Ratio> process_goals() {
    return {
        {"model, whole process, program, fastest run (M accesses/s)", "process/program", 450,
         "fastest", Bound::AT_LEAST},
        {"model, whole process, program, median run (M accesses/s)", "process/program", 400,
         "median", Bound::AT_LEAST},
        {"model, whole process, verify, median run (M accesses/s)", "process/verify", 0, "median"},
        {"model, whole process, read, median run (M accesses/s)", "process/read", 0, "median"},
        {"trace on / off, program, a trace file replaced (median of pairs)",
         "process_trace/program", 1.5},
        {"trace on / off, program, a trace file replaced (fastest / fastest)",
         "process_trace/program", 0, "fastest_ratio"},
        {"trace on / off, program, a new trace file (median of pairs)", "process_new_trace/program",
         0},
        {"trace to a null device / off, program (median of pairs)", "process_trace_to_null/program",
         1.2},
        {"vcd on / off, program, a waveform file replaced (median of pairs)", "process_vcd/program",
         2.0},
        {"vcd on / off, program, a waveform file replaced (fastest / fastest)",
         "process_vcd/program", 0, "fastest_ratio"},
        {"allocations after the key, program of 1 record, trace and waveform on",
         "allocations/program", 0, "one_record", Bound::NONE_AT_ALL},
        {"allocations after the key, program of 256 records, trace and waveform on",
         "allocations/program", 0, "all_records", Bound::NONE_AT_ALL},
    };
}

}  // namespace bench
