// `lptprog-image check`: a HEX file read twice, as lptprog will read it and as the format
// says, and every place where the two part or where the device would not get what the file
// says, one line each with its line number, then a summary that names the form read. A file of
// another form is read as lptprog-image hex reads it; lptprog takes none of them as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "companion/image/forms.h"
#include "companion/image/next_step.h"

namespace image {

struct CheckReport {
    std::string text;  // the findings and the summary, one line each
    // 0: lptprog takes the file as it stands, and the device will hold exactly what it says;
    // 1: lptprog refuses it, or the device would hold something else.
    int status;
};

// The file's form, the address of the device's byte 0 in it and the ELF sections, as asked.
using CheckRequest = Placing;

CheckReport check_file(const Input& input, const CheckRequest& request);

}  // namespace image
