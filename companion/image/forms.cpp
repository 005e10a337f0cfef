#include "companion/image/forms.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "companion/image/dump.h"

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

std::optional<Fault> place(const Firmware& firmware, std::uint64_t base, Device* device) {
    if (!firmware.faults.empty()) return firmware.faults.front();
    device->bytes.fill(ERASED);
    device->touched.reset();
    // The line that gave each byte, and whether any did (a binary's line is 0).
    std::array<unsigned, DEVICE_SIZE> given_by;
    std::array<bool, DEVICE_SIZE> given{};
    for (const Run& run : firmware.runs) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            const std::uint64_t address = run.address + i;
            if (address < base || address - base >= DEVICE_SIZE) {
                return Fault{run.line, 0,
                             "data at " + address_text(address) +
                                 ", outside the device's 16 KiB at " + address_text(base) + " to " +
                                 address_text(base + DEVICE_SIZE - 1)};
            }
            const std::size_t at = address - base;
            const std::uint8_t value = run.bytes[i];
            if (given[at] && device->bytes[at] != value) {
                char text[120];
                std::snprintf(text, sizeof text, "%s given %02X here and %02X on line %u",
                              address_text(address).c_str(), value, device->bytes[at],
                              given_by[at]);
                return Fault{run.line, 0, text};
            }
            given[at] = true;
            given_by[at] = run.line;
            device->bytes[at] = value;
            device->touched.set(at / BLOCK_SIZE);
        }
    }
    return std::nullopt;
}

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

Form form_of(Bytes input) {
    if (looks_like_dump(input)) return Form::dump;
    if (!input.empty() && input[0] == ':') return Form::intel_hex;
    if (input.size() >= 2 && input[0] == 'S' && input[1] >= '0' && input[1] <= '9') {
        return Form::srecords;
    }
    return Form::binary;
}

std::optional<Form> form_named(const char* name) {
    struct Named {
        const char* name;
        Form form;
    };
    constexpr Named NAMES[] = {{"dump", Form::dump},
                               {"ihex", Form::intel_hex},
                               {"srec", Form::srecords},
                               {"bin", Form::binary}};
    for (const Named& n : NAMES) {
        if (std::strcmp(name, n.name) == 0) return n.form;
    }
    return std::nullopt;
}

std::optional<Fault> import_input(Bytes input, Form form, std::uint64_t base, Device* device) {
    switch (form) {
        case Form::dump:
            device->touched.set();
            return read_dump(input, device->bytes);
        case Form::intel_hex:
            return place(read_intel_hex(input), base, device);
        case Form::srecords:
            return place(read_srecords(input), base, device);
        case Form::binary:
            break;
    }
    // A binary's byte 0 is the device's byte 0, whatever the base.
    return place(read_binary(input, DEVICE_SIZE), 0, device);
}

}  // namespace image
