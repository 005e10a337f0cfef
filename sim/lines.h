// Text that the signal path may build and write as well as the normal end: a line built without
// the heap or stdio, and a write that goes on after interruptions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sim {

// Writes all of it, going on after a signal cut a write short; async-signal-safe. False with
// errno set.
inline bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A line of text in fixed storage; what does not fit is cut off.
class LineBuffer {
  public:
    LineBuffer& add(const char* text, std::size_t length) {
        std::size_t room = sizeof text_ - size_;
        if (length > room) length = room;
        std::memcpy(text_ + size_, text, length);
        size_ += length;
        return *this;
    }
    LineBuffer& add(const char* text) { return add(text, std::strlen(text)); }
    LineBuffer& hex2(std::uint8_t value) {
        const char* digits = "0123456789abcdef";
        char pair[2] = {digits[value >> 4], digits[value & 15]};
        return add(pair, 2);
    }
    LineBuffer& decimal(std::uint64_t value) {
        char digits[20];
        std::size_t n = sizeof digits;
        do {
            digits[--n] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return add(digits + n, sizeof digits - n);
    }
    // The low count bits of value, most significant first.
    LineBuffer& bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) add((value >> i) & 1 ? "1" : "0", 1);
        return *this;
    }
    const char* data() const { return text_; }
    std::size_t size() const { return size_; }
    // Written whole to fd; false with errno set.
    bool write_to(int fd) const { return write_all(fd, text_, size_); }

  private:
    char text_[1024];
    std::size_t size_ = 0;
};

}  // namespace sim
