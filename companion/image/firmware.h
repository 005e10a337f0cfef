// The firmware files that users have, read by the rules of their formats alone: Intel HEX of
// any record length, Motorola S-records and plain binaries. Each byte keeps the address that
// the file gives it; where that is on the device is the caller's business. This reader is
// lptprog-image's own and knows nothing of how lptprog reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/image/text.h"

namespace image {

// Where a fault stands when no place in the file fits it (an ELF section, named in its text).
constexpr std::size_t NO_OFFSET = static_cast<std::size_t>(-1);

// What is wrong, and where: a line of a text file, or an offset into a binary (line 0).
struct Fault {
    unsigned line = 0;
    std::size_t offset = 0;
    std::string text;
};

// Bytes that one record, or one section of an ELF file (named, line 0), gives to consecutive
// addresses: `size` bytes from `at` in the firmware's data.
struct Run {
    unsigned line;
    std::uint64_t address;
    std::size_t at;
    std::size_t size;
    std::string section = {};
};

struct Firmware {
    std::vector<Run> runs;      // in the order of the file
    std::vector<Fault> faults;  // every line that the format refuses, in the order of the file
    unsigned end_line = 0;      // the end (termination) record; 0 when there is none
    unsigned after_end = 0;     // the first line behind it that is not blank; 0 when none
    unsigned last_line = 0;     // the number of lines
    // The bytes of the runs: a text form's records decoded one after the other, or the ELF file
    // itself, whose sections are read where they lie, however many headers name the same bytes.
    std::vector<std::uint8_t> data;

    Bytes bytes(const Run& run) const { return Bytes(data).subspan(run.at, run.size); }
};

// Intel HEX: ":" count, address, type, data and checksum in hexadecimal; extended segment and
// linear addresses honoured, start records passed over, the end record ends the file.
Firmware read_intel_hex(Bytes input);

// Motorola S-records: S0 header, S1 to S3 data with 16-, 24- and 32-bit addresses, S5 and S6
// counts of the data records before them, S7 to S9 termination; S4 is reserved.
Firmware read_srecords(Bytes input);

// A binary: byte 0 is the device's byte 0, and there is room for 16,384 bytes.
Firmware read_binary(Bytes input, std::size_t room);

// An ELF file, 32 or 64 bits in either byte order: each allocated section with contents at its
// load address, or only the sections named, as long as they hold no more than `limit` bytes in
// all. Read through elfutils' libelf; where lptprog-image was built without it, the one fault
// says so.
Firmware read_elf(Bytes input, const std::vector<std::string>& sections, std::size_t limit);

}  // namespace image
