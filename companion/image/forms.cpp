#include "companion/image/forms.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/state.h"
#include "companion/image/dump.h"
#include "hex/record.h"

namespace image {

namespace {

std::string system_reason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

std::string address_text(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(address));
    return text;
}

// Whether `size` bytes from `address` on all lie in the device's window from `base`.
bool inside(std::uint64_t address, std::uint64_t size, std::uint64_t base) {
    return address >= base && address - base < DEVICE_SIZE &&
           size <= DEVICE_SIZE - (address - base);
}

// The first and the last address of `size` bytes (at least one) from `address` on.
std::string span_text(std::uint64_t address, std::uint64_t size) {
    if (size == 1) return address_text(address);
    if (size - 1 > UINT64_MAX - address) {
        return address_text(address) + " to beyond the end of the 64-bit address space";
    }
    return address_text(address) + " to " + address_text(address + (size - 1));
}

// What gave a byte, for a message: a line, or an ELF section.
std::string giver(const Run& run) {
    return run.section.empty() ? format("line %u", run.line) : run.section;
}

// The texts of the tool's own that a dump never holds, as a console showed them.
bool holds(Bytes input, const char* text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    return std::search(input.begin(), input.end(), bytes, bytes + std::strlen(text)) != input.end();
}

// Where a UTF-8 sequence that begins at input[at] ends; 0 when it is no valid sequence.
std::size_t utf8_end(Bytes input, std::size_t at) {
    const std::uint8_t lead = input[at];
    std::size_t n;
    std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (input.size() - at <= n) return 0;
    if (input[at + 1] < low || input[at + 1] > high) return 0;
    for (std::size_t i = 2; i <= n; ++i) {
        if (input[at + i] < 0x80 || input[at + i] > 0xBF) return 0;
    }
    return at + n + 1;
}

// The start of the lines that the tool's platform prints of its own (the port cannot be used).
constexpr char TOOL_LINE[] = "lptprog: ";

constexpr char NO_FORM[] =
    "not Intel HEX, S-records, ELF or a dump of lptprog -r; --from bin takes it as a binary";

}  // namespace

std::string read_input(const char* name, Input* input) {
    input->name = name;
    input->bytes.clear();
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return system_reason("cannot open", errno);
    // Grown as it is read, so that a pipe and a file that changes size read alike.
    std::size_t size = 0;
    for (;;) {
        if (input->bytes.size() - size < 65536) {
            input->bytes.resize(
                std::min(INPUT_LIMIT + 1, std::max<std::size_t>(65536, 2 * input->bytes.size())));
        }
        const std::size_t room = input->bytes.size() - size;
        if (room == 0) break;
        const ssize_t got = read(fd, input->bytes.data() + size, room);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int reason = errno;
            close(fd);
            input->bytes.clear();
            // On Linux a directory opens; its read is what fails.
            return system_reason("cannot read", reason);
        }
        size += static_cast<std::size_t>(got);
    }
    close(fd);
    input->bytes.resize(size);
    return "";
}

std::optional<Fault> place(const Firmware& firmware, std::uint64_t base, Device* device) {
    if (!firmware.faults.empty()) return firmware.faults.front();
    device->bytes.fill(ERASED);
    device->touched.reset();
    auto outside = [&] {
        return "outside the device's 16 KiB at " + address_text(base) + " to " +
               address_text(base + DEVICE_SIZE - 1);
    };
    // The run that gave each byte, and whether any did.
    std::array<std::size_t, DEVICE_SIZE> given_by;
    std::array<bool, DEVICE_SIZE> given{};
    for (std::size_t r = 0; r < firmware.runs.size(); ++r) {
        const Run& run = firmware.runs[r];
        const Bytes bytes = firmware.bytes(run);
        const std::size_t offset = run.section.empty() ? 0 : NO_OFFSET;
        // A section is named whole, from its first address to its last.
        if (!run.section.empty() && !bytes.empty() && !inside(run.address, bytes.size(), base)) {
            return Fault{
                0, offset,
                run.section + " at " + span_text(run.address, bytes.size()) + ", " + outside()};
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint64_t address = run.address + i;
            if (address < base || address - base >= DEVICE_SIZE) {
                return Fault{run.line, offset,
                             "data at " + address_text(address) + ", " + outside()};
            }
            const std::size_t at = address - base;
            const std::uint8_t value = bytes[i];
            if (given[at] && device->bytes[at] != value) {
                const Run& first = firmware.runs[given_by[at]];
                const std::string here = run.section.empty() ? "here" : "by " + run.section;
                return Fault{
                    run.line, offset,
                    format("%s given %02X %s and %02X %s %s", address_text(address).c_str(), value,
                           here.c_str(), device->bytes[at], first.section.empty() ? "on" : "by",
                           giver(first).c_str())};
            }
            given[at] = true;
            given_by[at] = r;
            device->bytes[at] = value;
            device->touched.set(at / BLOCK_SIZE);
        }
    }
    return std::nullopt;
}

