// The lines of the records: the trace's, one per access with its time in nanoseconds from the
// run's first access ("W 13 @1200", "D @2400", "S 6f @3600"), and the waveform's changes at
// those times, in the form of lptprog-sim's own VCD (its signals, their identifiers and its
// head, with a time scale of 1 ns), so that one reader and one viewer take the records of both.
// A line is a word copied and a number's digits: each costs the access a few nanoseconds.
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/record/record.h"
#include "wire/wire.h"

namespace {

// ---- times as digits ----------------------------------------------------------------------

// A time's decimal digits, written straight into the record, two at a time and from the last
// back, so that no digit written is read again at once. Times a millisecond apart share their
// digits above the last six, which are kept made: a line then costs the access a few
// nanoseconds.
constexpr std::size_t MOST_DIGITS = 20;
constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

std::size_t digits_in(std::uint64_t value) {
    std::size_t digits = 1;
    for (std::uint64_t bound = 10; digits < MOST_DIGITS && value >= bound; bound *= 10) ++digits;
    return digits;
}

// The digits of value, which has that many, ending just before end.
void put_digits(char* end, std::uint64_t value) {
    while (value >= 100) {
        const std::uint64_t pair = value % 100;
        value /= 100;
        end -= 2;
        std::memcpy(end, &DIGIT_PAIRS[2 * pair], 2);
    }
    if (value >= 10) {
        std::memcpy(end - 2, &DIGIT_PAIRS[2 * value], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

constexpr std::uint64_t LOW_PART = 1000000;
constexpr std::size_t LOW_DIGITS = 6;
constexpr std::size_t HIGH_COPY = 16;  // the most digits above the last six, copied whole
struct HighDigits {
    std::uint64_t high = 0;  // the time over LOW_PART whose digits these are; 0: none
    char text[HIGH_COPY] = {};
    std::size_t size = 0;
};

// The digits of ns at p; returns their end. Room for MOST_DIGITS is there.
char* put_time(char* p, std::uint64_t ns, HighDigits& kept) {
    const std::uint64_t high = ns / LOW_PART;
    std::uint64_t low = ns - high * LOW_PART;
    if (high == 0) {
        const std::size_t digits = digits_in(low);
        put_digits(p + digits, low);
        return p + digits;
    }
    if (high != kept.high) [[unlikely]] {
        kept.high = high;
        kept.size = digits_in(high);
        put_digits(kept.text + kept.size, high);
    }
    std::memcpy(p, kept.text, HIGH_COPY);
    p += kept.size;
    for (std::size_t at = LOW_DIGITS; at > 0; at -= 2) {
        std::memcpy(p + at - 2, &DIGIT_PAIRS[2 * (low % 100)], 2);
        low /= 100;
    }
    return p + LOW_DIGITS;
}

HighDigits trace_high, vcd_high;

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
std::uint64_t changed_at = 0;  // the time of the last change written
volatile std::uint64_t last_access_at = 0;

void put(RecordFileId id, const char* text, std::size_t size) {
    std::memcpy(record_room(id, size), text, size);
    record_buffers[id].used += size;
}

void change(std::uint64_t at, std::uint8_t now) {
    changed_at = at;
    char* p = record_room(VCD_FILE, 1 + MOST_DIGITS + 1 + 3 * SIGNAL_COUNT);
    p[0] = '#';
    char* end = put_time(p + 1, at, vcd_high);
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
    char head[512];
    const int n =
        std::snprintf(head, sizeof head, "# lptprog trace; driver %s; port %s; floor_ns %u\n",
                      driver, port, static_cast<unsigned>(floor_ns));
    put(TRACE_FILE, head, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void trace_access(RecordKind kind, std::uint8_t value, std::uint64_t ns) {
    const LineHead& head = kind == RECORD_WRITE    ? WRITE_HEADS[value]
                           : kind == RECORD_STATUS ? STATUS_HEADS[value]
                                                   : DELAY;
    const std::size_t head_size = kind == RECORD_DELAY ? DELAY_HEAD : VALUE_HEAD;
    char* p = record_room(TRACE_FILE, sizeof head.text + MOST_DIGITS + 1);
    std::memcpy(p, head.text, sizeof head.text);
    char* end = put_time(p + head_size, ns, trace_high);
    *end = '\n';
    record_buffers[TRACE_FILE].used += static_cast<std::size_t>(end + 1 - p);
}

void trace_interrupts(bool enabled) {
    put(TRACE_FILE, enabled ? "I 1\n" : "I 0\n", 4);
}

void vcd_begin() {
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
    if (at <= changed_at) return;
    char line[1 + MOST_DIGITS + 1];
    const std::size_t digits = digits_in(at);
    line[0] = '#';
    put_digits(line + 1 + digits, at);
    line[1 + digits] = '\n';
    put(VCD_FILE, line, digits + 2);
}
