// Where a file that is written goes: its path resolved once, one name at a time, to the folder
// that holds it and its name there, so that the file that is looked at is the file that is
// replaced. Every link on the way is looked at before it is followed: a link of another user
// is followed only into that user's own files, as the kernel's protected_symlinks does in
// sticky folders, so that no user can lend a run of root's a link to root's own file.
//
// The simulator's image, trace and waveform and lptprog-image's -o all go through here.
#pragma once

#include <sys/stat.h>

#include <climits>

namespace paths {

enum class Refusal {
    NONE,
    SYSTEM,        // the system's reason is in *error
    NO_FOLDER,     // a folder on the way is not there (ENOENT)
    DANGLING,      // the last name is a link to nothing
    FOREIGN_LINK,  // a link of another user to what is not that user's
    CHANGED,       // the name holds another file than when it was resolved
    CHANGED_LINK,  // the name has become a link since it was resolved
};

// The words of the line for DANGLING, FOREIGN_LINK, CHANGED and CHANGED_LINK.
const char* refusal_text(Refusal refusal);

class Target {
  public:
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { close(); }

    // Resolves path: NONE, or why not (error: the system's reason for SYSTEM).
    Refusal resolve(const char* path, int* error);

    // /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N: the descriptor that
    // it names, written through itself; nothing is resolved then. -1 for any other name.
    int descriptor() const { return descriptor_; }
    // The folder that holds the file (an O_PATH descriptor), and the file's name there.
    int folder() const { return folder_; }
    const char* name() const { return name_; }
    const struct stat& folder_status() const { return folder_status_; }
    // Whether a file is there (never a link), seen through object(), an O_PATH descriptor of
    // that very file; status() is its status.
    bool exists() const { return object_ >= 0; }
    int object() const { return object_; }
    const struct stat& status() const { return status_; }

    // Whether the name still holds what was resolved there (the same file, or still nothing):
    // NONE, CHANGED or CHANGED_LINK. Async-signal-safe.
    Refusal unchanged() const;

    void close();

  private:
    int descriptor_ = -1;
    int folder_ = -1;
    int object_ = -1;
    char name_[NAME_MAX + 1] = {};
    struct stat folder_status_ = {};
    struct stat status_ = {};
};

// Opens a target that exists and is no regular file for writing, through the descriptor of the
// file that was looked at, so that a name swapped meanwhile can never make this open a device
// that nobody looked at; a socket is connected to. -1 with errno when it cannot be done.
int open_in_place(const Target& target);

// A name for a temporary file beside name: name, cut short where the file system's limit on a
// name needs it, then tag and six random letters and digits. out holds NAME_MAX + 1 bytes.
void temporary_name(const char* name, const char* tag, char* out);

// The mode of a file made in place of an old one: the old mode without the set-user-ID and
// set-group-ID bits, which new contents must never inherit.
inline mode_t carried_mode(mode_t old_mode) {
    return old_mode & 01777;
}

// 0666 less the umask: the mode of a file that was not there.
mode_t new_file_mode();

}  // namespace paths
