/*
 * Loads a simulated device's memory from a file and, at the end of a run, replaces that file if
 * the memory changed. The calls go in order: open fills the caller's array, make_temporary stores
 * a full copy in a file beside the image and remembers those bytes, and write_back compares,
 * overwrites that copy and puts it in place. The image itself is never written directly. The
 * resolved target found by open is what make_temporary builds on, and filled_ says whether the
 * temporary holds a complete copy that may still be used.
 */
#include "sim/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "sim/lines.h"

namespace sim {

// Both may stay null. The first is called when the temporary holds the new contents but is not yet
// in place, the second between resolving the name and checking that it is unchanged.
void (*image_write_back_hook)() = nullptr;
void (*image_resolved_hook)() = nullptr;

namespace {

// End of file is not an error here: the result is true with got below size, so callers have to
// look at got as well.
bool read_exactly(int fd, std::uint8_t* data, std::size_t size, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        ssize_t n = read(fd, data + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes from offset 0 whatever the descriptor's position, so the bytes put there by
// make_temporary are overwritten, not appended to. A write of zero bytes sets EIO, so that the
// caller finds a reason in errno.
bool pwrite_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string size_reason(off_t size) {
    return "is " + std::to_string(size) + " bytes, expected " + std::to_string(MEMORY_SIZE);
}

// Whether the file begins as text does (a HEX file, most likely): no control byte but the
// line ends, tab, form feed and Ctrl-Z in its first few kilobytes. Read through the descriptor
// of the resolution, never the name again.
bool begins_as_text(const paths::Target& target) {
    // Room for the prefix with its terminator, 15 bytes, and 12 more; the longest int takes 11.
    char self[sizeof "/proc/self/fd/" + 12];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", target.object());
    const int fd = ::open(self, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t head[4096];
    std::size_t got = 0;
    const bool read_ok = read_exactly(fd, head, sizeof head, &got);
    ::close(fd);
    // An empty file is not text, so it gets the plain size message.
    if (!read_ok || got == 0) return false;
    for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t b = head[i];
        const bool spacing = b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x1A;
        if ((b < 0x20 || b == 0x7F) && !spacing) return false;
    }
    return true;
}

// A HEX file given as the image: what --image is, and where the HEX file goes.
std::string text_reason(off_t size, const char* path) {
    static_assert(MEMORY_SIZE == 16384, "the line gives the size in words too");
    return "is " + std::to_string(size) + " bytes of text, expected " +
           std::to_string(MEMORY_SIZE) +
           ": --image is the simulated device's contents, its 16,384 bytes (a missing file is "
           "an erased device); a HEX file to program goes after --, as in lptprog-sim --image "
           "device.bin -- " +
           path;
}

}  // namespace

bool ImageFile::open(const char* path, std::array<std::uint8_t, MEMORY_SIZE>* contents,
                     std::string* reason) {
    auto fail = [&](std::string why) {
        *reason = std::move(why);
        target_.close();
        return false;
    };
    // Resolved once: from here on the image is the name in the folder that this found.
    int error = 0;
    const paths::Refusal refusal = target_.resolve(path, &error);
    if (refusal == paths::Refusal::NO_FOLDER)
        return fail(std::string("cannot make a file beside it: ") + std::strerror(error));
    if (refusal == paths::Refusal::SYSTEM) return fail(std::strerror(error));
    if (refusal != paths::Refusal::NONE) return fail(paths::refusal_text(refusal));
    // A name that stands for an open descriptor is refused, even if a regular file is open there.
    if (target_.descriptor() >= 0) return fail("is not a regular file");
    if (image_resolved_hook != nullptr) image_resolved_hook();

    switch (target_.unchanged()) {
        case paths::Refusal::NONE:
            break;
        case paths::Refusal::CHANGED_LINK:
            return fail("changed to a link while it was opened");
        default:
            return fail("changed while it was opened");
    }
    exists_ = target_.exists();
    // A missing image reads as all 0xFF and nothing is created yet. If the memory is still all
    // 0xFF at the end, write_back finds no change and the file stays missing.
    if (!exists_) {
        contents->fill(0xFF);
        return true;
    }
    // Looked at through the descriptor of the resolution, so that a device node is never opened.
    const struct stat& probed = target_.status();
    if (S_ISDIR(probed.st_mode)) return fail("is a directory");
    if (!S_ISREG(probed.st_mode)) return fail("is not a regular file");
    if (probed.st_size != static_cast<off_t>(MEMORY_SIZE)) {
        return fail(begins_as_text(target_) ? text_reason(probed.st_size, path)
                                            : size_reason(probed.st_size));
    }

    // Read and write: the run may replace it, so a file the user cannot write is refused now
    // rather than replaced at the end. Owner and mode come from this descriptor.
    int fd = openat(target_.folder(), target_.name(), O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) return fail("changed to a link while it was opened");
    if (fd < 0) return fail(std::strerror(errno));
    // The name may have come to mean another file since it was resolved, so device and inode must
    // match before a byte is read.
    bool same = fstat(fd, &status_) == 0 && status_.st_dev == probed.st_dev &&
                status_.st_ino == probed.st_ino;
    std::size_t got = 0;
    bool read_ok = same && read_exactly(fd, contents->data(), MEMORY_SIZE, &got);
    int read_errno = errno;
    ::close(fd);
    // Tested before read_ok, which is false here too although no read took place and read_errno
    // says nothing about one.
    if (!same) return fail("changed while it was opened");
    if (!read_ok) return fail(std::strerror(read_errno));
    // The size was right when probed, so a short read means the file shrank since: cut to 100
    // bytes, it is reported as 100, expected 16384.
    if (got != MEMORY_SIZE) return fail(size_reason(static_cast<off_t>(got)));
    return true;
}

bool ImageFile::make_temporary(const std::array<std::uint8_t, MEMORY_SIZE>& contents,
                               std::string* reason) {
    if (!temporary_.make(target_, ".sim-")) {
        *reason = std::string("cannot make a file beside it: ") + std::strerror(errno);
        return false;
    }
    // Writing the full size now lets a full disk or a size limit show before the tool runs.
    if (!write_all(temporary_.fd(), contents.data(), MEMORY_SIZE)) {
        *reason = std::string("cannot fill a file beside it: ") + std::strerror(errno);
        temporary_.discard();
        return false;
    }
    original_ = contents;
    // Set last: until the file and original_ are both complete, a write back discards the
    // temporary.
    filled_ = 1;
    return true;
}

// Null means success or nothing to do; otherwise the text of the failure, without building a
// string.
const char* ImageFile::write_back_safely(const std::uint8_t* contents) {
    if (!temporary_.made()) return nullptr;
    if (!filled_ || std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {
        discard();
        return nullptr;
    }
    // Cleared before the first byte changes, so a later call cannot take a half-written temporary
    // for a good one; it discards it instead.
    filled_ = 0;
    if (!pwrite_all(temporary_.fd(), contents, MEMORY_SIZE)) {
        // Kept because discarding may change errno.
        const int error = errno;
        temporary_.discard();
        return strerrordesc_np(error);
    }
    if (image_write_back_hook != nullptr) image_write_back_hook();
    const paths::Placed placed = temporary_.put_in_place(paths::Sync::TO_DISK);
    if (placed.refusal == paths::Refusal::SYSTEM) return strerrordesc_np(placed.error);
    if (placed.refusal != paths::Refusal::NONE) return paths::refusal_text(placed.refusal);
    return nullptr;
}

bool ImageFile::write_back(const std::uint8_t* contents, std::string* reason) {
    const char* failure = write_back_safely(contents);
    if (failure != nullptr) *reason = std::string("cannot write back: ") + failure;
    return failure == nullptr;
}

// The flag drops first, so a write back that interrupts this one does not put the file in place.
void ImageFile::discard() {
    filled_ = 0;
    temporary_.discard();
}

}  // namespace sim
