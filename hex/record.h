// The layout of an Intel HEX record line, as the tool reads it: the fields at fixed character
// positions, the record types, and the digit test. The tool's reader and the companions that
// write or diagnose HEX files share this one copy.
#pragma once

#include <cstdint>

namespace hex_record {

// Character positions of the fields; the record mark sits at 0 and the checksum behind the data.
constexpr unsigned MARK_AT = 0;
constexpr unsigned COUNT_AT = 1;
constexpr unsigned ADDRESS_AT = 3;
constexpr unsigned TYPE_AT = 7;
constexpr unsigned DATA_AT = 9;
constexpr unsigned HEADER_DIGITS = DATA_AT - COUNT_AT;  // count, address and type
constexpr char MARK = ':';

constexpr std::uint8_t DATA = 0x00;
constexpr std::uint8_t END = 0x01;
constexpr std::uint8_t SEGMENT_BASE = 0x02;
constexpr std::uint8_t SEGMENT_START = 0x03;
constexpr std::uint8_t LINEAR_BASE = 0x04;
constexpr std::uint8_t LINEAR_START = 0x05;
constexpr std::uint8_t BASE_COUNT = 2;  // an address record carries one 16-bit base
constexpr unsigned BASE_DIGITS = 2 * BASE_COUNT;

constexpr std::uint8_t NOT_A_DIGIT = 0xFF;

// 0 to 15 for "0"-"9", "A"-"F" and "a"-"f"; NOT_A_DIGIT for every other character.
constexpr std::uint8_t digit_value(std::uint8_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<std::uint8_t>(ch - '0');
    if (ch >= 'A' && ch <= 'F') return static_cast<std::uint8_t>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return static_cast<std::uint8_t>(ch - 'a' + 10);
    return NOT_A_DIGIT;
}

constexpr bool is_digit(std::uint8_t ch) {
    return digit_value(ch) != NOT_A_DIGIT;
}

}  // namespace hex_record
