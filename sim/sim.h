// The simulated adapter and device behind the platform seam of lptprog-sim and the tests.
// SimPort hands every port access to the device model and the protocol checker, and to the
// trace, the VCD waveform and a test's recording when they are on.
#pragma once

#include <array>
#include <csignal>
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

// A changed write by the values before and after it (both below 32, which every value the
// tool may write is): the edge it makes for the device, or WHOLE_WAY when the checker has
// something to say (a value outside the six, the data line moving with the clock high), so
// that the port's fast road asks one table instead of each rule in turn.
constexpr std::uint8_t WHOLE_WAY = 0xFF;
using WriteSteps = std::array<std::array<std::uint8_t, 32>, 32>;
constexpr WriteSteps write_steps() {
    WriteSteps steps{};
    for (std::uint8_t from = 0; from < 32; ++from) {
        for (std::uint8_t to = 0; to < 32; ++to) {
            const bool reported =
                !allowed_write(to) || ((from & LINE_CLOCK) && ((from ^ to) & LINE_DATA));
            // A value written twice in a row changes no line.
            const Edge edge = from == to ? Edge::NONE : edge_of(from, to);
            steps[from][to] = reported ? WHOLE_WAY : static_cast<std::uint8_t>(edge);
        }
    }
    return steps;
}
inline constexpr WriteSteps WRITE_STEPS = write_steps();

class SimPort {
  public:
    // The per-access members stay here, so that link-time optimisation inlines them into the
    // line driver: a repeated write with nothing watching it one by one (the trace and the
    // waveform catch up later) is a count and one compare.
    void write_data(std::uint8_t value) {
        ++accesses_;
        if (value == repeat_to_count_) return;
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
        masked_bit_ = enabled ? 0 : VcdWriter::MASKED_BIT;
        if (watching_) watched_interrupts(enabled);
    }

    // Every access from now on is appended to log; null stops recording.
    void record(std::vector<Access>* log) {
        log_ = log;
        update_watching();
    }

    // The return line at the next status reads, one value per read, before anything else
    // answers (tests of the line driver).
    void script_return_line(std::vector<bool> levels) {
        script_ = std::move(levels);
        script_next_ = 0;
        update_watching();
    }

    // Every frame the device decodes from now on is appended to events; null stops it.
    void record_events(std::vector<Event>* events) { events_ = events; }

    void attach_trace(TraceWriter* trace) {
        flush_trace();
        trace_ = trace;
        traced_ = accesses_;
        update_watching();
    }
    // The lines of the repeated writes that went by quietly since the trace's last line: every
    // other access writes them before its own, and the end of a run (the signal path too)
    // before the trace is drained.
    void flush_trace() {
        if (trace_) trace_quiet_repeats(accesses_);
    }
    void attach_vcd(VcdWriter* vcd) {
        vcd_ = vcd;
        update_watching();
    }
    // The signal (SIGINT, or another that ends a run) is raised just before access n (counted
    // from 1); 0 never.
    void interrupt_at(std::uint64_t n, int signal = SIGINT) {
        interrupt_at_ = n;
        interrupt_signal_ = signal;
        update_watching();
    }

    DeviceModel& model() { return model_; }
    const ProtocolChecker& checker() const { return checker_; }
    std::uint8_t data_register() const { return last_data_; }
    std::uint64_t accesses() const { return accesses_; }

    // A fresh port and device: counters, script, recording, faults and memory cleared (tests).
    void reset() { *this = SimPort(); }

  private:
    // Never equal to a byte: the next write goes the whole way.
    static constexpr std::uint16_t NO_REPEAT_TO_COUNT = 0x100;

