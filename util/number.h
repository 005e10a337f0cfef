// The one reader of numbers in text, on std::from_chars: for the port's environment, the
// companions' options and the simulator's options. It reads no sign, no space and no "0x";
// each caller words its own message from what the reading found.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

enum class Reading : unsigned char {
    NUMBER,        // a number within its range
    NOT_A_NUMBER,  // no digit first, or something after the digits where nothing may follow
    TOO_SMALL,     // a number below the lowest
    TOO_LARGE,     // a number above the highest, however many digits it has
};

// The digits at the start of text, in base, as a number from lowest to highest; *value is set
// only when it is one. With rest, *rest becomes what follows the digits, whatever they read
// as; without it, nothing may follow them.
inline Reading read_number(std::string_view text, int base, std::uint64_t lowest,
                           std::uint64_t highest, std::uint64_t* value,
                           std::string_view* rest = nullptr) {
    const char* end = text.data() + text.size();
    std::uint64_t number = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, number, base);
    if (error == std::errc::invalid_argument) return Reading::NOT_A_NUMBER;
    if (rest != nullptr) {
        *rest = text.substr(static_cast<std::size_t>(stop - text.data()));
    } else if (stop != end) {
        return Reading::NOT_A_NUMBER;
    }
    if (error == std::errc::result_out_of_range || number > highest) return Reading::TOO_LARGE;
    if (number < lowest) return Reading::TOO_SMALL;
    *value = number;
    return Reading::NUMBER;
}
