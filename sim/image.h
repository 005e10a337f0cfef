// The device's contents on disk (--image FILE). The file is replaced only by renaming a
// finished file over it, so that it always holds either the old or the new contents.
//
// Its name is resolved once (paths/paths.h); from then on everything happens relative to a
// descriptor of the folder it resolved to, and the image itself is opened there without
// following links, so that a link swapped in meanwhile can neither redirect the write-back nor
// lend the new file another file's owner and mode; the write-back replaces only the file that
// was read.
#pragma once

#include <sys/stat.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <string>

#include "paths/paths.h"
#include "sim/device_model.h"

namespace sim {

class ImageFile {
  public:
    // Resolves the name and reads the image into contents (a missing file is an erased
    // device). False with the reason; nothing is made.
    bool open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
              std::string* reason);
    // The temporary file beside the image, filled with contents, so that a folder that cannot
    // take it or a full disk shows before the run. False with the reason; nothing is left.
    bool make_temporary(const std::array<std::uint8_t, MEMORY_SIZE>& contents, std::string* reason);

    // When contents differ from what was read: the temporary rewritten, flushed and renamed
    // over the image; else the temporary removed. False with the reason when it failed, the
    // old image intact.
    bool write_back(const std::uint8_t* contents, std::string* reason);
    // The same with async-signal-safe calls only; null, or what failed.
    const char* write_back_from_signal(const std::uint8_t* contents) {
        return write_back_safely(contents);
    }

    // The temporary removed, the image left as it was (a set-up that fails later).
    void discard();

    bool is_open() const { return filled_ != 0; }
    // What the front end compares the other files with: the image's own status when it exists,
    // else its folder's and its name there.
    bool exists() const { return exists_; }
    const struct stat& status() const { return status_; }
    const struct stat& folder_status() const { return target_.folder_status(); }
    const char* name() const { return target_.name(); }

  private:
    const char* write_back_safely(const std::uint8_t* contents);

    // Fixed storage, not the heap: the signal path reads all of it.
    paths::Target target_;  // where the image resolved to
    paths::Replacement temporary_;
    volatile std::sig_atomic_t filled_ = 0;  // the temporary holds what was read
    bool exists_ = false;
    struct stat status_ = {};
    std::array<std::uint8_t, MEMORY_SIZE> original_ = {};
};

// Called after the temporary has been rewritten and before it is flushed and renamed (tests
// kill the process there).
extern void (*image_write_back_hook)();
// Called once the name has been resolved and before anything is opened (tests swap a link in
// there).
extern void (*image_resolved_hook)();

}  // namespace sim
