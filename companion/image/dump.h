// The dump that `lptprog -r` prints, read back into the device's 16,384 bytes: the prompt line
// (in either encoding) or none, the "ID=xxxxH" line, then the 256 block lines in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "companion/image/firmware.h"
#include "companion/image/text.h"

namespace image {

// Whether the input looks like a dump at all: its first or second line begins with "ID=" or
// "READ BLOCK #".
bool looks_like_dump(Bytes input);

// The device's bytes into image (16,384 of them); the first fault when the input is no dump.
std::optional<Fault> read_dump(Bytes input, std::span<std::uint8_t> image);

}  // namespace image
