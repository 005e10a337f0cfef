// What lptprog-image hex is asked to do with a file, and, where the file does not fit the device
// so, the options with which it does: the next step that hex gives with its refusal and check
// with its summary, as a command that can be pasted as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/image/forms.h"

namespace image {

// How a file is read and placed: its form, the address of the device's byte 0 in it, and the
// ELF sections to take (none: every one that is loaded).
struct Placing {
    Form form = Form::intel_hex;
    bool form_given = false;  // by --from, which a command must name too
    std::uint64_t base = 0;
    bool base_given = false;
    std::vector<std::string> sections;
};

// The placing with which lptprog-image hex takes the file: the one asked when the file fits so;
// else, where no base was asked, the one from the start of the block of the lowest address,
// when all the data fit the device's 16 KiB from there; else, for an ELF file whose sections
// were not named, the sections that lie inside the device (at the base asked, or at that
// one). None when nothing fits.
std::optional<Placing> fitting(Bytes input, const Placing& asked);

// A file's name as a word of a shell command that can be pasted: quoted where the shell would
// read it, behind "./" where it would be taken for an option.
std::string shell_word(const std::string& name);

// The options that a subcommand needs for the placing (--from, --section, --base), each behind a
// blank.
std::string placing_options(const Placing& placing);

// The hex command for the file with that placing: its name, the options that hex needs for it,
// the further options given (" --skip-erased"), and -o with the output's name when there is one.
std::string hex_command(const std::string& name, const Placing& placing, const std::string& further,
                        const char* out);

// What the placing changes from the one asked, for a refusal of hex: "it fits the device from
// 0x8000000", "without .eeprom and .fuse it fits".
std::string what_fits(Bytes input, const Placing& asked, const Placing& placing);

}  // namespace image
