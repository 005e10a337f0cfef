#include "sim/sim.h"

#include <csignal>

namespace sim {

SimPort the_port;

// Everything but a quiet repeat with nothing watching: the line rules and the device, nothing
// more, so that the compiler keeps this to the few registers the model needs. What watches
// goes its own way: the trace, the waveform or both, the most common, or anything.
void SimPort::write_changed(std::uint8_t value) {
    if (watching_ != NOTHING) [[unlikely]] {
        // The trace alone, the most common, first.
        if (watching_ == TRACE) {
            write_recorded<true, false>(value);
        } else if (watching_ == WAVEFORM) {
            write_recorded<false, true>(value);
        } else if (watching_ == TRACE_AND_WAVEFORM) {
            write_recorded<true, true>(value);
        } else {
            write_each(value);
        }
        return;
    }
    write_model(value);
}

[[gnu::noinline]] void SimPort::write_whole(std::uint8_t previous, std::uint8_t value) {
    checker_.check_write(accesses_, previous, value);
    if (value != previous && model_.lines(previous, value)) frame_decoded();
    repeat_to_count_ = allowed_write(value) ? value : NO_REPEAT_TO_COUNT;
}

template <bool TRACE, bool WAVEFORM>
[[gnu::noinline]] void SimPort::write_recorded(std::uint8_t value) {
    if (TRACE) trace_line(TraceWriter::DATA_WRITE, value);
    write_model(value);
    if (WAVEFORM) vcd_->step(accesses_, vcd_state(model_.return_line()));
}

// The same with the recording or an interrupt due, which see each access, and the records.
[[gnu::noinline]] void SimPort::write_each(std::uint8_t value) {
    if (interrupt_at_ != 0) [[unlikely]]
        interrupt_due();
    if (log_) [[unlikely]]
        record_access({'W', value});
    if (trace_) trace_line(TraceWriter::DATA_WRITE, value);
    write_model(value);
    if (vcd_) vcd_->step(accesses_, vcd_state(model_.return_line()));
    // The recording and an interrupt at a given access must see each repeat too.
    if (every_access_) repeat_to_count_ = NO_REPEAT_TO_COUNT;
}

[[gnu::noinline]] void SimPort::frame_decoded() {
    checker_.check_event(accesses_, model_.event());
    if (events_) events_->push_back(model_.event());
}

void SimPort::watched_data_read() {
    if (interrupt_at_ != 0) [[unlikely]]
        interrupt_due();
    if (log_) [[unlikely]]
        record_access({'D', 0});
    if (trace_) trace_line(TraceWriter::DATA_READ, 0);
    if (vcd_) vcd_->step(accesses_, vcd_state(model_.return_line()));
}

std::uint8_t SimPort::watched_status_read() {
    if (interrupt_at_ != 0) [[unlikely]]
        interrupt_due();
    std::uint8_t line = model_.return_line();
    if (script_next_ < script_.size()) {
        line = script_[script_next_++] ? STATUS_RETURN : 0;
        if (script_next_ == script_.size()) update_watching();
    }
    std::uint8_t value = STATUS_OTHER_BITS | line;
    if (log_) [[unlikely]]
        record_access({'S', value});
    if (trace_) trace_line(TraceWriter::STATUS_READ, value);
    if (vcd_) vcd_->step(accesses_, vcd_state(line));
    return value;
}

// Not an access: the waveform shows the change with the next one, which therefore may not
// pass quietly.
void SimPort::watched_interrupts(bool enabled) {
    if (log_) log_->push_back({'I', static_cast<std::uint8_t>(enabled)});
    if (trace_) {
        flush_trace();
        trace_->interrupts(enabled);
    }
    repeat_to_count_ = NO_REPEAT_TO_COUNT;
}

[[gnu::noinline, gnu::cold]] void SimPort::interrupt_due() {
    if (accesses_ != interrupt_at_) return;
    if (trace_) {
        trace_quiet_repeats(accesses_ - 1);
        traced_ = accesses_;
    }
    interrupt();
    // An interrupt that ends nothing (its signal ignored): the access's own line follows.
    if (trace_) traced_ = accesses_ - 1;
}

[[gnu::noinline]] void SimPort::interrupt() {
    std::raise(interrupt_signal_);
}

[[gnu::noinline, gnu::cold]] void SimPort::record_access(Access access) {
    log_->push_back(access);
}

}  // namespace sim
