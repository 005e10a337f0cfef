// The recording row: put in front of the row of the taken driver (the paced row, when pacing
// holds it), it hands every access on and records it with the time that the driver knows for
// it. A paced access ends when the pacing's clock says that the floor has passed, and that
// reading is its time; an unpaced one is timed by the monotonic clock once it has returned. A
// driver that batches its accesses (an FTDI chip) knows when each was made, by the chip's tick
// within its transfer, only once the transfer has come back, as it knows the value of a status
// read whose value is needed later: its accesses are held here, in order, until then, and
// their lines go out in the order of the accesses. With nothing to record, the port's row is
// left as it was, so that the hot path is the same as without this file.
#include <time.h>

#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "platform/port_wiring.h"
#include "platform/record/record.h"

namespace {

constexpr std::uint64_t NS_PER_S = 1000000000;

const PortDriver* inner = nullptr;  // the row the accesses are handed to
bool (*made_at)(std::uint64_t access, std::uint64_t* ns) = nullptr;
bool times_from_pacing = false;
bool tracing = false;
bool drawing = false;
bool recording = false;  // any of the three, the timing included

// The accesses handed on so far, and those recorded, in the order of the accesses; the time
// of the first access, from which every line counts, and the time of the last one.
std::uint64_t made = 0;
std::uint64_t noted = 0;
std::uint64_t first_ns = 0;
std::uint64_t last_at = 0;

// ---- the timing that a companion keeps ----------------------------------------------------

bool keeping_timing = false;
std::uint64_t timing_from = 0;  // the first access counted
PortTiming timing = {};
std::uint64_t timing_first_at = 0, timing_last_at = 0;

void time_access(std::uint64_t at) {
    if (timing.accesses++ == 0) {
        timing_first_at = at;
    } else {
        const std::uint64_t period = at - timing_last_at;
        if (timing.accesses == 2 || period < timing.shortest_ns) timing.shortest_ns = period;
        if (period > timing.longest_ns) timing.longest_ns = period;
    }
    timing_last_at = at;
    timing.span_ns = at - timing_first_at;
}

// ---- one access recorded ------------------------------------------------------------------

std::uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * NS_PER_S +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The time of an access that has just returned.
std::uint64_t now_ns() {
    return times_from_pacing ? paced_access_end_ns() : monotonic_ns();
}

void note(RecordKind kind, std::uint8_t value, std::uint64_t ns) {
    if (noted == 0) first_ns = ns;
    // A trace's times never go back; no clock here does, and this keeps it so.
    const std::uint64_t at = ns - first_ns > last_at ? ns - first_ns : last_at;
    last_at = at;
    if (tracing) trace_access(kind, value, at);
    if (drawing) vcd_access(kind, value, at);
    if (keeping_timing && noted >= timing_from) time_access(at);
    ++noted;
}

void note_interrupts(bool enabled) {
    if (tracing) trace_interrupts(enabled);
    if (drawing) vcd_interrupts(enabled);
}

// ---- a driver that makes each access when it is called ------------------------------------

void recorded_write_data(std::uint8_t value) {
    inner->write_data(value);
    ++made;
    note(RECORD_WRITE, value, now_ns());
}

std::uint8_t recorded_read_data() {
    const std::uint8_t value = inner->read_data();
    ++made;
    note(RECORD_DELAY, 0, now_ns());
    return value;
}

std::uint8_t recorded_read_status() {
    const std::uint8_t value = inner->read_status();
    ++made;
    note(RECORD_STATUS, value, now_ns());
    return value;
}

void recorded_sample_status(std::uint8_t* sample) {
    inner->sample_status(sample);
    ++made;
    note(RECORD_STATUS, *sample, now_ns());
}

void recorded_resolve_samples() {
    inner->resolve_samples();
}

void recorded_write_from_signal(std::uint8_t value) {
    inner->write_from_signal(value);
}

void recorded_release() {
    inner->release();
}

// ---- a driver that batches its accesses ---------------------------------------------------

// An access, or an interrupt line, held until the driver knows its time (and the value of a
// status read whose value comes later, which the driver fills in the sample beside it).
enum HeldKind : std::uint8_t { HELD_ACCESS, HELD_SAMPLE, HELD_INTERRUPTS };
struct Held {
    HeldKind held;
    RecordKind kind;
    std::uint8_t value;  // the value written or read; whether interrupts are enabled
};
struct HeldSample {
    std::uint8_t* into;  // where the line driver takes the value
    std::uint8_t value;  // where the driver puts it
};
// Every received bit of a block's read-back, and more.
constexpr unsigned MOST_HELD_SAMPLES = 4096;

Held* held = nullptr;
unsigned held_count = 0;
HeldSample* held_samples = nullptr;
unsigned held_sample_count = 0;
std::uint64_t held_from = 0;  // the driver's number of the first access held

// The lines of everything held, in order, as far as the driver knows their times (all of
// them, but where a transfer failed and the run is ending); the samples' values handed on.
void write_held() {
    std::uint64_t access = held_from;
    unsigned sample = 0;
    for (unsigned i = 0; i < held_count; ++i) {
        const Held& h = held[i];
        if (h.held == HELD_INTERRUPTS) {
            note_interrupts(h.value != 0);
            continue;
        }
        std::uint64_t ns = 0;
        if (!made_at(access++, &ns)) break;
        std::uint8_t value = h.value;
        if (h.held == HELD_SAMPLE) {
            const HeldSample& s = held_samples[sample++];
            value = s.value;
            *s.into = value;
        }
        note(h.kind, value, ns);
    }
    held_count = 0;
    held_sample_count = 0;
    held_from = made;
}

// Once the driver has resolved everything it was handed, every time and value is known.
void resolve_and_write() {
    inner->resolve_samples();
    write_held();
}

Held& hold(HeldKind kind, RecordKind record_kind, std::uint8_t value) {
    if (held_count == MOST_UNRESOLVED_ACCESSES) [[unlikely]]
        resolve_and_write();
    Held& h = held[held_count++];
    h = {kind, record_kind, value};
    if (kind != HELD_INTERRUPTS) ++made;
    return h;
}

void held_write_data(std::uint8_t value) {
    hold(HELD_ACCESS, RECORD_WRITE, value);
    inner->write_data(value);
}

std::uint8_t held_read_data() {
    hold(HELD_ACCESS, RECORD_DELAY, 0);
    return inner->read_data();
}

void held_sample_status(std::uint8_t* sample) {
    if (held_sample_count == MOST_HELD_SAMPLES) [[unlikely]]
        resolve_and_write();
    hold(HELD_SAMPLE, RECORD_STATUS, 0);
    HeldSample& s = held_samples[held_sample_count++];
    s.into = sample;
    inner->sample_status(&s.value);
}

// A value needed now: the driver has sent everything before it, so all that is held goes out.
std::uint8_t held_read_status() {
    Held& h = hold(HELD_ACCESS, RECORD_STATUS, 0);
    const std::uint8_t value = inner->read_status();
    h.value = value;
    resolve_and_write();
    return value;
}

void held_resolve_samples() {
    resolve_and_write();
}

void held_release() {
    inner->release();
    write_held();
}

constexpr PortDriver RECORDED_DRIVER = {
    .name = "recorded",
    .prefix = nullptr,
    .first_port = nullptr,
    .read_value = nullptr,
    .setuid_may_take = nullptr,
    .forms = nullptr,
    .stands_in_for = nullptr,
    .paces_itself = true,
    .signal_safe = false,
    .reads_data = false,
    .take = nullptr,
    .write_data = recorded_write_data,
    .read_data = recorded_read_data,
    .read_status = recorded_read_status,
    .sample_status = recorded_sample_status,
    .resolve_samples = recorded_resolve_samples,
    .write_from_signal = recorded_write_from_signal,
    .release = recorded_release,
    .keep_times = nullptr,
    .made_at = nullptr,
};

constexpr PortDriver HELD_DRIVER = {
    .name = "recorded, held",
    .prefix = nullptr,
    .first_port = nullptr,
    .read_value = nullptr,
    .setuid_may_take = nullptr,
    .forms = nullptr,
    .stands_in_for = nullptr,
    .paces_itself = true,
    .signal_safe = false,
    .reads_data = false,
    .take = nullptr,
    .write_data = held_write_data,
    .read_data = held_read_data,
    .read_status = held_read_status,
    .sample_status = held_sample_status,
    .resolve_samples = held_resolve_samples,
    .write_from_signal = recorded_write_from_signal,
    .release = held_release,
    .keep_times = nullptr,
    .made_at = nullptr,
};

// The road to the port as the trace's head names it: the first word of the driver's name in
// lower case ("ppdev", "direct", "gpio", "ftdi").
const char* road_of(const char* name) {
    static char road[16];
    std::size_t n = 0;
    for (; name[n] != '\0' && name[n] != ' ' && n + 1 < sizeof road; ++n)
        road[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    road[n] = '\0';
    return road;
}

}  // namespace

const PortDriver* recorded(const PortDriver* driver, const PortDriver* taken, bool paced_row,
                           const PortChoice& choice) {
    tracing = choice.trace_path != nullptr;
    drawing = choice.vcd_path != nullptr;
    recording = tracing || drawing || keeping_timing;
    if (!recording) return driver;
    inner = driver;
    made_at = taken->made_at;
    times_from_pacing = paced_row;
    timing.floor_ns = choice.access_floor_ns;
    open_records(choice);
    if (tracing)
        trace_begin(road_of(taken->name), escaped(port_wiring()->port), choice.access_floor_ns);
    if (drawing) vcd_begin();
    if (made_at == nullptr) return &RECORDED_DRIVER;
    taken->keep_times();
    held = static_cast<Held*>(record_storage(MOST_UNRESOLVED_ACCESSES * sizeof(Held)));
    held_samples = static_cast<HeldSample*>(record_storage(MOST_HELD_SAMPLES * sizeof(HeldSample)));
    return &HELD_DRIVER;
}

void record_interrupts(bool enabled) {
    if (!recording) return;
    if (made_at != nullptr) {
        hold(HELD_INTERRUPTS, RECORD_WRITE, enabled ? 1 : 0);
    } else {
        note_interrupts(enabled);
    }
}

// ---- the timing, for the companions (port_wiring.h) ---------------------------------------

void port_keep_timing() {
    keeping_timing = true;
}

void port_timing_restart() {
    timing_from = made;
    const std::uint32_t floor_ns = timing.floor_ns;
    timing = {};
    timing.floor_ns = floor_ns;
}

PortTiming port_timing() {
    return timing;
}
