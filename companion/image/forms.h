// The forms in which lptprog-image takes the device's contents, told apart by their bytes, and
// put where they go on the device. A file is read whole first, up to the one limit that the
// tool has too.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/image/firmware.h"
#include "companion/image/text.h"
#include "hex/hex.h"
#include "wire/wire.h"

namespace image {

constexpr std::size_t DEVICE_SIZE = BLOCK_COUNT * BLOCK_SIZE;
constexpr std::uint8_t ERASED = 0xFF;  // every byte after the erase

// Far beyond any file of a 16 KiB device: the limit of lptprog's own HEX reading, for every form.
constexpr std::size_t INPUT_LIMIT = HEX_FILE_LIMIT;

struct Input {
    std::string name;
    std::vector<std::uint8_t> bytes;  // at most INPUT_LIMIT + 1, to see a file that is too long

    Bytes view() const { return {bytes.data(), bytes.size()}; }
    bool too_long() const { return bytes.size() > INPUT_LIMIT; }
};

// The file whole; an empty string, or what went wrong ("cannot open: ...").
std::string read_input(const char* name, Input* input);

enum class Form { dump, intel_hex, srecords, binary };

// From the contents: a dump by its first lines, Intel HEX by its leading ":", S-records by a
// leading "S" and a digit, and anything else a binary.
Form form_of(Bytes input);
// The names that --from takes: dump, ihex, srec, bin.
std::optional<Form> form_named(const char* name);

// The device's bytes, and the blocks that the input gives at least one byte of.
struct Device {
    std::array<std::uint8_t, DEVICE_SIZE> bytes;
    std::bitset<BLOCK_COUNT> touched;
};

// The input read in its form, with the byte at address base as the device's byte 0: the
// device's bytes, or the first fault. Data outside the device and two values for one byte are
// faults too.
std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base, Device* device);

}  // namespace image
