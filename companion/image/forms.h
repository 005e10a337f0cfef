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

enum class Form { dump, intel_hex, srecords, elf, binary };

// Text: no byte below 0x20 but tab, line feed, form feed, carriage return and the Ctrl-Z that ends
// a DOS text file (nothing behind it counts), and valid UTF-8 throughout.
bool is_text(Bytes input);

// Whether the input holds what lptprog prints of its own: the prompt or a failure message in
// either encoding, or a line of the platform's ("lptprog: ..."). Such an input is a dump, or what
// a failed read left where the dump should be.
bool holds_tool_output(Bytes input);

// The form of the contents: ELF by its magic bytes; a dump by its first lines or by the tool's
// own output anywhere in it; a binary when it is not text; Intel HEX and S-records by the first
// line that is not blank, behind a byte order mark. The fault when it is none of them, or empty.
std::optional<Fault> form_of(Bytes input, Form* form);
// The names that --from takes: dump, ihex, srec, elf, bin.
std::optional<Form> form_named(const char* name);
// The name that --from takes for the form.
const char* form_option(Form form);
// The form as a summary names it: "Intel HEX", "a dump of lptprog -r", ...
const char* form_title(Form form);

// The device's bytes, and the blocks that the input gives at least one byte of.
struct Device {
    std::array<std::uint8_t, DEVICE_SIZE> bytes;
    std::bitset<BLOCK_COUNT> touched;
};

// The input read in its form, with the byte at address base as the device's byte 0 (a binary's
// byte 0 always is), and of an ELF file only the sections named when any are: the device's bytes,
// or the first fault. Data outside the device and two values for one byte are faults too.
std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base,
                                  const std::vector<std::string>& sections, Device* device);
std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base, Device* device);

// A firmware file (no dump) read by the rules of its form.
Firmware read_firmware(Bytes input, Form form, const std::vector<std::string>& sections);
// Its bytes on the device from `base` on; the first fault when they cannot all be placed there.
std::optional<Fault> place(const Firmware& firmware, std::uint64_t base, Device* device);

}  // namespace image
