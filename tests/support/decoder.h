// A trace of port accesses (lptprog-sim --trace, or a recorded log) turned back into the steps
// of the line driver as the device's documentation gives their accesses: a table sent whole
// (named, with its fields), runs of loose 0 and 1 bits, a byte clocked in, a ready wait with
// its polls, a delay with its reads, the reset pulse, the interrupt mask, and the writes that
// put the lines to rest or to use. Accesses that fit none of these stay as they are ("W 07"),
// so that a step out of place shows where it is. Each step keeps the numbers of its accesses,
// counted from 1 as the simulator counts them, so that tests can find places in a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tables.h"

namespace decoded {

// One line of a trace: 'W' data write, 'D' data read, 'S' status read (with the value), 'I'
// interrupts disabled (0) or enabled (1), which is no access.
struct Token {
    char kind;
    std::uint8_t value;
};

inline std::vector<Token> tokens(std::string_view trace) {
    auto hex = [](char c) -> std::uint8_t {
        return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::vector<Token> out;
    for (std::size_t at = 0; at < trace.size();) {
        std::size_t end = trace.find('\n', at);
        if (end == std::string_view::npos) end = trace.size();
        const std::string_view line = trace.substr(at, end - at);
        std::uint8_t value = 0;
        if (line.size() >= 3)
            value = line.size() == 3 ? hex(line[2]) : hex(line[2]) << 4 | hex(line[3]);
        if (!line.empty()) out.push_back({line[0], value});
        at = end + 1;
    }
    return out;
}

// The same from a recorded log of anything with kind and value members (sim::Access).
template <class Log>
std::vector<Token> tokens_of(const Log& log) {
    std::vector<Token> out;
    out.reserve(log.size());
    for (const auto& a : log) out.push_back({a.kind, a.value});
    return out;
}

// The byte offset at which each access's line begins in a trace: starts[n] for access n (from
// 1), starts[0] = 0, and one more entry where the next access would begin. A trace cut before
// access n is its first starts[n] bytes, the interrupt lines in front of that access included.
inline std::vector<std::size_t> access_starts(std::string_view trace) {
    std::vector<std::size_t> starts = {0};
    for (std::size_t at = 0; at < trace.size();) {
        std::size_t end = trace.find('\n', at);
        if (end == std::string_view::npos) end = trace.size() - 1;
        if (trace[at] != 'I') starts.push_back(at);
        at = end + 1;
    }
    starts.push_back(trace.size());
    return starts;
}

struct Step {
    std::string text;
    std::uint64_t first = 0;  // its first and last access; an 'I' step has the number of the
    std::uint64_t last = 0;   // access before it
    std::uint64_t fall = 0;   // the access whose falling clock edge ended it; 0 without a bit
};

namespace detail {

inline std::string hex2(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A table's bits against its listing; the positions from..from+width of each field free.
struct Field {
    std::size_t from, width;
};
inline bool fits(const std::string& bits, std::string_view listed,
                 std::initializer_list<Field> fields, std::string* values) {
    const std::string expected = tables::text(listed);
    if (bits.size() != expected.size()) return false;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        bool free = false;
        for (const Field& f : fields) free = free || (i >= f.from && i < f.from + f.width);
        if (!free && bits[i] != expected[i]) return false;
    }
    for (const Field& f : fields) {
        unsigned value = 0;
        for (std::size_t i = f.from; i < f.from + f.width; ++i)
            value = value << 1 | (bits[i] == '1');
        *values += " " + hex2(value);
    }
    return true;
}

// What a table sent whole is called: its name, and for the three frame tables the values of
// their fields. The two 1-bit tails cannot be told apart.
inline std::string table_name(const std::string& bits) {
    struct Fixed {
        const char* name;
        std::string_view listed;
    };
    static const Fixed FIXED[] = {
        {"INIT_SEQ_1", tables::INIT_SEQ_1},         {"INIT_SEQ_2", tables::INIT_SEQ_2},
        {"INIT_SEQ_3", tables::INIT_SEQ_3},         {"SETUP_SEQ", tables::SETUP_SEQ},
        {"ID_CMD_HIGH", tables::ID_CMD_HIGH},       {"ID_CMD_LOW", tables::ID_CMD_LOW},
        {"ERASE_SEQ", tables::ERASE_SEQ},           {"PROGRAM_SEQ", tables::PROGRAM_SEQ},
        {"READ_SETUP_SEQ", tables::READ_SETUP_SEQ}, {"TAIL", tables::READ_TAIL},
    };
    for (const Fixed& t : FIXED) {
        if (bits == tables::text(t.listed)) return t.name;
    }
    std::string values;
    if (fits(bits, tables::ADDRESS_FRAME, {{11, 8}}, &values)) return "ADDRESS_FRAME" + values;
    values.clear();
    if (fits(bits, tables::LOAD_FRAME, {{5, 6}, {11, 8}}, &values)) return "LOAD_FRAME" + values;
    values.clear();
    if (fits(bits, tables::READ_FRAME, {{5, 6}}, &values)) return "READ_FRAME" + values;
    return "bits " + bits;
}

}  // namespace detail

// The steps of a whole run.
inline std::vector<Step> steps(const std::vector<Token>& t) {
    std::vector<Step> out;
    std::vector<std::uint64_t> number(t.size() + 1);  // the access number of each token
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != 'I') ++count;
        number[i] = count;
    }
    number[t.size()] = count;

