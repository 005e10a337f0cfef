// Speed of lptprog-sim: a full program, verify and read through the tool on the model with the
// trace off, each against a replay of the same accesses straight into the model; a full
// program with the trace and with the VCD waveform on; and whole lptprog-sim processes, each
// goal of the simulator's speed as its figure and its bound (bench/processes.cpp).
//
// The report goes to standard output as it was at start; the tool's own printing goes to
// /dev/null (fully buffered, as into a file) and its key wait ends at once on /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/ratio_reporter.h"
#include "bench/tool_runs.h"
#include "sim/sim.h"
#include "sim/writers.h"

namespace bench {

namespace {

constexpr Command COMMANDS[] = {Command::program, Command::verify, Command::read};

// Where the traces and the device image of the process runs go; removed at the end.
std::string work_folder;

// A std::ostream's buffer on a descriptor, so that the report keeps the standard output that
// the tool no longer has.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    ~DescriptorBuffer() override { sync(); }

  protected:
    int overflow(int ch) override {
        if (sync() != 0) return traits_type::eof();
        if (ch != traits_type::eof()) {
            *pptr() = static_cast<char>(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override {
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        bool ok = n == 0 || sim::write_all(fd_, pbase(), n);
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok ? 0 : -1;
    }

  private:
    int fd_;
    char buffer_[4096];
};

void count_accesses(benchmark::State& state, Command command) {
    state.counters["accesses"] =
        benchmark::Counter(static_cast<double>(recording(command).accesses),
                           benchmark::Counter::kIsIterationInvariantRate);
}

template <class Run>
double seconds_of(Run&& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The command through the tool, each run from a fresh model.
void tool_bench(benchmark::State& state, Command command) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_model(command);
        state.ResumeTiming();
        run_tool(command);
    }
    count_accesses(state, command);
}

// The model alone: the command's recorded accesses straight into a fresh model.
void replay_bench(benchmark::State& state, Command command) {
    const std::vector<sim::Access>& log = recording(command).log;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_model(command);
        state.ResumeTiming();
        replay(log);
    }
    count_accesses(state, command);
}

// Two runs that are compared are made in turn in every iteration, so that whatever else the
// machine does weighs on both alike. The time shown is the measured side's, base_ms the other
// side's per iteration, and the counter "ratio" the one's total time over the other's.
void report_ratio(benchmark::State& state, double measured, double base) {
    state.counters["ratio"] = measured / base;
    state.counters["base_ms"] = benchmark::Counter(base * 1e3, benchmark::Counter::kAvgIterations);
}

// The tool's overhead: the command through the tool against its replay into the model.
void overhead_bench(benchmark::State& state, Command command) {
    const std::vector<sim::Access>& log = recording(command).log;
    double tool = 0, model = 0;
    for (auto _ : state) {
        fresh_model(command);
        double t = seconds_of([&] { run_tool(command); });
        fresh_model(command);
        model += seconds_of([&] { replay(log); });
        tool += t;
        state.SetIterationTime(t);
    }
    report_ratio(state, tool, model);
}

enum class Record { trace, vcd };

// A full program with one record of the run written to a file, against the same program with
// nothing recorded. Opening the file (a temporary one beside the last iteration's) is set-up;
// writing it and putting it in place is the measured cost.
void recorded_program_bench(benchmark::State& state, Record kind) {
    std::string path = work_folder + (kind == Record::trace ? "/program.trace" : "/program.vcd");
    std::string reason;
    double recorded = 0, plain = 0;
    for (auto _ : state) {
        fresh_model(Command::program);
        plain += seconds_of([] { run_tool(Command::program); });

        fresh_model(Command::program);
        sim::TraceWriter trace;
        sim::VcdWriter vcd;
        bool ok = kind == Record::trace
                      ? trace.open(path.c_str(), &reason)
                      : vcd.open(path.c_str(),
                                 sim::VcdWriter::state(sim::the_port.data_register(),
                                                       sim::the_port.model().return_line(), false),
                                 &reason);
        if (!ok) {
            state.SkipWithError((path + ": " + reason).c_str());
            break;
        }
        double t = seconds_of([&] {
            if (kind == Record::trace) {
                sim::the_port.attach_trace(&trace);
                run_tool(Command::program);
                sim::the_port.attach_trace(nullptr);
                ok = trace.close(&reason);
            } else {
                sim::the_port.attach_vcd(&vcd);
                run_tool(Command::program);
                sim::the_port.attach_vcd(nullptr);
                vcd.end(sim::the_port.accesses());
                ok = vcd.close(&reason);
            }
        });
        if (!ok) {
            state.SkipWithError((path + ": " + reason).c_str());
            break;
        }
        recorded += t;
        state.SetIterationTime(t);
    }
    count_accesses(state, Command::program);
    report_ratio(state, recorded, plain);
}

bool write_image(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = sim::write_all(fd, bytes.data(), bytes.size());
    return close(fd) == 0 && ok;
}

void register_all() {
    auto add = [](const std::string& name, auto function, auto argument) {
        return benchmark::RegisterBenchmark(name.c_str(), function, argument)
            ->Unit(benchmark::kMillisecond);
    };
    for (Command c : COMMANDS) {
        std::string name = name_of(c);
        add("tool/" + name, tool_bench, c)->UseRealTime();
        add("replay/" + name, replay_bench, c)->UseRealTime();
        add("overhead/" + name, overhead_bench, c)->UseManualTime();
    }
    add("trace/program", recorded_program_bench, Record::trace)->UseManualTime();
    add("vcd/program", recorded_program_bench, Record::vcd)->UseManualTime();
    register_processes(work_folder);
}

std::vector<Ratio> ratios() {
    std::vector<Ratio> list;
    for (Command c : COMMANDS) {
        std::string name = name_of(c);
        list.push_back({"tool / bare replay, " + name, "overhead/" + name, 0.9});
    }
    list.push_back({"trace on / off, program, in process", "trace/program", 0});
    list.push_back({"vcd on / off, program, in process", "vcd/program", 0});
    for (Ratio& goal : process_goals()) list.push_back(goal);
    return list;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    int report_fd = dup(STDOUT_FILENO);
    int null_out = open("/dev/null", O_WRONLY);
    int null_in = open("/dev/null", O_RDONLY);
    if (report_fd < 0 || null_out < 0 || null_in < 0 || dup2(null_out, STDOUT_FILENO) < 0 ||
        dup2(null_in, STDIN_FILENO) < 0)
        return 1;
    close(null_out);
    close(null_in);
    bench::DescriptorBuffer report_buffer(report_fd);
    std::ostream report(&report_buffer);

    std::string pattern =
        (std::filesystem::temp_directory_path() / "lptprog-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "sim_bench: cannot make a folder in " << std::filesystem::temp_directory_path()
                  << "\n";
        return 1;
    }
    bench::work_folder = pattern;

    std::string reason;
    int status = 0;
    if (!bench::record_all(&reason)) {
        std::cerr << "sim_bench: " << reason << "\n";
        status = 1;
    } else if (!bench::write_image(bench::work_folder + "/device.bin", bench::programmed_image())) {
        std::cerr << "sim_bench: cannot write " << bench::work_folder << "/device.bin\n";
        status = 1;
    } else {
        bench::register_all();
        bench::RatioReporter reporter(bench::ratios());
        reporter.SetOutputStream(&report);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }
    report.flush();
    std::filesystem::remove_all(bench::work_folder);
    return status;
}
