// Device images, HEX records and read-command dumps as tests build and expect them, written
// independently of the tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/folder.h"

namespace images {

using Image = std::vector<std::uint8_t>;
constexpr std::size_t IMAGE_SIZE = 16384;
constexpr unsigned BLOCKS = 256;

inline Image erased() {
    return Image(IMAGE_SIZE, 0xFF);
}

inline Image patterned() {
    Image image(IMAGE_SIZE);
    for (std::size_t a = 0; a < IMAGE_SIZE; ++a) image[a] = static_cast<std::uint8_t>(a * 7 + 3);
    return image;
}

// What examples/full.hex leaves on a device, up to a number of blocks (the rest erased): byte
// i of block b is b + i.
inline Image full_example(std::size_t blocks = BLOCKS) {
    Image image = erased();
    for (std::size_t a = 0; a < blocks * 64; ++a)
        image[a] = static_cast<std::uint8_t>(a / 64 + a % 64);
    return image;
}

inline std::vector<std::uint8_t> block_of(const Image& image, std::size_t b) {
    return {image.begin() + static_cast<std::ptrdiff_t>(b * 64),
            image.begin() + static_cast<std::ptrdiff_t>(b * 64 + 64)};
}

// One Intel HEX record with its checksum.
inline std::string record(unsigned count, unsigned address, unsigned type,
                          const std::vector<std::uint8_t>& data) {
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", count, address, type);
    std::string line = text;
    for (std::uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}
inline const std::string END_RECORD = ":00000001FF\n";

// One line of the read command's dump.
inline std::string dump_line(unsigned block, const std::vector<std::uint8_t>& bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "READ BLOCK #%03u:- ", block);
    std::string line = text;
    for (std::uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02XH ", b);
        line += text;
    }
    return line + "\n";
}
inline std::string dump(const Image& image, unsigned blocks = BLOCKS) {
    std::string out;
    for (unsigned b = 0; b < blocks; ++b) out += dump_line(b, block_of(image, b));
    return out;
}

using folder::contents;
inline Image image_at(const std::string& path) {
    std::string bytes = contents(path);
    return Image(bytes.begin(), bytes.end());
}

#ifdef EXAMPLES_DIR
inline std::string example(const std::string& name) {
    return std::string(EXAMPLES_DIR) + "/" + name;
}
#endif

}  // namespace images
