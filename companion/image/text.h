// The input of lptprog-image as lines: each line's bytes without its line feed, and without a
// carriage return before it, so that CR LF and LF read alike. Lines are numbered from 1, as an
// editor shows them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace image {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t CTRL_Z = 0x1A;  // the end of a DOS text file

struct Line {
    const std::uint8_t* text = nullptr;
    std::size_t length = 0;
    unsigned number = 0;
    std::size_t offset = 0;  // of its first byte in the input

    std::uint8_t operator[](std::size_t i) const { return text[i]; }
    bool begins_with(const char* prefix) const {
        const std::size_t n = std::strlen(prefix);
        return length >= n && std::memcmp(text, prefix, n) == 0;
    }
    bool is(const char* whole, std::size_t n) const {
        return length == n && std::memcmp(text, whole, n) == 0;
    }
};

class Lines {
  public:
    explicit Lines(Bytes input) : input_(input) {}

    // The next line, false at the end of the input. The last line needs no line feed.
    bool next(Line* line) {
        if (at_ >= input_.size()) return false;
        const std::uint8_t* start = input_.data() + at_;
        const std::size_t left = input_.size() - at_;
        const void* feed = std::memchr(start, LINE_FEED, left);
        std::size_t length =
            feed ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - start) : left;
        *line = {start, length, ++number_, at_};
        at_ += length + (feed ? 1 : 0);
        if (length > 0 && start[length - 1] == CARRIAGE_RETURN) --line->length;
        return true;
    }

  private:
    Bytes input_;
    std::size_t at_ = 0;
    unsigned number_ = 0;
};

// A message, formatted as printf does; long enough for any that lptprog-image gives.
[[gnu::format(printf, 1, 2)]] inline std::string format(const char* pattern, ...) {
    char text[256];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return text;
}

}  // namespace image
