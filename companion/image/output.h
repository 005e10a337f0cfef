// Where lptprog-image writes: standard output, or a temporary file beside the target that is
// synced and renamed over it, so that the target never holds half a file.
#pragma once

#include <string>
#include <string_view>

namespace image {

// Once, before anything is written.
void prepare_output();

// The whole output to target (null: standard output). Empty when it is written; otherwise one
// line naming the target and what went wrong, with nothing left behind.
std::string write_output(const char* target, std::string_view bytes);

}  // namespace image