    // The model's work alone while nothing watches; the rest goes to write_recorded (the
    // records alone) or write_each.
    void write_changed(std::uint8_t value);
    template <bool TRACE, bool WAVEFORM>
    [[gnu::noinline]] void write_recorded(std::uint8_t value);
    void write_each(std::uint8_t value);
    [[gnu::always_inline]] void write_model(std::uint8_t value) {
        const std::uint8_t previous = last_data_;
        last_data_ = value;
        const std::uint8_t step =
            (previous | value) < WRITE_STEPS.size() ? WRITE_STEPS[previous][value] : WHOLE_WAY;
        if (step == WHOLE_WAY) [[unlikely]] {
            write_whole(previous, value);
            return;
        }
        if (model_.edge(static_cast<Edge>(step))) frame_decoded();
        repeat_to_count_ = value;
    }
    // The line rules and the device, each asked on its own.
    void write_whole(std::uint8_t previous, std::uint8_t value);
    // A frame the device decoded: the checker's rules for it, and a test's recording.
    void frame_decoded();
    void watched_data_read();
    std::uint8_t watched_status_read();
    void watched_interrupts(bool enabled);
    // The interrupt comes in the tool just before the access it names; the tool's own handler
    // ends the run from there, with the trace up to the access before. The access itself is
    // traced after, by its own line.
    void interrupt_due();
    void interrupt();
    void record_access(Access access);
    // This access's line in the trace, behind the lines of the repeated writes that went by
    // quietly since the last line.
    void trace_line(TraceWriter::Kind kind, std::uint8_t value) {
        trace_->after_repeats(kind, accesses_ - 1 - traced_, value);
        traced_ = accesses_;
    }
    // The quiet accesses since the trace's last line up to this one were repeats of the value
    // on the lines.
    void trace_quiet_repeats(std::uint64_t through) {
        if (through <= traced_) return;
        std::uint64_t missed = through - traced_;
        traced_ = through;
        trace_->data_writes(last_data_, missed);
    }
    // VcdWriter::state of the lines now, with the return line as the model gives it (0 or
    // STATUS_RETURN, one bit below RETURN_BIT) and the mask's bit kept ready.
    std::uint8_t vcd_state(std::uint8_t return_line) const {
        static_assert(STATUS_RETURN << 1 == VcdWriter::RETURN_BIT);
        constexpr std::uint8_t DATA_LINES = LINE_ENABLE | LINE_CLOCK | LINE_RESET | LINE_DATA;
        return static_cast<std::uint8_t>((last_data_ & DATA_LINES) | return_line << 1 |
                                         masked_bit_);
    }
    void update_watching() {
        const bool others = log_ != nullptr || interrupt_at_ != 0 || script_next_ < script_.size();
        watching_ = others ? OTHERS
                           : static_cast<Watching>((trace_ != nullptr ? TRACE : NOTHING) |
                                                   (vcd_ != nullptr ? WAVEFORM : NOTHING));
        // A repeat moves no line of the waveform, and the trace writes the repeats it missed
        // when it next writes; the recording and an interrupt at a given access must see each.
        every_access_ = log_ != nullptr || interrupt_at_ != 0;
        repeat_to_count_ = NO_REPEAT_TO_COUNT;
    }

    std::uint64_t accesses_ = 0;
    // The last value written when a repeat of it is only counted: it is allowed and nothing
    // watches the accesses one by one; else NO_REPEAT_TO_COUNT.
    std::uint16_t repeat_to_count_ = NO_REPEAT_TO_COUNT;
    std::uint8_t last_data_ = 0;
    // What watches the accesses: the records alone have roads of their own.
    enum Watching : std::uint8_t { NOTHING, TRACE, WAVEFORM, TRACE_AND_WAVEFORM, OTHERS };
    Watching watching_ = NOTHING;
    bool every_access_ = false;
    std::uint8_t masked_bit_ = 0;  // VcdWriter::MASKED_BIT while interrupts are masked
    std::uint64_t traced_ = 0;     // accesses up to this one are in the trace

    DeviceModel model_;
    ProtocolChecker checker_;

    std::vector<Access>* log_ = nullptr;
    std::vector<Event>* events_ = nullptr;
    TraceWriter* trace_ = nullptr;
    VcdWriter* vcd_ = nullptr;
    std::uint64_t interrupt_at_ = 0;
    int interrupt_signal_ = SIGINT;
    std::vector<bool> script_;
    std::size_t script_next_ = 0;
};

// The one simulated port of the process.
extern SimPort the_port;

}  // namespace sim
