#include "companion/image/firmware.h"

#include <cstdio>

#include "hex/record.h"

namespace image {

namespace {

using hex_record::digit_value;
using hex_record::is_digit;

// A character for a message: itself when it prints, else its value.
std::string shown(std::uint8_t ch) {
    return ch >= 0x20 && ch < 0x7F ? format("\"%c\"", ch) : format("byte 0x%02X", ch);
}

// The first column from `from` on that is no hexadecimal digit, or 0 when all of them are.
std::size_t first_non_digit(const Line& line, std::size_t from) {
    for (std::size_t i = from; i < line.length; ++i) {
        if (!is_digit(line[i])) return i;
    }
    return 0;
}

std::uint8_t byte_at(const Line& line, std::size_t at) {
    return static_cast<std::uint8_t>(digit_value(line[at]) * 16 + digit_value(line[at + 1]));
}

std::uint32_t value_at(const Line& line, std::size_t at, unsigned bytes) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) value = value << 8 | byte_at(line, at + 2 * i);
    return value;
}

// A record's data bytes, from column `at` on, behind those of the records before; where they
// begin in the firmware's data.
std::size_t decode(Firmware* f, const Line& line, std::size_t at, unsigned count) {
    const std::size_t begin = f->data.size();
    for (unsigned i = 0; i < count; ++i) f->data.push_back(byte_at(line, at + 2 * i));
    return begin;
}

void fault(Firmware* f, const Line& line, std::string text) {
    f->faults.push_back({line.number, line.offset, std::move(text)});
}

// Both formats: a line of the record mark and hexadecimal digits whose count field (at
// count_at) gives the length of the rest. False, with the fault noted, when it is not one.
bool is_record_line(Firmware* f, const Line& line, std::size_t digits_from, std::size_t count_at,
                    std::size_t fixed, const char* format_name) {
    if (line.length < fixed) {
        fault(f, line,
              format("%zu characters, too short for %s record, which has at least %zu", line.length,
                     format_name, fixed));
        return false;
    }
    if (std::size_t at = first_non_digit(line, digits_from)) {
        fault(f, line,
              format("column %zu: %s is not a hexadecimal digit", at + 1, shown(line[at]).c_str()));
        return false;
    }
    const unsigned count = byte_at(line, count_at);
    const std::size_t expected = fixed + 2 * count;
    if (line.length != expected) {
        fault(f, line,
              format("%zu characters, where a record with a count of %u has %zu", line.length,
                     count, expected));
        return false;
    }
    return true;
}

void note_after_end(Firmware* f, const Line& line) {
    if (f->after_end == 0 && !is_blank(line)) f->after_end = line.number;
}

// The next line that may hold a record. Lines behind the end record are only noted, blank ones
// passed over.
bool next_record_line(Lines* lines, Line* line, Firmware* f) {
    while (lines->next(line)) {
        f->last_line = line->number;
        if (f->end_line != 0) {
            note_after_end(f, *line);
            continue;
        }
        if (!is_blank(*line)) return true;
    }
    return false;
}

}  // namespace

// ---- Intel HEX ----------------------------------------------------------------------------

Firmware read_intel_hex(Bytes input) {
    using namespace hex_record;
    constexpr std::size_t FIXED = DATA_AT + 2;  // the mark, the fields and the checksum

    Firmware f;
    // A segment base wraps each address within its 64 KiB; a linear one adds to it.
    std::uint64_t base = 0;
    bool segmented = false;
    Lines lines(text_body(input));
    Line line;
    while (next_record_line(&lines, &line, &f)) {
        if (line[MARK_AT] != MARK) {
            fault(&f, line, "the line does not begin with the record mark \":\"");
            continue;
        }
        if (!is_record_line(&f, line, COUNT_AT, COUNT_AT, FIXED, "an Intel HEX")) continue;

        const unsigned count = byte_at(line, COUNT_AT);
        const std::uint16_t offset = static_cast<std::uint16_t>(value_at(line, ADDRESS_AT, 2));
        const std::uint8_t type = byte_at(line, TYPE_AT);
        unsigned sum = 0;
        for (std::size_t at = COUNT_AT; at < line.length; at += 2) sum += byte_at(line, at);
        // Taken as written all the same, so that one bad checksum does not hide what follows.
        if (sum % 256 != 0) {
            const unsigned written = byte_at(line, line.length - 2);
            fault(&f, line,
                  format("checksum %02X, where the record's bytes give %02X", written,
                         (written - sum) & 0xFF));
        }
        auto wrong_count = [&](const char* what, unsigned wanted) {
            if (count == wanted) return false;
            fault(&f, line,
                  format("%s (type %02X) of %u bytes; it has %u", what, type, count, wanted));
            return true;
        };

        switch (type) {
            case DATA: {
                const std::size_t at = decode(&f, line, DATA_AT, count);
                const unsigned wrap = 0x10000 - offset;
                if (segmented && count > wrap) {
                    f.runs.push_back({line.number, base + offset, at, wrap});
                    f.runs.push_back({line.number, base, at + wrap, count - wrap});
                } else {
                    f.runs.push_back({line.number, base + offset, at, count});
                }
                break;
            }
            case END:
                if (wrong_count("an end record", 0)) break;
                f.end_line = line.number;
                break;
            case SEGMENT_BASE:
            case LINEAR_BASE:
                if (wrong_count("an extended address record", BASE_COUNT)) break;
                segmented = type == SEGMENT_BASE;
                base = std::uint64_t{value_at(line, DATA_AT, BASE_COUNT)} << (segmented ? 4 : 16);
                break;
            case SEGMENT_START:
            case LINEAR_START:
                wrong_count("a start address record", 4);
                break;
            default:
                fault(&f, line, format("record type %02X, which Intel HEX does not have", type));
        }
    }
    return f;
}

