// Where lptprog-image writes: the file that -o names, or standard output.
//
//   - "-", /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are written
//     through the descriptor itself, whatever is behind it: never renamed over;
//   - any other target that exists and is no regular file (a character device, a FIFO, a
//     socket) is opened through the file that was looked at and written in place;
//   - the name is resolved once, one name at a time (paths/paths.h): a link is followed to the
//     file it names, another user's link only into that user's own files; a dangling link and
//     a directory are refused before anything is made;
//   - a regular file, or one still to be made, is replaced through a temporary file beside
//     it (paths::Replacement), which takes the old file's owner and mode without its set-ID
//     bits (or 0666 less the umask), is synced and renamed over it (only while the name still
//     holds the file that was looked at), its folder synced after, and is removed on every way
//     out, the break signals included.
#pragma once

#include <string>
#include <string_view>

namespace image {

// Once, before anything is written: SIGXFSZ ignored, so that a file size limit is a write
// error, and the break signals set to remove a temporary file before they end the process.
void prepare_output();

// The whole output to target (null: standard output). Empty when it is written; otherwise one
// line naming the target and what went wrong, with nothing left behind.
std::string write_output(const char* target, std::string_view bytes);

}  // namespace image
