// The simulated adapter and device behind the platform seam of lptprog-sim and the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// One port access as the trace shows it: 'W' data write, 'D' data read, 'S' status read with
// the value returned, 'I' interrupts disabled (0) or enabled (1). 'I' is not an access.
struct Access {
    char kind;
    std::uint8_t value;
    bool operator==(const Access&) const = default;
};

constexpr std::uint8_t STATUS_RETURN = 0x10;
// The status bits besides the return line read as a fixed pattern that is not zero, so that a
// tool that forgets to mask bit 4 reads nonsense.
constexpr std::uint8_t STATUS_OTHER_BITS = 0x47;

class SimPort {
  public:
    void write_data(std::uint8_t value) {
        ++accesses_;
        last_data_ = value;
        if (log_) log_->push_back({'W', value});
    }

    // Reads back what was last written, as a standard-mode port does.
    std::uint8_t read_data() {
        ++accesses_;
        if (log_) log_->push_back({'D', 0});
        return last_data_;
    }

    std::uint8_t read_status() {
        ++accesses_;
        bool line = true;  // the adapter's pull-up: no device answers
        if (script_next_ < script_.size()) line = script_[script_next_++];
        std::uint8_t value = STATUS_OTHER_BITS | (line ? STATUS_RETURN : 0);
        if (log_) log_->push_back({'S', value});
        return value;
    }

    void set_interrupts(bool enabled) {
        if (log_) log_->push_back({'I', static_cast<std::uint8_t>(enabled)});
    }

    // Every access from now on is appended to log; null stops recording.
    void record(std::vector<Access>* log) { log_ = log; }

    // The return line at the next status reads, one value per read, before anything else
    // answers (tests of the line driver).
    void script_return_line(std::vector<bool> levels) {
        script_ = std::move(levels);
        script_next_ = 0;
    }

    std::uint64_t accesses() const { return accesses_; }

    // A fresh port: counters, script and recording cleared (tests).
    void reset() { *this = SimPort(); }

  private:
    std::uint64_t accesses_ = 0;
    std::uint8_t last_data_ = 0;
    std::vector<Access>* log_ = nullptr;
    std::vector<bool> script_;
    std::size_t script_next_ = 0;
};

// The one simulated port of the process.
extern SimPort the_port;

// The end of a run: finishes what the simulator writes and returns the exit status.
int finish(int status);
// The end of a run from a signal handler: async-signal-safe calls only.
void finish_on_signal();

}  // namespace sim
