#include "sim/writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace sim {

OutputFile::~OutputFile() {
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
    buffer_.reset(new char[BUFFER]);
    used_ = 0;
    error_ = 0;
    return true;
}

void OutputFile::discard() {
    if (fd_ < 0) return;
    if (!replaced()) ::close(fd_);
    fd_ = -1;
    replacement_.discard();
}

void OutputFile::drain() {
    if (fd_ >= 0 && error_ == 0 && used_ > 0 && !write_all(fd_, buffer_.get(), used_))
        error_ = errno;
    used_ = 0;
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
    if (failure != nullptr) *reason = failure;
    return failure == nullptr;
}

const char* OutputFile::close_from_signal() {
    return finish();
}

namespace {

// Identifier codes, in the order of the state bits 0, 1, 2, 4, 5, 6.
struct Signal {
    std::uint8_t bit;
    char id;
    const char* name;
};
constexpr Signal SIGNALS[] = {
    {LINE_ENABLE, '!', "enable"},
    {LINE_CLOCK, '"', "clock"},
    {LINE_RESET, '#', "reset"},
    {LINE_DATA, '$', "data"},
    {VcdWriter::RETURN_BIT, '%', "return_line"},
    {VcdWriter::MASKED_BIT, '&', "interrupts_masked"},
};

}  // namespace

bool VcdWriter::open(std::uint8_t initial, std::string* reason) {
    if (!out_.open(reason)) return false;
    LineBuffer head;
    head.add("$version lptprog-sim $end\n$timescale ").add(timescale_);
    head.add(" $end\n$scope module adapter $end\n");
    for (const Signal& s : SIGNALS)
        head.add("$var wire 1 ").add(&s.id, 1).add(" ").add(s.name).add(" $end\n");
    head.add("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (const Signal& s : SIGNALS) head.add(initial & s.bit ? "1" : "0").add(&s.id, 1).add("\n");
    head.add("$end\n");
    std::memcpy(out_.room(head.size()), head.data(), head.size());
    out_.commit(head.size());
    last_ = initial;
    last_time_ = 0;
    std::memset(time_, 0, sizeof time_);
    time_first_ = TIME_END - 1;
    std::memcpy(time_ + time_first_ - 1, "#0\n", 3);
    return true;
}

// The digits of the last step moved on to this one: steps are a few accesses apart, so this
// touches a digit or two where printing the number anew would divide for each of them.
void VcdWriter::move_time_to(std::uint64_t access) {
    std::uint64_t delta = access - last_time_;
    last_time_ = access;
    char& units = time_[TIME_END - 1];
    if (delta < 10 && units - '0' + delta < 10) {
        units = static_cast<char>(units + delta);
        return;
    }
    unsigned carry = 0;
    for (std::size_t i = TIME_END; delta != 0 || carry != 0;) {
        --i;
        if (i < time_first_) {
            time_[i] = '0';
            time_[i - 1] = '#';
            time_first_ = i;
        }
        unsigned digit =
            static_cast<unsigned>(time_[i] - '0') + static_cast<unsigned>(delta % 10) + carry;
        delta /= 10;
        carry = digit >= 10 ? 1 : 0;
        time_[i] = static_cast<char>('0' + digit - 10 * carry);
    }
}

void VcdWriter::change(std::uint64_t access, std::uint8_t now) {
    move_time_to(access);
    char* p = out_.room(TIME_COPY + 3 * std::size(SIGNALS));
    std::memcpy(p, time_text(), TIME_COPY);
    char* end = p + time_line_size();
    std::uint8_t moved = now ^ last_;
    for (const Signal& s : SIGNALS) {
        if (moved & s.bit) {
            end[0] = now & s.bit ? '1' : '0';
            end[1] = s.id;
            end[2] = '\n';
            end += 3;
        }
    }
    out_.commit(static_cast<std::size_t>(end - p));
    last_ = now;
}

void VcdWriter::end(std::uint64_t access) {
    if (access <= last_time_) return;
    move_time_to(access);
    std::memcpy(out_.room(TIME_COPY), time_text(), TIME_COPY);
    out_.commit(time_line_size());
}

}  // namespace sim
