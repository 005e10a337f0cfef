#include "sim/sim.h"

#include <csignal>

namespace sim {

SimPort the_port;

// Everything but a quiet repeat with nothing watching: the line rules and the device, nothing
// more, so that the compiler keeps this to the few registers the model needs. What watches
// goes its own way: the trace alone, the most common, or anything.
void SimPort::write_changed(std::uint8_t value) {
    if (watching_ != NOTHING) [[unlikely]] {
        if (watching_ == TRACE_ONLY) {
            write_traced(value);
        } else {
            write_watched(value);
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

[[gnu::noinline]] void SimPort::write_traced(std::uint8_t value) {
    trace_line(TraceWriter::DATA_WRITE, value);
    write_model(value);
}

// The same with the recording, the trace and the waveform around it.
[[gnu::noinline]] void SimPort::write_watched(std::uint8_t value) {
    if (interrupt_at_ != 0) [[unlikely]]
        interrupt_due();
    if (log_) [[unlikely]]
        record_access({'W', value});
    if (trace_) trace_line(TraceWriter::DATA_WRITE, value);
    const std::uint8_t previous = last_data_;
    last_data_ = value;
    checker_.check_write(accesses_, previous, value);
    if (value != previous && model_.lines(previous, value)) frame_decoded();
    if (vcd_) vcd_->step(accesses_, vcd_state(model_.return_line()));
    repeat_to_count_ = !every_access_ && allowed_write(value) ? value : NO_REPEAT_TO_COUNT;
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
