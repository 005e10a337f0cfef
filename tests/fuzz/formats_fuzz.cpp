// Arbitrary bytes as each firmware format that lptprog-image imports: every reading must come
// to its end without a read or write out of bounds, name only lines the input has, read the
// same twice, and what it places on the device must come back the same when written out as the
// HEX file that lptprog-image hex writes and imported again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "companion/image/firmware.h"
#include "companion/image/forms.h"

namespace {

using namespace image;

unsigned lines_in(Bytes input) {
    unsigned lines = 0;
    Lines split(input);
    for (Line line; split.next(&line);) ++lines;
    return lines;
}

void check_reading(const Firmware& f, unsigned lines) {
    unsigned last = 0;
    for (const Run& run : f.runs) {
        if (run.line < last || run.line > lines) __builtin_trap();
        last = run.line;
    }
    for (const Fault& fault : f.faults) {
        if (fault.line > lines || fault.text.empty()) __builtin_trap();
    }
    if (f.end_line > lines || f.after_end > lines || f.last_line != lines) __builtin_trap();
    if (f.after_end != 0 && f.after_end <= f.end_line) __builtin_trap();
}

bool same(const Firmware& a, const Firmware& b) {
    if (a.runs.size() != b.runs.size() || a.faults.size() != b.faults.size()) return false;
    for (std::size_t i = 0; i < a.runs.size(); ++i) {
        const Bytes x = a.bytes(a.runs[i]), y = b.bytes(b.runs[i]);
        if (a.runs[i].line != b.runs[i].line || a.runs[i].address != b.runs[i].address ||
            !std::equal(x.begin(), x.end(), y.begin(), y.end()))
            return false;
    }
    for (std::size_t i = 0; i < a.faults.size(); ++i) {
        if (a.faults[i].line != b.faults[i].line || a.faults[i].text != b.faults[i].text)
            return false;
    }
    return a.end_line == b.end_line && a.after_end == b.after_end;
}

// The touched blocks as 64-byte records, then the end record.
std::string as_hex(const Device& device) {
    std::string out;
    char text[8];
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        if (!device.touched[block]) continue;
        const unsigned address = block * BLOCK_SIZE;
        unsigned sum = BLOCK_SIZE + (address >> 8) + (address & 0xFF);
        std::snprintf(text, sizeof text, "%04X", address);
        out += ":40" + std::string(text) + "00";
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
            std::snprintf(text, sizeof text, "%02X", device.bytes[address + i]);
            out += text;
            sum += device.bytes[address + i];
        }
        std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += text;
    }
    return out + ":00000001FF\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    // The readers take the text behind a byte order mark and before a Ctrl-Z.
    const unsigned lines = lines_in(text_body(input));
    const Firmware hex = read_intel_hex(input);
    const Firmware s = read_srecords(input);
    check_reading(hex, lines);
    check_reading(s, lines);
    if (!same(hex, read_intel_hex(input)) || !same(s, read_srecords(input))) __builtin_trap();

    // The base from the first bytes, so that placing is tried away from 0 too.
    std::uint64_t base = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) base = base << 8 | data[i];
    Form found = Form::binary;
    const bool told = size != 0 && !form_of(input, &found);
    if (size == 0 && form_of(input, &found)->text.empty()) __builtin_trap();
    for (Form form : {Form::intel_hex, Form::srecords, Form::elf, Form::binary, found}) {
        if (form == found && !told) continue;
        for (std::uint64_t at : {std::uint64_t{0}, base}) {
            Device device;
            if (import_input(input, form, at, &device)) continue;
            const std::string written = as_hex(device);
            const Bytes again(reinterpret_cast<const std::uint8_t*>(written.data()),
                              written.size());
            Device back;
            if (import_input(again, Form::intel_hex, 0, &back)) __builtin_trap();
            if (back.bytes != device.bytes || back.touched != device.touched) __builtin_trap();
        }
    }
    return 0;
}
