// The lines of the records: the trace's, one per access with its time in nanoseconds from the
// run's first access ("W 13 @1200", "D @2400", "S 6f @3600"), and the waveform's changes at
// those times, in the form of lptprog-sim's own VCD (its signals, their identifiers and its
// head, with a time scale of 1 ns), so that one reader and one viewer take the records of both.
// A line is one copy of a word or two: each costs the access a few nanoseconds.
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/record/record.h"
#include "wire/wire.h"

namespace {

// ---- times as digits ----------------------------------------------------------------------

// A time as decimal digits, right-aligned to TIME_END, moved on from the time before: accesses
// are a microsecond or so apart, so a move touches a few digits where printing the number anew
// would divide for each of twenty. TIME_COPY bytes from the first digit are copied whole.
constexpr std::size_t TIME_END = 24;   // 20 digits hold any time
constexpr std::size_t TIME_COPY = 24;  // at least the 20 digits
struct TimeDigits {
    char text[TIME_END + TIME_COPY];
    std::size_t first;  // where the first digit is
    std::uint64_t value;
};

void start_at_zero(TimeDigits& t) {
    std::memset(t.text, '0', sizeof t.text);
    t.first = TIME_END - 1;
    t.value = 0;
}

void move_to(TimeDigits& t, std::uint64_t to) {
    std::uint64_t delta = to - t.value;
    t.value = to;
    unsigned carry = 0;
    for (std::size_t i = TIME_END; delta != 0 || carry != 0;) {
        --i;
        if (i < t.first) {
            t.text[i] = '0';
            t.first = i;
        }
        const unsigned digit =
            static_cast<unsigned>(t.text[i] - '0') + static_cast<unsigned>(delta % 10) + carry;
        delta /= 10;
        carry = digit >= 10 ? 1 : 0;
        t.text[i] = static_cast<char>('0' + digit - 10 * carry);
    }
}

std::size_t digits_of(const TimeDigits& t) {
    return TIME_END - t.first;
}

// ---- the trace ----------------------------------------------------------------------------

// The start of each access line up to its time, made once: "W xx @", "S xx @", "D @".
struct LineHead {
    char text[8];
};
constexpr std::size_t VALUE_HEAD = 6;
constexpr std::size_t DELAY_HEAD = 3;
constexpr std::array<LineHead, 256> heads_of(char kind) {
    constexpr char HEX[] = "0123456789abcdef";
    std::array<LineHead, 256> heads{};
    for (std::size_t v = 0; v < 256; ++v)
        heads[v] = {{kind, ' ', HEX[v >> 4], HEX[v & 15], ' ', '@'}};
    return heads;
}
constexpr std::array<LineHead, 256> WRITE_HEADS = heads_of('W');
constexpr std::array<LineHead, 256> STATUS_HEADS = heads_of('S');
constexpr LineHead DELAY = {{'D', ' ', '@'}};

TimeDigits trace_time;

// ---- the waveform -------------------------------------------------------------------------

// Bits of the lines' state: the data register's four lines where they are, then these.
constexpr std::uint8_t DATA_LINES = LINE_ENABLE | LINE_CLOCK | LINE_RESET | LINE_DATA;
constexpr std::uint8_t RETURN_BIT = 0x20;
constexpr std::uint8_t MASKED_BIT = 0x40;

// The signals and their identifier codes, as lptprog-sim's waveform has them.
struct Signal {
    std::uint8_t bit;
    char id;
    const char* name;
};
constexpr Signal SIGNALS[] = {
    {LINE_ENABLE, '!', "enable"},     {LINE_CLOCK, '"', "clock"},
    {LINE_RESET, '#', "reset"},       {LINE_DATA, '$', "data"},
    {RETURN_BIT, '%', "return_line"}, {MASKED_BIT, '&', "interrupts_masked"},
};
constexpr std::size_t SIGNAL_COUNT = sizeof SIGNALS / sizeof SIGNALS[0];

// Before the first access the lines are at rest and the return line is high, as a status read
// sees it with no device; from then on it is what the last status read saw.
constexpr std::uint8_t AT_START = RETURN_BIT;
std::uint8_t data_now = 0;
std::uint8_t return_now = RETURN_BIT;
std::uint8_t masked_now = 0;
std::uint8_t state_shown = AT_START;
TimeDigits vcd_time;  // the time of the last change written
volatile std::uint64_t last_access_at = 0;

void put(RecordFileId id, const char* text, std::size_t size) {
    std::memcpy(record_room(id, size), text, size);
    record_buffers[id].used += size;
}

void change(std::uint64_t at, std::uint8_t now) {
    move_to(vcd_time, at);
    char* p = record_room(VCD_FILE, 1 + TIME_COPY + 1 + 3 * SIGNAL_COUNT);
    p[0] = '#';
    std::memcpy(p + 1, vcd_time.text + vcd_time.first, TIME_COPY);
    char* end = p + 1 + digits_of(vcd_time);
    *end++ = '\n';
    const std::uint8_t moved = now ^ state_shown;
    for (const Signal& s : SIGNALS) {
        if (moved & s.bit) {
            end[0] = now & s.bit ? '1' : '0';
            end[1] = s.id;
            end[2] = '\n';
            end += 3;
        }
    }
    record_buffers[VCD_FILE].used += static_cast<std::size_t>(end - p);
    state_shown = now;
}

}  // namespace