bool is_text(Bytes input) {
    for (std::size_t i = 0; i < input.size();) {
        const std::uint8_t ch = input[i];
        if (ch == CTRL_Z) return true;
        if (ch >= 0x80) {
            i = utf8_end(input, i);
            if (i == 0) return false;
            continue;
        }
        const bool control =
            ch < 0x20 && ch != '\t' && ch != LINE_FEED && ch != '\f' && ch != CARRIAGE_RETURN;
        if (control) return false;
        ++i;
    }
    return true;
}

bool holds_tool_output(Bytes input) {
    const OperatorTexts* const BOTH[] = {&SHIFT_JIS_TEXTS, &UTF8_TEXTS};
    for (const OperatorTexts* texts : BOTH) {
        // Without their line end, which the console may have turned into CR LF.
        std::string prompt(texts->prompt, std::strlen(texts->prompt) - 1);
        if (holds(input, prompt.c_str())) return true;
        for (unsigned code = 1; code <= 4; ++code) {
            std::string message(texts->message[code], std::strlen(texts->message[code]) - 1);
            if (holds(input, message.c_str())) return true;
        }
    }
    Lines lines(input);
    for (Line line; lines.next(&line);) {
        if (line.begins_with(TOOL_LINE)) return true;
    }
    return false;
}

std::optional<Fault> form_of(Bytes input, Form* form) {
    constexpr std::uint8_t ELF_MAGIC[] = {0x7F, 'E', 'L', 'F'};
    if (input.empty()) return Fault{0, NO_OFFSET, "empty: no firmware, image or dump"};
    if (input.size() >= sizeof ELF_MAGIC && std::memcmp(input.data(), ELF_MAGIC, 4) == 0) {
        *form = Form::elf;
        return std::nullopt;
    }
    // Ahead of the binary test: a failed read's message in Shift-JIS is no UTF-8.
    if (looks_like_dump(input) || holds_tool_output(input)) {
        *form = Form::dump;
        return std::nullopt;
    }
    if (!is_text(input)) {
        *form = Form::binary;
        return std::nullopt;
    }
    Lines lines(text_body(input));
    for (Line line; lines.next(&line);) {
        if (is_blank(line)) continue;
        if (line[0] == hex_record::MARK) {
            *form = Form::intel_hex;
        } else if (line.length >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9') {
            *form = Form::srecords;
        } else {
            return Fault{line.number, 0, NO_FORM};
        }
        return std::nullopt;
    }
    return Fault{0, NO_OFFSET, std::string("nothing but blank lines: ") + NO_FORM};
}

namespace {

// Each form with the name that --from takes and the words that a summary names it with.
struct Named {
    Form form;
    const char* option;
    const char* title;
};
constexpr Named FORMS[] = {{Form::dump, "dump", "a dump of lptprog -r"},
                           {Form::intel_hex, "ihex", "Intel HEX"},
                           {Form::srecords, "srec", "S-records"},
                           {Form::elf, "elf", "ELF"},
                           {Form::binary, "bin", "a binary"}};

const Named& named(Form form) {
    for (const Named& n : FORMS) {
        if (n.form == form) return n;
    }
    return FORMS[0];  // every form is in the table
}

}  // namespace

std::optional<Form> form_named(const char* name) {
    for (const Named& n : FORMS) {
        if (std::strcmp(name, n.option) == 0) return n.form;
    }
    return std::nullopt;
}

const char* form_option(Form form) {
    return named(form).option;
}

const char* form_title(Form form) {
    return named(form).title;
}

Firmware read_firmware(Bytes input, Form form, const std::vector<std::string>& sections) {
    switch (form) {
        case Form::intel_hex:
            return read_intel_hex(input);
        case Form::srecords:
            return read_srecords(input);
        case Form::elf:
            return read_elf(input, sections, INPUT_LIMIT);
        case Form::dump:
        case Form::binary:
            break;
    }
    return read_binary(input, DEVICE_SIZE);
}

std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base,
                                  const std::vector<std::string>& sections, Device* device) {
    if (input.empty()) return Fault{0, NO_OFFSET, "empty: no firmware, image or dump"};
    if (form == Form::dump) {
        device->touched.set();
        return read_dump(input, device->bytes);
    }
    // A binary's byte 0 is the device's byte 0, whatever the base.
    return place(read_firmware(input, form, sections), form == Form::binary ? 0 : base, device);
}

std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base, Device* device) {
    return import_input(input, form, base, {}, device);
}

}  // namespace image
