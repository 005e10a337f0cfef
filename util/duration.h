// A time in nanoseconds as the judge and the wiring check show it.
#pragma once

#include <cstdint>
#include <cstdio>

// "850 ns", "12.4 us", "3.210 ms", "18.402 s".
inline const char* duration_text(std::uint64_t ns, char (&text)[32]) {
    if (ns < 1000) {
        std::snprintf(text, sizeof text, "%llu ns", static_cast<unsigned long long>(ns));
    } else if (ns < 1000000) {
        std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
    } else if (ns < 1000000000) {
        std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
    }
    return text;
}
