// The console table of Google Benchmark, followed by one line for each goal that a benchmark
// measures, as a counter of its own (by default "ratio"): the tool against the bare model, a
// recorded run against one without, a whole process's accesses per second, the allocations
// after the key; each with its bound and whether the figure keeps it. With
// --benchmark_repetitions the line gives the median of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

enum class Bound {
    AT_MOST,      // the figure must stay at or below the bound; a bound of 0: shown only
    AT_LEAST,     // the figure must reach the bound
    NONE_AT_ALL,  // the figure must be 0
};

struct Ratio {
    std::string label;      // "tool overhead, program (tool / replay)"
    std::string benchmark;  // its name as registered
    double bound;
    std::string counter = "ratio";
    Bound kind = Bound::AT_MOST;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios)
        : ConsoleReporter(OO_Tabular), ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            for (const auto& [counter, value] : run.counters) {
                const std::string key = name + " " + counter;
                if (run.run_type == Run::RT_Iteration) {
                    repetitions_[key].push_back(value.value);
                } else if (run.aggregate_name == "median") {
                    // All there is with --benchmark_report_aggregates_only.
                    medians_[key] = value.value;
                }
            }
        }
    }

    void Finalize() override {
        std::ostream& out = GetOutputStream();
        for (const Ratio& r : ratios_) {
            double figure = 0;
            if (!value_of(r.benchmark + " " + r.counter, &figure)) continue;
            char line[256];
            const char* verdict = "within";
            if (r.kind == Bound::AT_MOST && figure > r.bound) verdict = "OVER";
            if (r.kind == Bound::AT_LEAST && figure < r.bound) verdict = "UNDER";
            if (r.kind == Bound::NONE_AT_ALL && figure != 0) verdict = "OVER";
            if (r.kind == Bound::AT_MOST && r.bound == 0) {
                std::snprintf(line, sizeof line, "%s: %.3f", r.label.c_str(), figure);
            } else if (r.kind == Bound::NONE_AT_ALL) {
                std::snprintf(line, sizeof line, "%s: %.0f, bound 0: %s", r.label.c_str(), figure,
                              verdict);
            } else if (r.kind == Bound::AT_LEAST) {
                std::snprintf(line, sizeof line, "%s: %.0f, bound %.0f at least: %s",
                              r.label.c_str(), figure, r.bound, verdict);
            } else {
                std::snprintf(line, sizeof line, "%s: %.3f, bound %.2f: %s", r.label.c_str(),
                              figure, r.bound, verdict);
            }
            out << line << '\n';
        }
        out.flush();
    }

  private:
    bool value_of(const std::string& key, double* value) const {
        auto m = medians_.find(key);
        if (m != medians_.end()) {
            *value = m->second;
            return true;
        }
        auto r = repetitions_.find(key);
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
