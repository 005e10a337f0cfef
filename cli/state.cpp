#include "cli/state.h"

std::uint8_t error_code = 0;
std::FILE* hex_file = nullptr;
const char* hex_file_name = nullptr;
Step device_step = {};
Failure failure = {};

Failure* fail(std::uint8_t code, FailureReason reason) {
    static Failure ignored;
    const bool first = error_code == 0;
    error_code = code;
    if (!first) return &ignored;
    failure = {};
    failure.reason = reason;
    failure.step = device_step;
    return &failure;
}
