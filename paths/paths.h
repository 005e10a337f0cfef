// Where a file that is written goes: its path resolved once, one name at a time, to the folder
// that holds it and its name there, so that the file that is looked at is the file that is
// replaced. Every name on the way is looked at once, through one descriptor that holds what
// the name held then, and every link is judged before it is followed: a link of another user
// is followed only into that user's own files, as the kernel's protected_symlinks does in
// sticky folders, so that no user can lend a run of root's a link to root's own file. A file
// is then replaced in one way (Replacement): whole, through a temporary file beside it.
//
// The simulator's image, trace and waveform and lptprog-image's -o all go through here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <csignal>
#include <cstddef>

namespace paths {

enum class Refusal {
    NONE,
    SYSTEM,        // the system's reason is in *error
    NO_FOLDER,     // a folder on the way is not there (ENOENT)
    NO_READER,     // another user's FIFO that nobody reads (open_in_place, ENXIO)
    DANGLING,      // the last name is a link to nothing
    FOREIGN_LINK,  // a link of another user to what is not that user's
    CHANGED,       // the name holds another file than when it was resolved
    CHANGED_LINK,  // the name has become a link since it was resolved
};

// The words of the line for NO_READER, DANGLING, FOREIGN_LINK, CHANGED and CHANGED_LINK.
const char* refusal_text(Refusal refusal);

class Target {
  public:
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { close(); }

    // Resolves path: NONE, or why not (error: the system's reason for SYSTEM).
    Refusal resolve(const char* path, int* error);

    // /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N, or a link that may
    // be followed to one: the descriptor that it names, written through itself; nothing is
    // resolved then. -1 for any other name.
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

// Whether opening a FIFO that nobody reads yet waits for a reader.
enum class Reader {
    AWAITED,         // as any writer of a FIFO waits
    AWAITED_IF_OWN,  // only when the FIFO is the caller's own: another user's is opened without
                     // waiting and fails with ENXIO when nobody reads it, so that no user can
                     // hold a run of root's for ever
};

// Opens a target that exists and is no regular file for writing, through the descriptor of the
// file that was looked at, so that a name swapped meanwhile can never make this open a device
// that nobody looked at; a socket is connected to. -1 with errno when it cannot be done.
int open_in_place(const Target& target, Reader reader = Reader::AWAITED);

// A name for a temporary file beside name: name, cut short where the file system's limit on a
// name needs it, then tag and six random letters and digits. out holds NAME_MAX + 1 bytes.
void temporary_name(const char* name, const char* tag, char* out);
// Where the random letters come from, getrandom's form (tests make a name come twice).
extern ssize_t (*random_bytes)(void* buffer, std::size_t length, unsigned flags);

// The mode of a file made in place of an old one: the old mode without the set-user-ID and
// set-group-ID bits, which new contents must never inherit.
inline mode_t carried_mode(mode_t old_mode) {
    return old_mode & 01777;
}

// 0666 less the umask: the mode of a file that was not there.
mode_t new_file_mode();

// Whether a new file reaches the disk before it takes the old one's place.
enum class Sync {
    TO_DISK,  // the file, then its folder: after a power cut the name holds the old file or the
              // whole new one
    SKIPPED,  // neither: a record of a run too large to be worth the wait
};

// What putting a new file in its place came to.
struct Placed {
    Refusal refusal = Refusal::NONE;  // else SYSTEM (error), CHANGED or CHANGED_LINK
    int error = 0;
    bool at_rename = false;  // the error is the rename's, not that of writing the file out
};

// One file replaced whole: a temporary file beside the target's name, filled through fd(),
// then renamed over the name, so that the name holds either the old file or the whole new one
// and a reader never sees half of it. The temporary is removed on every way that does not put
// it in place, from a signal handler too.
class Replacement {
  public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() { discard(); }

    // Makes the temporary beside target's name (resolved, no descriptor name, and a regular
    // file or nothing there), open for writing: tag, then random letters, created exclusively,
    // so that a file or a link already at that name is never written through; another name
    // while one is taken. It takes the old file's owner where that may be given and its mode
    // without the set-ID bits, or 0666 less the umask for a new file. No signal comes between
    // its making and its noting, so that discard() from a handler always finds it. False with
    // errno, nothing made. target stays resolved while this lives.
    bool make(const Target& target, const char* tag);
    bool made() const { return made_ != 0; }
    int fd() const { return fd_; }
    const char* name() const { return name_; }

    // Closed (synced first unless sync says otherwise), renamed over the target's name only
    // while that holds what was resolved there (the same file, or still nothing), then the
    // folder synced with it. On any failure the temporary is removed and the old file left as
    // it was. Async-signal-safe.
    Placed put_in_place(Sync sync);
    // Closed and removed, the target left as it was; nothing when none is made.
    // Async-signal-safe.
    void discard();

  private:
    const Target* target_ = nullptr;
    int folder_ = -1;
    int fd_ = -1;
    char name_[NAME_MAX + 1] = {};
    volatile std::sig_atomic_t made_ = 0;
};

}  // namespace paths
