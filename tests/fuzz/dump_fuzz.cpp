// Arbitrary bytes as a dump of `lptprog -r`: the reading must come to its end without a read
// or write out of bounds, and a dump that it takes must give the same image again when printed
// as the read command prints it and read back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "companion/image/dump.h"
#include "companion/image/forms.h"

namespace {

using namespace image;

std::string as_dump(const std::array<std::uint8_t, DEVICE_SIZE>& image) {
    std::string out = "ID=00a5H\n";
    char text[32];
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        std::snprintf(text, sizeof text, "READ BLOCK #%03u:- ", block);
        out += text;
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
            std::snprintf(text, sizeof text, "%02XH ", image[block * BLOCK_SIZE + i]);
            out += text;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    looks_like_dump(input);
    std::array<std::uint8_t, DEVICE_SIZE> image;
    const auto fault = read_dump(input, image);
    if (fault) {
        if (fault->line == 0 || fault->text.empty()) __builtin_trap();
        return 0;
    }
    const std::string printed = as_dump(image);
    std::array<std::uint8_t, DEVICE_SIZE> again;
    if (read_dump({reinterpret_cast<const std::uint8_t*>(printed.data()), printed.size()}, again))
        __builtin_trap();
    if (again != image) __builtin_trap();
    return 0;
}
