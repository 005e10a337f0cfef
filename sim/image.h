// The device's contents on disk (--image FILE). The file is replaced only by renaming a
// finished file over it, so that it always holds either the old or the new contents.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "sim/device_model.h"

namespace sim {

class ImageFile {
  public:
    // Reads the image into contents (a missing file is an erased device) and makes the
    // temporary file beside it, filled with the same bytes, so that a folder that cannot take
    // it or a full disk shows before the run. False with the reason; nothing is left behind.
    bool open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
              std::string* reason);

    // When contents differ from what was read: the temporary rewritten, flushed and renamed
    // over the image; else the temporary removed. False with the reason when it failed, the
    // old image intact.
    bool write_back(const std::uint8_t* contents, std::string* reason);
    // The same with async-signal-safe calls only; 0 or the errno of the failure.
    int write_back_from_signal(const std::uint8_t* contents) { return write_back_safely(contents); }

    // The temporary removed, the image left as it was (a set-up that fails later).
    void discard();

    bool is_open() const { return open_; }
    const char* target() const { return target_; }

  private:
    int write_back_safely(const std::uint8_t* contents);

    // Fixed storage, not the heap: the signal path reads all of it.
    char target_[PATH_MAX] = {};  // the image, symbolic links followed
    char temp_[PATH_MAX + 16] = {};
    char folder_[PATH_MAX] = {};
    int fd_ = -1;
    bool open_ = false;
    std::array<std::uint8_t, MEMORY_SIZE> original_ = {};
};

// Called after the temporary has been rewritten and before it is flushed and renamed (tests
// kill the process there).
extern void (*image_write_back_hook)();

}  // namespace sim
