// The console table of Google Benchmark, followed by one line for each benchmark that measures
// a ratio (its counter "ratio"): the tool against the bare model, a traced run against an
// untraced one. With --benchmark_repetitions the line gives the median.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Ratio {
    std::string label;      // "tool overhead, program (tool / replay)"
    std::string benchmark;  // its name as registered
    double bound;           // the ratio must stay at or below it; 0: shown only
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios)
        : ConsoleReporter(OO_Tabular), ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto ratio = run.counters.find("ratio");
            if (run.error_occurred || ratio == run.counters.end()) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                repetitions_[name].push_back(ratio->second.value);
            } else if (run.aggregate_name == "median") {
                // All there is with --benchmark_report_aggregates_only.
                medians_[name] = ratio->second.value;
            }
        }
    }

    void Finalize() override {
        std::ostream& out = GetOutputStream();
        for (const Ratio& r : ratios_) {
            double ratio = 0;
            if (!value_of(r.benchmark, &ratio)) continue;
            char line[256];
            if (r.bound > 0) {
                std::snprintf(line, sizeof line, "%s: %.3f, bound %.2f: %s", r.label.c_str(), ratio,
                              r.bound, ratio <= r.bound ? "within" : "OVER");
            } else {
                std::snprintf(line, sizeof line, "%s: %.3f", r.label.c_str(), ratio);
            }
            out << line << '\n';
        }
        out.flush();
    }

  private:
    bool value_of(const std::string& name, double* value) const {
        auto m = medians_.find(name);
        if (m != medians_.end()) {
            *value = m->second;
            return true;
        }
        auto r = repetitions_.find(name);
        if (r == repetitions_.end()) return false;
        std::vector<double> values = r->second;
        std::sort(values.begin(), values.end());
        std::size_t n = values.size();
        *value = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return true;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, std::vector<double>> repetitions_;
    std::map<std::string, double> medians_;
};

}  // namespace bench