// ---- Motorola S-records -------------------------------------------------------------------

Firmware read_srecords(Bytes input) {
    constexpr std::size_t TYPE_AT = 1;
    constexpr std::size_t COUNT_AT = 2;
    constexpr std::size_t ADDRESS_AT = 4;
    constexpr std::size_t FIXED = ADDRESS_AT;  // "S", the type and the count
    // The bytes of the address field for each type; S4 is reserved.
    constexpr unsigned ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

    Firmware f;
    std::uint32_t data_records = 0;
    Lines lines(text_body(input));
    Line line;
    while (next_record_line(&lines, &line, &f)) {
        if (line[0] != 'S') {
            fault(&f, line, "the line does not begin with \"S\"");
            continue;
        }
        if (line.length < FIXED) {
            fault(&f, line, format("%zu characters, too short for an S-record", line.length));
            continue;
        }
        const std::uint8_t type_char = line[TYPE_AT];
        if (type_char < '0' || type_char > '9') {
            fault(&f, line,
                  format("column 2: %s is not a record type 0 to 9", shown(type_char).c_str()));
            continue;
        }
        const unsigned type = type_char - '0';
        if (!is_record_line(&f, line, COUNT_AT, COUNT_AT, FIXED, "an S-record")) continue;
        if (type == 4) {
            fault(&f, line, "record type S4, which is reserved");
            continue;
        }
        // The count covers the address, the data and the checksum.
        const unsigned count = byte_at(line, COUNT_AT);
        const unsigned address_bytes = ADDRESS_BYTES[type];
        if (count < address_bytes + 1) {
            fault(&f, line,
                  format("a count of %u; an S%u record has at least %u bytes", count, type,
                         address_bytes + 1));
            continue;
        }
        unsigned sum = 0;
        for (std::size_t at = COUNT_AT; at + 2 < line.length; at += 2) sum += byte_at(line, at);
        const unsigned written = byte_at(line, line.length - 2);
        const unsigned wanted = ~sum & 0xFF;
        if (written != wanted) {
            fault(&f, line,
                  format("checksum %02X, where the record's bytes give %02X", written, wanted));
        }
        const std::uint32_t address = value_at(line, ADDRESS_AT, address_bytes);
        const unsigned data_count = count - address_bytes - 1;
        const std::size_t data_at = ADDRESS_AT + 2 * address_bytes;
        auto carries_data = [&] {
            if (data_count == 0) return false;
            fault(&f, line,
                  format("an S%u record with %u data bytes; it has none", type, data_count));
            return true;
        };

        switch (type) {
            case 0:  // the header: a name for people, nothing for the device
                break;
            case 1:
            case 2:
            case 3: {
                const std::size_t at = decode(&f, line, data_at, data_count);
                f.runs.push_back({line.number, address, at, data_count});
                ++data_records;
                break;
            }
            case 5:
            case 6:
                if (carries_data()) break;
                if (address != data_records) {
                    fault(&f, line,
                          format("the count record gives %u data records; the file has %u "
                                 "before it",
                                 address, data_records));
                }
                break;
            default:  // 7, 8, 9: the start address, and the end
                if (carries_data()) break;
                f.end_line = line.number;
        }
    }
    return f;
}

// ---- a binary -----------------------------------------------------------------------------

Firmware read_binary(Bytes input, std::size_t room) {
    Firmware f;
    if (input.size() > room) {
        f.faults.push_back(
            {0, room, format("a binary of %zu bytes; the device holds %zu", input.size(), room)});
        return f;
    }
    f.data.assign(input.begin(), input.end());
    if (!input.empty()) f.runs.push_back({0, 0, 0, input.size()});
    return f;
}

}  // namespace image
