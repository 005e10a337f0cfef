// `lptprog-image check`: a HEX file read twice, as lptprog will read it and as the format
// says, and every place where the two part or where the device would not get what the file
// says, one line each with its line number, then a summary.
#pragma once

#include <cstdint>
#include <string>

#include "companion/image/forms.h"

namespace image {

struct CheckReport {
    std::string text;  // the findings and the summary, one line each
    int status;        // 0: no error, and the device will hold exactly what the file says
};

// base: the address of the device's byte 0 in the file.
CheckReport check_hex(const Input& input, std::uint64_t base);

}  // namespace image
