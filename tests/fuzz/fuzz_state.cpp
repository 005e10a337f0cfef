// What the HEX reader takes from the command front end, without the failure exit and the
// platform behind it.
#include <cstdint>
#include <cstdio>

#include "cli/cli.h"

std::uint8_t error_code = 0;
std::FILE* hex_file = nullptr;
