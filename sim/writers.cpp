#include "sim/writers.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace sim {

OutputFile::~OutputFile() {
    join_writer();
    if (fd_ >= 0 && !replaced()) ::close(fd_);
}

bool OutputFile::resolve(const char* path, std::string* reason) {
    int error = 0;
    const paths::Refusal refusal = target_.resolve(path, &error);
    if (refusal == paths::Refusal::SYSTEM || refusal == paths::Refusal::NO_FOLDER) {
        *reason = std::strerror(error);
        return false;
    }
    if (refusal != paths::Refusal::NONE) {
        *reason = paths::refusal_text(refusal);
        return false;
    }
    if (target_.exists() && S_ISDIR(target_.status().st_mode)) {
        *reason = std::strerror(EISDIR);
        return false;
    }
    return true;
}

bool OutputFile::open(std::string* reason) {
    const bool replacing =
        target_.descriptor() < 0 && (!target_.exists() || S_ISREG(target_.status().st_mode));
    // A file the user may not write is refused now, as it always was, rather than replaced.
    if (replacing && target_.exists() &&
        faccessat(target_.folder(), target_.name(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (target_.descriptor() >= 0) {
        fd_ = fcntl(target_.descriptor(), F_DUPFD_CLOEXEC, 3);
    } else if (!replacing) {
        fd_ = paths::open_in_place(target_, paths::Reader::AWAITED_IF_OWN);
        if (fd_ < 0 && errno == ENXIO && S_ISFIFO(target_.status().st_mode)) {
            *reason = paths::refusal_text(paths::Refusal::NO_READER);
            return false;
        }
    } else if (replacement_.make(target_, ".sim-")) {
        fd_ = replacement_.fd();
    }
    if (fd_ < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    buffers_.reset(new char[BUFFERS * BUFFER]);
    if (format_ != nullptr) text_.reset(new char[TEXT]);
    current_ = buffers_.get();
    fill_ = 0;
    error_ = 0;
    start_writer();
    return true;
}

// With every signal blocked, which the thread keeps: the run's signals go to the run's thread,
// whose handlers end the run. Without a thread each buffer is written when it is full.
void OutputFile::start_writer() {
    handed_.store(0);
    written_.store(0);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const bool started = pthread_create(&writer_, nullptr, write_handed, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    writer_process_ = started ? getpid() : 0;
    writing_here_ = !started;
}

void* OutputFile::write_handed(void* self) {
    OutputFile& file = *static_cast<OutputFile*>(self);
    std::uint32_t done = 0;
    std::uint32_t handed = 0;
    for (;;) {
        handed = file.handed_.load(std::memory_order_acquire);
        if ((handed & COUNT) == done) {
            if (handed & LAST) break;
            file.handed_.wait(handed, std::memory_order_acquire);
            continue;
        }
        // The run's thread may have taken the writing over (a drain, a signal's end).
        std::uint32_t idle = done << WRITTEN_SHIFT;
        if (!file.written_.compare_exchange_strong(idle, idle | WRITING, std::memory_order_acq_rel))
            return nullptr;
        file.write_out(file.buffer(done), file.sizes_[done % BUFFERS]);
        ++done;
        // One more written and no longer writing, a stop asked for meanwhile kept.
        file.written_.fetch_add((1u << WRITTEN_SHIFT) - WRITING, std::memory_order_release);
        file.written_.notify_all();
    }
    if (handed & FINISH) {
        file.finished_ = file.finish();
        // The old file, held so that the name could be checked up to the end, is let go here
        // too: freeing a big old record can take the file system longer than the run did.
        file.target_.close();
    }
    return nullptr;
}

void OutputFile::hand_over() {
    const std::uint32_t n = handed();
    if (writing_here_) {
        write_out(current_, used());
        fill_ = std::uint64_t{n} << HANDED_SHIFT;
        return;
    }
    sizes_[n % BUFFERS] = used();
    // A handler on this thread takes the buffer for handed once the word says so, and the next
    // one as empty.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fill_ = std::uint64_t{n + 1} << HANDED_SHIFT;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    handed_.store(n + 1, std::memory_order_release);
    handed_.notify_all();
    // The next buffer was handed BUFFERS - 1 buffers ago: filled again only once written.
    const std::uint32_t free_once = n + 1 > BUFFERS - 1 ? n + 1 - (BUFFERS - 1) : 0;
    for (;;) {
        const std::uint32_t written = written_.load(std::memory_order_acquire);
        if ((written >> WRITTEN_SHIFT) >= free_once) break;
        written_.wait(written, std::memory_order_acquire);
    }
    current_ = buffer(n + 1);
}

std::uint32_t OutputFile::stop_writer() {
    // The writer takes no buffer from now on, and ends the one it is writing.
    std::uint32_t written = written_.fetch_or(STOPPED, std::memory_order_acq_rel) | STOPPED;
    while (written & WRITING) {
        // A buffer takes the writer well under a millisecond unless the disk is slow.
        poll(nullptr, 0, 1);
        written = written_.load(std::memory_order_acquire);
    }
    return written >> WRITTEN_SHIFT;
}

void OutputFile::join_writer() {
    if (writer_process_ == 0) return;
    // A child of the process that started it has no such thread.
    if (writer_process_ == getpid()) {
        stop_writer();
        handed_.fetch_or(LAST, std::memory_order_release);
        handed_.notify_all();
        pthread_join(writer_, nullptr);
    }
    writer_process_ = 0;
    writing_here_ = true;
}

void OutputFile::write_out(const char* data, std::size_t size) {
    if (format_ == nullptr) {
        write_text(data, size);
        return;
    }
    // A write that failed ends the text: nothing more goes to the file.
    for (const char* end = data + size; data < end && error_ == 0;) {
        char* out = text_.get();
        data = format_->expand(data, end, &out, text_.get() + TEXT);
        write_text(text_.get(), static_cast<std::size_t>(out - text_.get()));
    }
}

void OutputFile::write_text(const char* data, std::size_t size) {
    if (error_ == 0 && size > 0 && !write_all(fd_, data, size)) error_ = errno;
}

void OutputFile::discard() {
    if (fd_ < 0) return;
    stop_writer();
    writing_here_ = true;
    if (!replaced()) ::close(fd_);
    fd_ = -1;
    replacement_.discard();
}

void OutputFile::drain() {
    if (fd_ < 0) return;
    const std::uint32_t handed_now = handed();
    for (std::uint32_t n = stop_writer(); n < handed_now; ++n) {
        write_out(buffer(n), sizes_[n % BUFFERS]);
        written_.store((n + 1) << WRITTEN_SHIFT | STOPPED, std::memory_order_release);
    }
    writing_here_ = true;
    write_out(current_, used());
    fill_ = std::uint64_t{handed_now} << HANDED_SHIFT;
}

// Drained, closed and put in place: null, or what failed (the temporary then removed).
const char* OutputFile::finish() {
    if (fd_ < 0) return nullptr;
    drain();
    if (!replaced()) {
        if (::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
        return error_ != 0 ? strerrordesc_np(error_) : nullptr;
    }
    fd_ = -1;
    if (error_ != 0) {
        replacement_.discard();
        return strerrordesc_np(error_);
    }
    // A record of a run, often a hundred megabytes: not worth a wait for the disk.
    const paths::Placed placed = replacement_.put_in_place(paths::Sync::SKIPPED);
    if (placed.refusal == paths::Refusal::SYSTEM) return strerrordesc_np(error_ = placed.error);
    return placed.refusal == paths::Refusal::NONE ? nullptr : paths::refusal_text(placed.refusal);
}

bool OutputFile::close(std::string* reason) {
    const char* failure = finish();
    join_writer();
    if (failure != nullptr) *reason = failure;
    return failure == nullptr;
}

void OutputFile::close_in_background() {
    if (fd_ < 0 || writing_here_) return;
    const std::uint32_t n = handed();
    sizes_[n % BUFFERS] = used();
    fill_ = std::uint64_t{n + 1} << HANDED_SHIFT;
    closing_ = true;
    handed_.store((n + 1) | LAST | FINISH, std::memory_order_release);
    handed_.notify_all();
}

bool OutputFile::closed(std::string* reason) {
    if (!closing_) return close(reason);
    pthread_join(writer_, nullptr);
    writer_process_ = 0;
    writing_here_ = true;
    closing_ = false;
    if (finished_ != nullptr) *reason = finished_;
    return finished_ == nullptr;
}

const char* OutputFile::close_from_signal() {
    return finish();
}

}  // namespace sim
