// Recorded port accesses for tests: building expected sequences and comparing them whole.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace port_log {

using Log = std::vector<sim::Access>;

inline sim::Access W(std::uint8_t value) {
    return {'W', value};
}
inline sim::Access D() {
    return {'D', 0};
}
inline sim::Access S(std::uint8_t value) {
    return {'S', value};
}

// Writes of each value in turn.
inline Log writes(std::initializer_list<std::uint8_t> values) {
    Log log;
    for (std::uint8_t v : values) log.push_back(W(v));
    return log;
}

inline Log repeat(const Log& part, std::size_t times) {
    Log log;
    log.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) log.insert(log.end(), part.begin(), part.end());
    return log;
}

inline Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The trace lines of a log, for failure messages that show where two logs part.
inline std::string describe(const Log& log, std::size_t from = 0, std::size_t count = 40) {
    std::ostringstream out;
    for (std::size_t i = from; i < log.size() && i < from + count; ++i) {
        out << (i + 1) << ": " << log[i].kind;
        if (log[i].kind != 'D') out << ' ' << std::hex << int(log[i].value) << std::dec;
        out << '\n';
    }
    return out.str();
}

// The first place where two logs differ, or the shorter length when one is a prefix.
inline std::size_t first_difference(const Log& a, const Log& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

}  // namespace port_log

// Compares two whole logs; on a difference shows both from a little before where they part.
#define EXPECT_SAME_ACCESSES(actual, expected)                                                 \
    do {                                                                                       \
        const ::port_log::Log& a_ = (actual);                                                  \
        const ::port_log::Log& e_ = (expected);                                                \
        std::size_t at_ = ::port_log::first_difference(a_, e_);                                \
        std::size_t from_ = at_ > 5 ? at_ - 5 : 0;                                             \
        EXPECT_TRUE(a_ == e_) << "lengths " << a_.size() << " and " << e_.size()               \
                              << ", first difference at access " << (at_ + 1) << "\nactual:\n" \
                              << ::port_log::describe(a_, from_, 12) << "expected:\n"          \
                              << ::port_log::describe(e_, from_, 12);                          \
    } while (0)
