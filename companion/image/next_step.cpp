#include "companion/image/next_step.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace image {

namespace {

// A word of a shell command as it can be pasted: itself when it holds nothing the shell reads,
// else in single quotes.
std::string quoted(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) ||
               (ch != 0 && std::strchr("._/+-,=:@%", ch) != nullptr);
    });
    if (plain) return word;
    std::string text = "'";
    for (char ch : word) text += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return text + "'";
}

bool fits(Bytes input, const Placing& placing) {
    Device device;
    return !import_input(input, placing.form, placing.base, placing.sections, &device);
}

// Whether `size` bytes from `address` on all lie in the device's window from `base`.
bool inside(std::uint64_t address, std::uint64_t size, std::uint64_t base) {
    return address >= base && address - base < DEVICE_SIZE &&
           size <= DEVICE_SIZE - (address - base);
}

// The names of the sections that lie inside the device from `base`, each once, in the order of
// the file.
std::vector<std::string> sections_inside(const Firmware& firmware, std::uint64_t base) {
    std::vector<std::string> names;
    for (const Run& run : firmware.runs) {
        if (inside(run.address, run.size, base) &&
            std::find(names.begin(), names.end(), run.section) == names.end()) {
            names.push_back(run.section);
        }
    }
    return names;
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string address_text(std::uint64_t address) {
    return format("0x%04llX", static_cast<unsigned long long>(address));
}

}  // namespace

std::optional<Placing> fitting(Bytes input, const Placing& asked) {
    if (fits(input, asked)) return asked;
    // A dump and a binary have no addresses of their own.
    if (asked.form == Form::dump || asked.form == Form::binary) return std::nullopt;
    const Firmware firmware = read_firmware(input, asked.form, asked.sections);
    std::uint64_t lowest = UINT64_MAX;
    for (const Run& run : firmware.runs) {
        if (run.size != 0) lowest = std::min(lowest, run.address);
    }
    if (!firmware.faults.empty() || lowest == UINT64_MAX) return std::nullopt;

    // Firmware linked where the device sits in the target's address space.
    std::vector<std::uint64_t> bases = {asked.base};
    if (!asked.base_given) {
        Placing placing = asked;
        placing.base = lowest - lowest % BLOCK_SIZE;
        if (fits(input, placing)) return placing;
        if (placing.base != asked.base) bases.push_back(placing.base);
    }
    // Sections that belong elsewhere on the target (an AVR's .eeprom and .fuse) left out.
    if (asked.form != Form::elf || !asked.sections.empty()) return std::nullopt;
    for (std::uint64_t base : bases) {
        Placing placing = asked;
        placing.base = base;
        placing.sections = sections_inside(firmware, base);
        if (!placing.sections.empty() && fits(input, placing)) return placing;
    }
    return std::nullopt;
}

std::string shell_word(const std::string& name) {
    // A name that begins with "-" would be taken for an option; "-" alone is standard output.
    return quoted(name[0] == '-' && name != "-" ? "./" + name : name);
}

std::string placing_options(const Placing& placing) {
    std::string options;
    if (placing.form_given) options += std::string(" --from ") + form_option(placing.form);
    for (const std::string& section : placing.sections) options += " --section " + quoted(section);
    if (placing.base != 0 || placing.base_given) options += " --base " + address_text(placing.base);
    return options;
}

std::string hex_command(const std::string& name, const Placing& placing, const std::string& further,
                        const char* out) {
    std::string command =
        "lptprog-image hex " + shell_word(name) + placing_options(placing) + further;
    if (out != nullptr) command += " -o " + shell_word(out);
    return command;
}

std::string what_fits(Bytes input, const Placing& asked, const Placing& placing) {
    const std::string from =
        placing.base != asked.base ? " the device from " + address_text(placing.base) : "";
    if (placing.sections == asked.sections) return "it fits" + from;
    const Firmware firmware = read_firmware(input, asked.form, asked.sections);
    std::vector<std::string> left_out;
    for (const Run& run : firmware.runs) {
        const auto& taken = placing.sections;
        if (std::find(taken.begin(), taken.end(), run.section) == taken.end() &&
            std::find(left_out.begin(), left_out.end(), run.section) == left_out.end()) {
            left_out.push_back(run.section);
        }
    }
    return "without " + listed(left_out) + " it fits" + from;
}

}  // namespace image
