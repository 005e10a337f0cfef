// The protocol checker: watches the same accesses as the device model and collects every
// breach of the adapter's line rules and of the device's protocol, with its access number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/lines.h"

namespace sim {

// The only values the tool may write: rest, enable, and the clock and data steps of a bit.
constexpr bool allowed_write(std::uint8_t value) {
    constexpr std::uint32_t ALLOWED =
        1u << 0x00 | 1u << 0x01 | 1u << 0x03 | 1u << 0x05 | 1u << 0x11 | 1u << 0x13;
    return value < 32 && ((ALLOWED >> value) & 1) != 0;
}

class ProtocolChecker {
  public:
    enum Rule : std::uint8_t {
        BAD_VALUE,      // a written value outside the six
        DATA_MOVED,     // the data line changed between two writes with the clock high
        DATA_FALLING,   // the data line changed with the falling clock: the hold time broken
        NO_KEY,         // erase or program started without the unlock key
        UNKNOWN_READ,   // a read frame for a register the device does not have
        BAD_HANDSHAKE,  // operation 11 not followed by 111110
    };
    struct Violation {
        std::uint64_t access;
        Rule rule;
        // What was seen: the value written (BAD_VALUE, and with the write before it DATA_MOVED
        // and DATA_FALLING), the command started with the two key registers as they stood
        // (NO_KEY), the register read (UNKNOWN_READ), the six bits after 11 (BAD_HANDSHAKE).
        std::uint8_t seen = 0;
        std::uint8_t before = 0;
        std::uint8_t key_1 = 0, key_2 = 0;
    };
    // Violations beyond this many are counted, not kept.
    static constexpr std::size_t KEPT = 1000;

    // A data write that the fast path did not swallow: every change, every repeat of a value
    // that is not allowed.
    // The one test inline is whether anything is wrong at all: a value outside the six, or the
    // data line moving while the clock was high (it stays high, or it falls).
    void check_write(std::uint64_t access, std::uint8_t previous, std::uint8_t value) {
        if (!allowed_write(value) || ((previous & LINE_CLOCK) && ((previous ^ value) & LINE_DATA)))
            [[unlikely]]
            report_write(access, previous, value);
    }

    // A frame that the device model decoded at this access.
    void check_event(std::uint64_t access, const Event& event);

    std::uint64_t count() const { return total_; }
    const Violation* begin() const { return kept_.data(); }
    const Violation* end() const { return kept_.data() + (total_ < KEPT ? total_ : KEPT); }

    // "lptprog-sim: access N: expected ..., saw ..." with its line end.
    static void format(const Violation& v, LineBuffer* line);
    // Every kept violation's line, and one for those not kept (tests and the normal end).
    std::vector<std::string> lines() const;
    // The same written to a descriptor with write() only (the signal path).
    void write_lines(int fd) const;

  private:
    void report_write(std::uint64_t access, std::uint8_t previous, std::uint8_t value);
    void report(const Violation& v) {
        if (total_ < KEPT) kept_[total_] = v;
        ++total_;
    }
    std::array<Violation, KEPT> kept_;
    std::uint64_t total_ = 0;
};

}  // namespace sim
