// lptprog-image: the device's 16,384 bytes moved between the forms around the tool. Any
// firmware file (Intel HEX of any record length, S-records, ELF, a binary) or a dump of
// `lptprog -r` becomes a HEX file that `lptprog` programs as it stands; a HEX file becomes the
// image that programming it leaves on the device; any two of them are compared byte by byte;
// and a file is checked, line by line, for what the tool will make of it. The form is told by
// the contents, the same way for every subcommand, unless --from names it.
//
// What the tool will do with a HEX file is always asked of its own reader (tool_reading), never
// of lptprog-image's reader of the formats (firmware), which only imports.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/state.h"
#include "companion/image/check.h"
#include "companion/image/dump.h"
#include "companion/image/forms.h"
#include "companion/image/next_step.h"
#include "companion/image/output.h"
#include "companion/image/tool_reading.h"
#include "hex/record.h"
#include "util/number.h"
#include "wire/wire.h"

namespace {

using namespace image;

constexpr int STATUS_SAME = 0;
constexpr int STATUS_DIFFERENT = 1;
constexpr int STATUS_BAD = 2;

const char* USAGE =
    "usage: lptprog-image hex IN [-o OUT] [--base ADDR] [--skip-erased] [--from FORM] "
    "[--section NAME]...\n"
    "       lptprog-image bin IN.hex [-o OUT]\n"
    "       lptprog-image diff A B [--from FORM] [--base ADDR] [--section NAME]...\n"
    "       lptprog-image check FILE [--base ADDR] [--from FORM] [--section NAME]...\n"
    "       lptprog-image --help | --version\n"
    "hex:   a firmware file (Intel HEX, S-records, ELF, a binary) or a dump of lptprog -r as\n"
    "       the Intel HEX that lptprog programs\n"
    "bin:   the 16,384 bytes that lptprog leaves on the device after programming IN.hex\n"
    "diff:  the bytes in which two dumps, images or firmware files differ, each as the device\n"
    "       holds it once the file is programmed\n"
    "check: what lptprog will do with FILE, line by line, against what the file says\n"
    "FORM:  ihex, srec, elf, bin or dump; without --from the contents tell, and a binary is\n"
    "       taken only when it is no text\n";

const char* const TOOL_REFUSES =
    "; lptprog refuses the file with error 3 (not valid HEX for this device)";

// ---- failing ----------------------------------------------------------------------------

// An allocation that fails ends the run as any refusal does, in one line with status 2, never
// in an abort: a crafted input must not be able to end it otherwise. Nothing here allocates.
void out_of_memory() {
    static const char TEXT[] = "lptprog-image: out of memory\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, TEXT, sizeof TEXT - 1);
    _exit(STATUS_BAD);
}

[[noreturn]] void refuse(const std::string& text) {
    std::fprintf(stderr, "lptprog-image: %s\n", text.c_str());
    std::exit(STATUS_BAD);
}

// What was wrong with the command line, in one line, then the usage.
[[noreturn]] void usage(const std::string& wrong) {
    std::fprintf(stderr, "lptprog-image: %s\n", wrong.c_str());
    std::fputs(USAGE, stderr);
    std::exit(STATUS_BAD);
}

// The fault where it stands, and what to do instead when there is something (behind "; ").
[[noreturn]] void refuse_fault(const Input& input, const Fault& fault,
                               const std::string& instead = "") {
    char place[48] = "";
    if (fault.line != 0) {
        std::snprintf(place, sizeof place, "line %u: ", fault.line);
    } else if (fault.offset != NO_OFFSET) {
        std::snprintf(place, sizeof place, "offset %zu: ", fault.offset);
    }
    refuse(input.name + ": " + place + fault.text + (instead.empty() ? "" : "; " + instead));
}

// The form that --from names, else the one the contents give. An empty input is no form; it
// is refused where it is read, --from or not.
Form form_or_refuse(const Input& input, const std::optional<Form>& from) {
    if (from) return *from;
    Form form = Form::binary;
    if (auto fault = form_of(input.view(), &form)) refuse_fault(input, *fault);
    return form;
}

Input read_or_refuse(const char* name) {
    Input input;
    const std::string error = read_input(name, &input);
    if (!error.empty()) refuse(std::string(name) + ": " + error);
    return input;
}

// ---- a HEX file as the program command reads it -----------------------------------------

ToolReading tool_reading_or_refuse(const Input& input) {
    ToolReading reading = read_as_the_tool(input.view());
    if (reading.code == 0) return reading;
    std::string text = input.name + ": ";
    if (reading.refused_line != 0) text += "line " + std::to_string(reading.refused_line) + ": ";
    if (reading.code == ERROR_NOT_HEX) {
        refuse(text + reading.why + TOOL_REFUSES);
    }
    refuse(text + reading.why + "; lptprog stops with error " + std::to_string(reading.code) +
           " (the file cannot be read)");
}

// ---- writing ----------------------------------------------------------------------------

// One record with its checksum: the two's complement of the sum of every byte before it.
void put_record(std::string* out, unsigned count, unsigned address, unsigned type,
                const std::uint8_t* data) {
    char text[16];
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(text, sizeof text, ":%02X%04X%02X", count, address, type);
    *out += text;
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        *out += text;
        sum += data[i];
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    *out += text;
}

bool is_erased(const std::uint8_t* block) {
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        if (block[i] != ERASED) return false;
    }
    return true;
}