    auto is_w = [&](std::size_t i, std::uint8_t v) {
        return i < t.size() && t[i].kind == 'W' && t[i].value == v;
    };
    auto writes = [&](std::size_t i, std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t v : values) {
            if (!is_w(i++, v)) return false;
        }
        return true;
    };
    auto add = [&](std::string text, std::size_t from, std::size_t to, std::uint64_t fall = 0) {
        out.push_back({std::move(text), number[from], number[to - 1], fall});
    };

    // Loose bits outside a table, as runs of one level; the bits of the table being sent.
    std::string run;
    std::size_t run_from = 0;
    std::uint64_t run_fall = 0;
    auto end_run = [&](std::size_t at) {
        if (run.empty()) return;
        add((run[0] == '0' ? "zeros " : "ones ") + std::to_string(run.size()), run_from, at,
            run_fall);
        run.clear();
    };
    bool in_table = false;
    std::string table;
    std::size_t table_from = 0;
    std::uint64_t table_fall = 0;

    std::size_t i = 0;
    while (i < t.size()) {
        // A bit: the clock rises with the level, falls, and the line returns to idle.
        const bool zero = writes(i, {0x03, 0x03, 0x01, 0x01, 0x11, 0x11});
        const bool one = writes(i, {0x13, 0x13, 0x11, 0x11, 0x11, 0x11});
        if (zero || one) {
            const char bit = one ? '1' : '0';
            if (in_table) {
                table += bit;
                table_fall = number[i + 2];
            } else {
                if (!run.empty() && run[0] != bit) end_run(i);
                if (run.empty()) run_from = i;
                run += bit;
                run_fall = number[i + 2];
            }
            i += 6;
            continue;
        }
        // The idle writes that open and close a table.
        if (writes(i, {0x11, 0x11})) {
            if (!in_table) {
                end_run(i);
                in_table = true;
                table.clear();
                table_from = i;
                table_fall = 0;
            } else {
                in_table = false;
                add(detail::table_name(table), table_from, i + 2, table_fall);
            }
            i += 2;
            continue;
        }
        end_run(i);
        // Clock pulses with the data line high, each followed by a status read: the polls of
        // a ready wait, or, when one more pulse closes them, the bits of a byte clocked in. A
        // pulse with the two idle writes behind it is a 1 bit, not that closing pulse.
        const auto pulse = [&](std::size_t at) { return writes(at, {0x13, 0x13, 0x11, 0x11}); };
        const auto pulse_and_read = [&](std::size_t at) {
            return pulse(at) && at + 4 < t.size() && t[at + 4].kind == 'S';
        };
        if (pulse(i)) {
            const std::size_t from = i;
            unsigned value = 0, polls = 0;
            bool ready = false;
            while (pulse_and_read(i)) {
                ready = (t[i + 4].value & 0x10) == 0;
                value = (value << 1 | !ready) & 0xFF;
                ++polls;
                i += 5;
            }
            if (pulse(i) && !writes(i, {0x13, 0x13, 0x11, 0x11, 0x11, 0x11})) {
                i += 4;
                add(polls == 8
                        ? "receive " + detail::hex2(value)
                        : "receive " + std::to_string(polls) + " bits " + detail::hex2(value),
                    from, i);
            } else {
                add("wait " + std::to_string(polls) + (ready ? " ready" : " busy"), from, i);
            }
            continue;
        }
        const Token& k = t[i];
        if (k.kind == 'D') {
            const std::size_t from = i;
            while (i < t.size() && t[i].kind == 'D') ++i;
            add("delay " + std::to_string(i - from), from, i);
            continue;
        }
        if (k.kind == 'I') {
            add(k.value ? "I 1" : "I 0", i, i + 1);
            ++i;
            continue;
        }
        if (is_w(i, 0x00)) {
            add("rest", i, i + 1);
        } else if (is_w(i, 0x05)) {
            add("reset on", i, i + 1);
        } else if (is_w(i, 0x01)) {
            // After the reset pulse's delay it ends the pulse; anywhere else it opens the lines.
            const bool after_reset =
                !out.empty() && (out.back().text == "reset on" ||
                                 (out.back().text.rfind("delay ", 0) == 0 && out.size() >= 2 &&
                                  out[out.size() - 2].text == "reset on"));
            add(after_reset ? "reset off" : "enable", i, i + 1);
        } else {
            add(std::string(1, k.kind) + (k.kind == 'D' ? "" : " " + detail::hex2(k.value)), i,
                i + 1);
        }
        ++i;
    }
    end_run(t.size());
    if (in_table) add("unfinished " + detail::table_name(table), table_from, t.size(), table_fall);
    return out;
}

inline std::vector<Step> steps(std::string_view trace) {
    return steps(tokens(trace));
}

// The texts alone, to compare a whole run with a list of expected steps.
inline std::vector<std::string> texts(const std::vector<Step>& steps) {
    std::vector<std::string> out;
    out.reserve(steps.size());
    for (const Step& s : steps) out.push_back(s.text);
    return out;
}

// Adjacent runs of one level, and adjacent delays, read back as one: on the wire nothing parts
// two send_zeros, so an expected list is written step by step and then merged.
inline std::vector<std::string> merged(const std::vector<std::string>& steps) {
    auto count_of = [](const std::string& s, std::string_view kind) -> long {
        return s.rfind(kind, 0) == 0 ? std::stol(s.substr(kind.size())) : -1;
    };
    std::vector<std::string> out;
    for (const std::string& s : steps) {
        bool joined = false;
        for (std::string_view kind : {"zeros ", "ones ", "delay "}) {
            const long n = count_of(s, kind);
            if (n < 0 || out.empty() || count_of(out.back(), kind) < 0) continue;
            out.back() = std::string(kind) + std::to_string(count_of(out.back(), kind) + n);
            joined = true;
        }
        if (!joined) out.push_back(s);
    }
    return out;
}

}  // namespace decoded
