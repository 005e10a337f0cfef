// The input of lptprog-image as lines: each line's bytes without its line end. A line ends at a
// line feed, at a carriage return and line feed, or at a carriage return alone (old Mac text, some
// editors), as the converters that take such files read them; the tool's own reading, where only
// the line feed ends a line, can be asked for. Lines are numbered from 1, as an editor shows
// them.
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

// Blank: nothing but spaces, tabs and carriage returns. Such a line holds no record, for the
// detection of a text form and for its readers alike.
inline bool is_blank(const Line& line) {
    for (std::size_t i = 0; i < line.length; ++i) {
        const std::uint8_t ch = line[i];
        if (ch != ' ' && ch != '\t' && ch != CARRIAGE_RETURN) return false;
    }
    return true;
}

class Lines {
  public:
    enum Ends { ANY_LINE_END, LINE_FEED_ONLY };
    explicit Lines(Bytes input, Ends ends = ANY_LINE_END) : input_(input), ends_(ends) {}

    // The next line, false at the end of the input. The last line needs no line end.
    bool next(Line* line) {
        if (at_ >= input_.size()) return false;
        const std::uint8_t* start = input_.data() + at_;
        const std::size_t left = input_.size() - at_;
        std::size_t length = 0;
        std::size_t end = 0;  // the bytes of the line end
        for (; length < left; ++length) {
            const std::uint8_t ch = start[length];
            if (ch == LINE_FEED) {
                end = 1;
                break;
            }
            if (ch == CARRIAGE_RETURN && length + 1 < left && start[length + 1] == LINE_FEED) {
                end = 2;
                break;
            }
            if (ch == CARRIAGE_RETURN && ends_ == ANY_LINE_END) {
                end = 1;
                break;
            }
        }
        *line = {start, length, ++number_, at_};
        at_ += length + end;
        return true;
    }

  private:
    Bytes input_;
    Ends ends_;
    std::size_t at_ = 0;
    unsigned number_ = 0;
};

// A UTF-8 byte order mark, which some editors put at the very start of a text file.
constexpr std::uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

inline bool begins_with_byte_order_mark(Bytes input) {
    return input.size() >= sizeof BYTE_ORDER_MARK &&
           std::memcmp(input.data(), BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0;
}

// The text of a firmware file as its readers take it: behind a byte order mark at the very start,
// up to the first Ctrl-Z, the end of a DOS text file (the tool keeps nothing behind it either).
inline Bytes text_body(Bytes input) {
    if (begins_with_byte_order_mark(input)) input = input.subspan(sizeof BYTE_ORDER_MARK);
    if (input.empty()) return input;
    const void* end = std::memchr(input.data(), CTRL_Z, input.size());
    if (end == nullptr) return input;
    return input.first(
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - input.data()));
}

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
