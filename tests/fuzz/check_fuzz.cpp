// Arbitrary bytes as the file that `lptprog-image check` is asked about, in the form its
// contents give and as Intel HEX: check must come to its end without a read or write out of
// bounds, and never answer 0 ("lptprog takes the file and the device will hold what it says")
// for a file that the tool's own reader refuses. The tool's reading that check relies on
// (tool_reading) must agree with the reader itself, run here on its own over the same copy.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/state.h"
#include "companion/image/check.h"
#include "companion/image/tool_reading.h"
#include "hex/hex.h"

namespace {

using namespace image;

struct Direct {
    std::uint8_t code = 0;
    std::size_t records = 0;
};

// The reader over the copy, as the program command's first pass runs it.
Direct read_directly(const std::uint8_t* data, std::size_t size) {
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
    error_code = 0;
    // The tool keeps nothing from the first Ctrl-Z on.
    const void* end = size != 0 ? std::memchr(data, 0x1A, size) : nullptr;
    hex_text = data;
    hex_text_length =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) : size;
    hex_text_at = 0;
    Direct direct;
    std::uint16_t block;
    while (read_data_record(&block)) ++direct.records;
    direct.code = error_code;
    hex_text = nullptr;
    hex_text_length = 0;
    hex_text_at = 0;
    return direct;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    const Direct direct = read_directly(data, size);
    const ToolReading reading = read_as_the_tool(bytes);
    // Past a record with a bad digit the reader goes on, where the tool stops at its check.
    if (reading.code != direct.code) __builtin_trap();
    if (direct.code == 0 && reading.records.size() != direct.records) __builtin_trap();

    Input input;
    input.name = "fuzz.hex";
    input.bytes.assign(data, data + size);
    // The base from the first bytes, so that a window away from 0 is tried too.
    std::uint64_t base = 0;
    for (std::size_t i = 0; i < 2 && i < size; ++i) base = base << 8 | data[i];
    CheckRequest as_hex;
    CheckRequest as_found;
    Form found = Form::intel_hex;
    if (size != 0 && !form_of(bytes, &found)) as_found.form = found;
    for (CheckRequest* request : {&as_hex, &as_found}) {
        for (std::uint64_t at : {std::uint64_t{0}, base}) {
            request->base = at;
            request->base_given = at != 0;
            const CheckReport report = check_file(input, *request);
            if (report.status != 0 && report.status != 1) __builtin_trap();
            if (report.status == 0 && (direct.code != 0 || request->form != Form::intel_hex))
                __builtin_trap();
            if (report.text.empty() || report.text.back() != '\n') __builtin_trap();
        }
    }
    return 0;
}
