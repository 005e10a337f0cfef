// Readings of a recorded access log (port_log.h): what a device on the port would see of it (the
// bit on the data line at every falling clock edge while enable is high), and where its accesses
// are. Independent of how the line driver is written.
#pragma once

#include <string>

#include "tests/support/port_log.h"

namespace log_reading {

constexpr std::uint8_t ENABLE = 0x01, CLOCK = 0x02, DATA = 0x10;

inline std::string sampled_bits(const port_log::Log& log, std::size_t from = 0,
                                std::size_t to = std::string::npos) {
    std::string bits;
    std::uint8_t last = 0;
    for (std::size_t i = from; i < log.size() && i < to; ++i) {
        if (log[i].kind != 'W') continue;
        std::uint8_t now = log[i].value;
        if ((last & CLOCK) && !(now & CLOCK) && (now & ENABLE)) bits += (now & DATA) ? '1' : '0';
        last = now;
    }
    return bits;
}

inline std::string without_blanks(std::string_view listed) {
    std::string text;
    for (char c : listed)
        if (c != ' ' && c != '\n') text += c;
    return text;
}

// Index of the n-th (from 0) access of a kind, or log.size() when there are fewer.
inline std::size_t nth(const port_log::Log& log, char kind, std::uint8_t value, std::size_t n) {
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind == kind && log[i].value == value && n-- == 0) return i;
    }
    return log.size();
}

}  // namespace log_reading