void trace_begin(const char* driver, const char* port, std::uint32_t floor_ns) {
    start_at_zero(trace_time);
    char head[512];
    const int n =
        std::snprintf(head, sizeof head, "# lptprog trace; driver %s; port %s; floor_ns %u\n",
                      driver, port, static_cast<unsigned>(floor_ns));
    put(TRACE_FILE, head, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void trace_access(RecordKind kind, std::uint8_t value, std::uint64_t ns) {
    move_to(trace_time, ns);
    const LineHead& head = kind == RECORD_WRITE    ? WRITE_HEADS[value]
                           : kind == RECORD_STATUS ? STATUS_HEADS[value]
                                                   : DELAY;
    const std::size_t head_size = kind == RECORD_DELAY ? DELAY_HEAD : VALUE_HEAD;
    char* p = record_room(TRACE_FILE, sizeof head.text + TIME_COPY + 1);
    std::memcpy(p, head.text, sizeof head.text);
    std::memcpy(p + head_size, trace_time.text + trace_time.first, TIME_COPY);
    const std::size_t size = head_size + digits_of(trace_time);
    p[size] = '\n';
    record_buffers[TRACE_FILE].used += size + 1;
}

void trace_interrupts(bool enabled) {
    put(TRACE_FILE, enabled ? "I 1\n" : "I 0\n", 4);
}

void vcd_begin() {
    start_at_zero(vcd_time);
    char head[1024];
    std::size_t n = 0;
    auto add = [&](const char* text) {
        const std::size_t size = std::strlen(text);
        std::memcpy(head + n, text, size);
        n += size;
    };
    add("$version lptprog $end\n$timescale 1 ns $end\n$scope module adapter $end\n");
    for (const Signal& s : SIGNALS) {
        const char id[] = {s.id, '\0'};
        add("$var wire 1 ");
        add(id);
        add(" ");
        add(s.name);
        add(" $end\n");
    }
    add("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (const Signal& s : SIGNALS) {
        const char value[] = {AT_START & s.bit ? '1' : '0', s.id, '\n', '\0'};
        add(value);
    }
    add("$end\n");
    put(VCD_FILE, head, n);
}

void vcd_access(RecordKind kind, std::uint8_t value, std::uint64_t ns) {
    if (kind == RECORD_WRITE) data_now = value & DATA_LINES;
    if (kind == RECORD_STATUS) return_now = (value & STATUS_RETURN) != 0 ? RETURN_BIT : 0;
    last_access_at = ns;
    const std::uint8_t now = data_now | return_now | masked_now;
    if (now != state_shown) change(ns, now);
}

void vcd_interrupts(bool enabled) {
    masked_now = enabled ? 0 : MASKED_BIT;
}

void vcd_end() {
    const std::uint64_t at = last_access_at;
    if (at <= vcd_time.value) return;
    char line[2 + 20 + 1];
    char* p = line + sizeof line;
    *--p = '\n';
    std::uint64_t rest = at;
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    *--p = '#';
    put(VCD_FILE, p, static_cast<std::size_t>(line + sizeof line - p));
}