void write_or_refuse(const char* out, std::string_view bytes) {
    const std::string error = write_output(out, bytes);
    if (!error.empty()) refuse(error);
}

// ---- the command line -------------------------------------------------------------------

struct Arguments {
    const char* names[2] = {nullptr, nullptr};
    unsigned count = 0;
    const char* out = nullptr;
    bool skip_erased = false;
    std::uint64_t base = 0;
    bool base_given = false;
    std::optional<Form> from;
    std::vector<std::string> sections;
};

enum Takes : unsigned { OUT = 1, SKIP = 2, BASE = 4, FROM = 8, SECTION = 16 };

constexpr std::size_t BASE_DIGITS = 8;

std::uint64_t base_value(const char* text) {
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    std::uint64_t value = 0;
    if (digits.size() > BASE_DIGITS ||
        read_number(digits, 16, 0, UINT64_MAX, &value) != Reading::NUMBER) {
        refuse(std::string("--base ") + text +
               ": not an address of 1 to 8 hexadecimal digits (0x allowed)");
    }
    return value;
}

Arguments parse(int argc, char** argv, unsigned names, unsigned takes) {
    Arguments a;
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&]() {
            if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            write_or_refuse(nullptr, USAGE);
            std::exit(STATUS_SAME);
        } else if (options && (takes & OUT) && std::strcmp(arg, "-o") == 0) {
            if (a.out != nullptr) usage("-o given twice");
            a.out = value();
        } else if (options && (takes & SKIP) && std::strcmp(arg, "--skip-erased") == 0) {
            a.skip_erased = true;
        } else if (options && (takes & BASE) && std::strcmp(arg, "--base") == 0) {
            a.base = base_value(value());
            a.base_given = true;
        } else if (options && (takes & FROM) && std::strcmp(arg, "--from") == 0) {
            const char* name = value();
            a.from = form_named(name);
            if (!a.from) {
                refuse(std::string("--from ") + name + ": not one of ihex, srec, elf, bin, dump");
            }
        } else if (options && (takes & SECTION) && std::strcmp(arg, "--section") == 0) {
            a.sections.push_back(value());
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            usage(std::string(argv[1]) + ": no option " + arg);
        } else {
            if (a.count == names) usage(std::string(argv[1]) + ": one file too many: " + arg);
            a.names[a.count++] = arg;
        }
    }
    if (a.count != names) {
        usage(std::string(argv[1]) + (names == 1 ? ": the file is missing" : ": takes two files"));
    }
    return a;
}

// ---- the subcommands --------------------------------------------------------------------

// --section names sections of an ELF file, and of no other form.
void sections_or_refuse(const Input& input, const Arguments& a, Form form) {
    if (!a.sections.empty() && form != Form::elf) {
        refuse(input.name + ": --section " + a.sections.front() + ": " + form_title(form) +
               " has no sections; --section takes those of an ELF file");
    }
}

Placing placing_of(const Arguments& a, Form form) {
    return {form, a.from.has_value(), a.base, a.base_given, a.sections};
}

// What places a file that does not fit as asked, and the command (as `command` writes it for a
// placing) that does it, as check gives it; empty when nothing does.
template <typename Command>
std::string next_step(const Input& input, const Arguments& a, Form form, const Command& command) {
    const Placing asked = placing_of(a, form);
    const std::optional<Placing> placing = fitting(input.view(), asked);
    if (!placing) return "";
    return what_fits(input.view(), asked, *placing) + ": " + command(*placing);
}

Input input_or_refuse(const char* name) {
    Input input = read_or_refuse(name);
    if (input.too_long())
        refuse(input.name + ": longer than 16 MiB, too long for any form of the device's contents");
    return input;
}

int hex_command(const Arguments& a) {
    const Input input = input_or_refuse(a.names[0]);
    const Form form = form_or_refuse(input, a.from);
    sections_or_refuse(input, a, form);
    Device device;
    if (auto fault = import_input(input.view(), form, a.base, a.sections, &device)) {
        refuse_fault(input, *fault, next_step(input, a, form, [&](const Placing& placing) {
                         return hex_command(input.name, placing,
                                            a.skip_erased ? " --skip-erased" : "", a.out);
                     }));
    }
    std::string out;
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        const std::uint8_t* data = device.bytes.data() + block * BLOCK_SIZE;
        if (!device.touched[block]) continue;
        // The erase leaves such a block as it is: programming it would change nothing.
        if (a.skip_erased && is_erased(data)) continue;
        put_record(&out, BLOCK_SIZE, block * BLOCK_SIZE, hex_record::DATA, data);
    }
    put_record(&out, 0, 0, hex_record::END, nullptr);
    write_or_refuse(a.out, out);
    return STATUS_SAME;
}

