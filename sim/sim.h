// The simulated adapter and device behind the platform seam of lptprog-sim and the tests.
// SimPort hands every port access to the device model and the protocol checker, and to the
// trace, the VCD waveform and a test's recording when they are on.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/checker.h"
#include "sim/device_model.h"
#include "sim/writers.h"

namespace sim {

// One port access as the trace shows it: 'W' data write, 'D' data read, 'S' status read with
// the value returned, 'I' interrupts disabled (0) or enabled (1). 'I' is not an access.
struct Access {
    char kind;
    std::uint8_t value;
    bool operator==(const Access&) const = default;
};

// The status bits besides the return line read as a fixed pattern that is not zero, so that a
// tool that forgets to mask bit 4 reads nonsense.
constexpr std::uint8_t STATUS_OTHER_BITS = 0x47;

class SimPort {
  public:
    // The per-access members stay here, so that link-time optimisation inlines them into the
    // line driver: a repeated write with nothing watching is a count and one compare.
    void write_data(std::uint8_t value) {
        ++accesses_;
        if (value == quiet_repeat_) return;
        write_changed(value);
    }

    // Reads back what was last written, as a standard-mode port does.
    std::uint8_t read_data() {
        ++accesses_;
        if (watching_) watched_data_read();
        return last_data_;
    }

    std::uint8_t read_status() {
        ++accesses_;
        if (watching_) return watched_status_read();
        return STATUS_OTHER_BITS | model_.return_line();
    }

    void set_interrupts(bool enabled) {
        interrupts_enabled_ = enabled;
        if (watching_) watched_interrupts(enabled);
    }

    // Every access from now on is appended to log; null stops recording.
    void record(std::vector<Access>* log) {
        log_ = log;
        rewatch();
    }

    // The return line at the next status reads, one value per read, before anything else
    // answers (tests of the line driver).
    void script_return_line(std::vector<bool> levels) {
        script_ = std::move(levels);
        script_next_ = 0;
        rewatch();
    }

    // Every frame the device decodes from now on is appended to events; null stops it.
    void record_events(std::vector<Event>* events) { events_ = events; }

    void attach_trace(TraceWriter* trace) {
        trace_ = trace;
        rewatch();
    }
    void attach_vcd(VcdWriter* vcd) {
        vcd_ = vcd;
        rewatch();
    }
    // SIGINT is raised just before access n (counted from 1); 0 never.
    void interrupt_at(std::uint64_t n) {
        interrupt_at_ = n;
        rewatch();
    }

    DeviceModel& model() { return model_; }
    const ProtocolChecker& checker() const { return checker_; }
    std::uint8_t data_register() const { return last_data_; }
    bool interrupts_enabled() const { return interrupts_enabled_; }
    std::uint64_t accesses() const { return accesses_; }

    // A fresh port and device: counters, script, recording, faults and memory cleared (tests).
    void reset() { *this = SimPort(); }

  private:
    // Never equal to a byte: the next write goes the whole way.
    static constexpr std::uint16_t NO_QUIET_REPEAT = 0x100;

    void write_changed(std::uint8_t value);
    void watched_data_read();
    std::uint8_t watched_status_read();
    void watched_interrupts(bool enabled);
    void before_watched_access();
    std::uint8_t vcd_state(std::uint8_t return_line) const {
        return VcdWriter::state(last_data_, return_line, !interrupts_enabled_);
    }
    void rewatch() {
        watching_ = log_ != nullptr || trace_ != nullptr || vcd_ != nullptr || interrupt_at_ != 0 ||
                    script_next_ < script_.size();
        quiet_repeat_ = NO_QUIET_REPEAT;
    }

    std::uint64_t accesses_ = 0;
    // The last value written when repeating it needs no work: it is allowed and nothing
    // watches the accesses; else NO_QUIET_REPEAT.
    std::uint16_t quiet_repeat_ = NO_QUIET_REPEAT;
    std::uint8_t last_data_ = 0;
    bool watching_ = false;
    bool interrupts_enabled_ = true;

    DeviceModel model_;
    ProtocolChecker checker_;

    std::vector<Access>* log_ = nullptr;
    std::vector<Event>* events_ = nullptr;
    TraceWriter* trace_ = nullptr;
    VcdWriter* vcd_ = nullptr;
    std::uint64_t interrupt_at_ = 0;
    std::vector<bool> script_;
    std::size_t script_next_ = 0;
};

// The one simulated port of the process.
extern SimPort the_port;

// The end of a run: flushes the trace and VCD, writes the image back, prints every protocol
// violation on standard error. Returns 3 after any violation, 2 when something could not be
// written, else status.
int finish(int status);
// The end of a run from a signal handler: the same with async-signal-safe calls only; the
// status stays the handler's.
void finish_on_signal();

}  // namespace sim
