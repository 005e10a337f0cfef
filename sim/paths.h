// Paths of the simulator's files: the folder that a file is made in and its name there.
#pragma once

#include <cstring>
#include <string>

namespace sim {

// The folder part and the last name of a path; the folder of "name" is ".", of "/name" "/".
inline void split_path(const char* path, std::string* folder, std::string* name) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        *folder = ".";
        *name = path;
    } else {
        *folder = std::string(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
        *name = slash + 1;
    }
}

}  // namespace sim
