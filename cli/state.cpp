#include "cli/state.h"

std::uint8_t error_code = 0;
std::FILE* hex_file = nullptr;