int bin_command(const Arguments& a) {
    const Input input = read_or_refuse(a.names[0]);
    // Intel HEX, and text in no form at all, go to the tool's reader, which decides; the other
    // forms the tool never reads as they are meant.
    Form form = Form::intel_hex;
    if (auto fault = form_of(input.view(), &form); fault && input.bytes.empty()) {
        refuse_fault(input, *fault);
    }
    if (form != Form::intel_hex) {
        refuse(input.name + ": " + form_title(form) +
               ", not Intel HEX: lptprog-image hex turns it into the HEX file that lptprog takes");
    }
    std::uint8_t image[DEVICE_SIZE];
    program_image(tool_reading_or_refuse(input), image);
    write_or_refuse(a.out, {reinterpret_cast<const char*>(image), sizeof image});
    return STATUS_SAME;
}

// What the device holds once the file is programmed: a dump, what the device held when it was
// read; a HEX file that lptprog takes as it stands, what programming it leaves, as bin computes
// it; any other firmware file (a HEX file at a base asked for too), what programming the file
// that hex writes of it leaves: its bytes at their addresses from the base, a binary's from the
// device's byte 0, and the rest erased.
void device_after(const Input& input, Form form, const Arguments& a,
                  std::span<std::uint8_t> image) {
    if (form == Form::intel_hex && !a.base_given) {
        const ToolReading reading = read_as_the_tool(input.view());
        if (reading.code == 0) return program_image(reading, image);
    }
    Device device;
    if (auto fault = import_input(input.view(), form, a.base, a.sections, &device)) {
        refuse_fault(input, *fault, next_step(input, a, form, [&](const Placing& placing) {
                         return "lptprog-image diff " + shell_word(a.names[0]) + " " +
                                shell_word(a.names[1]) + placing_options(placing);
                     }));
    }
    std::copy(device.bytes.begin(), device.bytes.end(), image.begin());
}

int diff_command(const Arguments& a) {
    const Input inputs[2] = {input_or_refuse(a.names[0]), input_or_refuse(a.names[1])};
    const Form forms[2] = {form_or_refuse(inputs[0], a.from), form_or_refuse(inputs[1], a.from)};
    // --section names the sections of whichever of the two is an ELF file.
    if (forms[0] != Form::elf && forms[1] != Form::elf) sections_or_refuse(inputs[0], a, forms[0]);
    std::uint8_t image_a[DEVICE_SIZE], image_b[DEVICE_SIZE];
    device_after(inputs[0], forms[0], a, image_a);
    device_after(inputs[1], forms[1], a, image_b);
    std::string out;
    unsigned differing = 0;
    for (unsigned address = 0; address < DEVICE_SIZE; ++address) {
        if (image_a[address] == image_b[address]) continue;
        ++differing;
        char line[64];
        std::snprintf(line, sizeof line, "%04X block %03u index %02u: %02X %02X\n", address,
                      address / BLOCK_SIZE, address % BLOCK_SIZE, image_a[address],
                      image_b[address]);
        out += line;
    }
    out += differing == 1 ? "1 byte differs\n" : std::to_string(differing) + " bytes differ\n";
    write_or_refuse(nullptr, out);
    return differing == 0 ? STATUS_SAME : STATUS_DIFFERENT;
}

int check_command(const Arguments& a) {
    const Input input = read_or_refuse(a.names[0]);
    // The limit is the tool's too: a file that it refuses whole cannot be checked line by line.
    const ToolReading whole = read_as_the_tool(input.view());
    if (whole.code != 0 && whole.refused_line == 0) tool_reading_or_refuse(input);
    CheckRequest request;
    request.base = a.base;
    request.base_given = a.base_given;
    request.sections = a.sections;
    request.form_given = a.from.has_value();
    // An empty file has an answer: lptprog erases the device and programs nothing.
    if (!input.bytes.empty()) request.form = form_or_refuse(input, a.from);
    sections_or_refuse(input, a, request.form);
    const CheckReport report = check_file(input, request);
    write_or_refuse(nullptr, report.text);
    return report.status;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    prepare_output();
    if (argc < 2) usage("no command given");
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        write_or_refuse(nullptr, USAGE);
        return STATUS_SAME;
    }
    if (std::strcmp(command, "--version") == 0) {
        write_or_refuse(nullptr, "lptprog-image " LPT_VERSION "\n");
        return STATUS_SAME;
    }
    if (std::strcmp(command, "hex") == 0) {
        return hex_command(parse(argc, argv, 1, OUT | SKIP | BASE | FROM | SECTION));
    }
    if (std::strcmp(command, "bin") == 0) return bin_command(parse(argc, argv, 1, OUT));
    if (std::strcmp(command, "diff") == 0) {
        return diff_command(parse(argc, argv, 2, FROM | BASE | SECTION));
    }
    if (std::strcmp(command, "check") == 0) {
        return check_command(parse(argc, argv, 1, BASE | FROM | SECTION));
    }
    usage(std::string(command) + ": no such command; it takes hex, bin, diff or check");
}
