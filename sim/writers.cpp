#include "sim/writers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "sim/paths.h"

namespace sim {

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
}

bool OutputFile::open(const char* path, std::string* reason, Emptying emptying) {
    // Made when it is not there, so that a set-up that fails later can take it away again;
    // O_EXCL also keeps a dangling link from making a file wherever it points.
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || fstat(fd_, &status_) != 0) {
        *reason = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    regular_ = S_ISREG(status_.st_mode);
    if (regular_) {
        std::string folder;
        split_path(path, &folder, &name_);
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    buffer_.reset(new char[BUFFER]);
    used_ = 0;
    error_ = 0;
    return emptying == Emptying::AT_BEGIN || begin(reason);
}

bool OutputFile::begin(std::string* reason) {
    if (!regular_ || created_ || ftruncate(fd_, 0) == 0) return true;
    *reason = std::strerror(errno);
    return false;
}

void OutputFile::discard() {
    if (fd_ < 0) return;
    if (created_) remove_unfinished();
    ::close(fd_);
    fd_ = -1;
}

void OutputFile::remove_unfinished() {
    if (!regular_ || folder_ < 0) return;
    struct stat now;
    if (fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == status_.st_dev && now.st_ino == status_.st_ino)
        unlinkat(folder_, name_.c_str(), 0);
}

void OutputFile::drain() {
    if (fd_ >= 0 && error_ == 0 && used_ > 0 && !write_all(fd_, buffer_.get(), used_))
        error_ = errno;
    used_ = 0;
}

bool OutputFile::close(std::string* reason) {
    if (fd_ < 0) return true;
    drain();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ != 0) {
        *reason = std::strerror(error_);
        remove_unfinished();
    }
    return error_ == 0;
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

bool VcdWriter::open(const char* path, std::uint8_t initial, std::string* reason,
                     OutputFile::Emptying emptying) {
    if (!out_.open(path, reason, emptying)) return false;
    LineBuffer head;
    // One access of a real port takes about a microsecond.
    head.add("$version lptprog-sim $end\n$timescale 1 us $end\n$scope module adapter $end\n");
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
