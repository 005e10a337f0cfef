/*
 * Holds the process-wide error state and words the step at which a run failed. fail copies
 * device_step into failure, so the step has to be set before the call.
 */
#include "cli/state.h"

#include <cstdio>

std::uint8_t error_code = 0;
std::FILE* hex_file = nullptr;
const char* hex_file_name = nullptr;
Step device_step = {};
Failure failure = {};

Failure* fail(std::uint8_t code, FailureReason reason) {
    // Later failures write their fields here, so callers can fill them in without a null check.
    static Failure ignored;
    const bool first = error_code == 0;
    error_code = code;
    if (!first) return &ignored;
    failure = {};
    failure.reason = reason;
    failure.step = device_step;
    return &failure;
}

const char* step_name(const Step& step) {
    // Sized for the largest 16-bit block number; the next call overwrites the text.
    static char text[sizeof "read-back of block 65535"];
    switch (step.kind) {
        case STEP_START_UP:
            return "start-up";
        case STEP_SET_UP:
            return "set-up";
        case STEP_ERASE:
            return "erase";
        case STEP_PROGRAM:
        case STEP_READ:
            std::snprintf(text, sizeof text, "block %u", static_cast<unsigned>(step.block));
            return text;
        case STEP_READ_BACK:
            std::snprintf(text, sizeof text, "read-back of block %u",
                          static_cast<unsigned>(step.block));
            return text;
        default:
            return "the device";
    }
}
