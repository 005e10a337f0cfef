// The text of the trace and the waveform, made from the records that the run puts: on the
// writer's thread while the run goes on, or on the run's own once it has taken the writing
// over (a drain, the end from a signal), so with no allocation and no library call that a
// signal's handler may not make.
#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/writers.h"

namespace sim {

namespace {

// Identifier codes, in the order of the state bits 0, 1, 2, 4, 5, 6.
struct Signal {
    std::uint8_t bit;
    char id;
    const char* name;
};
constexpr Signal SIGNALS[] = {
    {LINE_ENABLE, '!', "enable"},
    {LINE_CLOCK, '"', "clock"},
    {LINE_RESET, '#', "reset"},
    {LINE_DATA, '$', "data"},
    {VcdWriter::RETURN_BIT, '%', "return_line"},
    {VcdWriter::MASKED_BIT, '&', "interrupts_masked"},
};

}  // namespace

bool VcdWriter::open(std::uint8_t initial, std::string* reason) {
    format_.start(initial);
    if (!out_.open(reason)) return false;
    LineBuffer head;
    head.add("$version lptprog-sim $end\n$timescale ").add(timescale_);
    head.add(" $end\n$scope module adapter $end\n");
    for (const Signal& s : SIGNALS)
        head.add("$var wire 1 ").add(&s.id, 1).add(" ").add(s.name).add(" $end\n");
    head.add("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (const Signal& s : SIGNALS) head.add(initial & s.bit ? "1" : "0").add(&s.id, 1).add("\n");
    head.add("$end\n");
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t part = std::min<std::size_t>(head.size() - at, 0xFF);
        char* p = out_.room(2 + part);
        p[0] = static_cast<char>(TEXT);
        p[1] = static_cast<char>(part);
        std::memcpy(p + 2, head.data() + at, part);
        out_.commit(2 + part);
        at += part;
    }
    last_ = initial;
    last_time_ = 0;
    return true;
}

namespace {

// A signal's line for each of its values, by its bit in the state, with a byte to spare so
// that a line is one copy of a word.
struct SignalLines {
    char line[2][4];
};
constexpr std::array<SignalLines, 8> signal_lines() {
    std::array<SignalLines, 8> lines{};
    for (const Signal& s : SIGNALS) {
        const int bit = std::countr_zero(s.bit);
        lines[bit] = {{{'0', s.id, '\n', 0}, {'1', s.id, '\n', 0}}};
    }
    return lines;
}
constexpr std::array<SignalLines, 8> SIGNAL_LINES = signal_lines();

constexpr std::uint64_t EIGHT_DIGITS = 100000000;
constexpr std::uint64_t BIAS = 0xF6;  // a digit's byte is this much more than the digit
constexpr std::uint64_t BYTES = 0x0101010101010101;

}  // namespace

void VcdWriter::Text::start(std::uint8_t initial) {
    state_ = initial;
    time_ = Time{};
    set_digits(time_);
}

// The eight digits of a time below 10^8 made anew.
void VcdWriter::Text::set_digits(Time& time) {
    std::uint64_t rest = time.now;
    time.digits = 0;
    for (int i = 0; i < 8; ++i) {
        time.digits |= (BIAS + rest % 10) << (8 * i);
        rest /= 10;
    }
}

// "#" and the time, then a line end. Steps are a few accesses apart: the digits move on by an
// addition, and go out as one word.
inline char* VcdWriter::Text::time_line(Time& time, char* out, std::uint64_t to) {
    const std::uint64_t later = to - time.now;
    time.now = to;
    while (to >= time.wider_at && time.width < 20) {
        ++time.width;
        time.wider_at = time.width < 20 ? time.wider_at * 10 : ~std::uint64_t{0};
    }
    out[0] = '#';
    if (to >= EIGHT_DIGITS) {
        char digits[20];
        std::uint64_t rest = to;
        for (std::size_t i = time.width; i-- > 0; rest /= 10)
            digits[i] = static_cast<char>('0' + rest % 10);
        std::memcpy(out + 1, digits, time.width);
        out[1 + time.width] = '\n';
        return out + 2 + time.width;
    }
    if (later < 10) {
        // The bytes that carried wrapped round to below the bias: they get it back.
        time.digits += later;
        time.digits += ((~time.digits >> 7) & BYTES) * BIAS;
    } else {
        set_digits(time);
    }
    const std::uint64_t text =
        __builtin_bswap64(time.digits - BYTES * (BIAS - '0')) >> (8 * (8 - time.width));
    std::memcpy(out + 1, &text, sizeof text);
    out[1 + time.width] = '\n';
    return out + 2 + time.width;
}

// The state and the time are kept apart from the text while it is made, so that the stores of
// the text cannot touch them.
const char* VcdWriter::Text::expand(const char* in, const char* end, char** out, char* out_end) {
    char* o = *out;
    Time time = time_;
    std::uint8_t state = state_;
    while (in < end && static_cast<std::size_t>(out_end - o) >= MOST) {
        const std::uint8_t what = static_cast<std::uint8_t>(in[0]);
        const std::uint8_t later = static_cast<std::uint8_t>(in[1]);
        if (what == TEXT) {
            std::memcpy(o, in + 2, later);
            o += later;
            in += 2 + later;
            continue;
        }
        std::uint64_t to = time.now + later;
        if (later == 0) std::memcpy(&to, in + 2, sizeof to);
        in += later == 0 ? 2 + sizeof to : 2;
        o = time_line(time, o, to);
        if (what == TIME_ONLY) continue;
        for (unsigned moved = what ^ state; moved != 0; moved &= moved - 1) {
            const int bit = std::countr_zero(moved);
            std::memcpy(o, SIGNAL_LINES[bit].line[(what >> bit) & 1], 4);
            o += 3;
        }
        state = what;
    }
    time_ = time;
    state_ = state;
    *out = o;
    return in;
}

void TraceWriter::repeats(std::uint64_t count) {
    for (; count > MOST_REPEATS; count -= MOST_REPEATS) record(REPEATS, MOST_REPEATS, 0);
    if (count > 0) record(REPEATS, count, 0);
}

namespace {

// Each kind's own line by the record's value, and how much of it counts, so that a record's line
// is one copy whatever its kind: no line for REGISTER and REPEATS.
constexpr std::array<TraceLine, 256> same_line(TraceLine line) {
    std::array<TraceLine, 256> lines{};
    lines.fill(line);
    return lines;
}
constexpr std::array<TraceLine, 256> interrupt_lines() {
    std::array<TraceLine, 256> lines = same_line({{'I', ' ', '0', '\n'}});
    lines[1] = {{'I', ' ', '1', '\n'}};
    return lines;
}
constexpr std::array<TraceLine, 256> DATA_READ_LINES = same_line({{'D', '\n'}});
constexpr std::array<TraceLine, 256> INTERRUPT_LINES = interrupt_lines();
struct KindLines {
    const std::array<TraceLine, 256>* lines;
    std::size_t size;
    bool sets_data;  // the value is what the data lines hold from now on
};
constexpr KindLines KIND_LINES[8] = {
    {&TRACE_WRITE_LINES, TRACE_LINE, true},    // DATA_WRITE
    {&DATA_READ_LINES, 2, false},              // DATA_READ
    {&TRACE_STATUS_LINES, TRACE_LINE, false},  // STATUS_READ
    {&INTERRUPT_LINES, 4, false},              // INTERRUPTS
    {&DATA_READ_LINES, 0, true},               // REGISTER
    {&DATA_READ_LINES, 0, false},              // REPEATS
    {&DATA_READ_LINES, 0, false},
    {&DATA_READ_LINES, 0, false},
};

}  // namespace

// The lines of each record: the repeated writes first, as runs made once, then its own.
const char* TraceWriter::Lines::expand(const char* in, const char* end, char** out, char* out_end) {
    char* o = *out;
    std::uint8_t data = data_;
    // The records that fit for certain, taken without a look at the room each.
    constexpr std::size_t LONGEST = MOST_REPEATS * TRACE_LINE + sizeof(TraceRun::text);
    static_assert(LONGEST <= MOST);
    const std::size_t room = static_cast<std::size_t>(out_end - o);
    const std::size_t fit = room >= MOST ? (room - MOST) / LONGEST + 1 : 0;
    const std::size_t records = std::min(static_cast<std::size_t>(end - in) / 2, fit);
    for (const char* last = in + 2 * records; in < last;) {
        const std::uint8_t code = static_cast<std::uint8_t>(in[0]);
        const std::uint8_t value = static_cast<std::uint8_t>(in[1]);
        in += 2;
        std::size_t repeated = code & MOST_REPEATS;
        if (data < TRACE_WRITE_RUNS.size()) [[likely]] {
            const TraceRun& run = TRACE_WRITE_RUNS[data];
            for (; repeated > TRACE_RUN; repeated -= TRACE_RUN, o += TRACE_RUN * TRACE_LINE)
                std::memcpy(o, run.text, sizeof run.text);
            std::memcpy(o, run.text, sizeof run.text);
            o += repeated * TRACE_LINE;
        } else {
            for (; repeated > 0; --repeated, o += TRACE_LINE)
                std::memcpy(o, TRACE_WRITE_LINES[data].text, sizeof(TraceLine::text));
        }
        const KindLines& kind = KIND_LINES[code >> KIND_SHIFT];
        std::memcpy(o, (*kind.lines)[value].text, sizeof(TraceLine::text));
        o += kind.size;
        data = kind.sets_data ? value : data;
    }
    data_ = data;
    *out = o;
    return in;
}

}  // namespace sim
