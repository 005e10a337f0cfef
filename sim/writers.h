// The two records of a run that the simulator can write: the trace (one line per access) and
// the VCD waveform of the port lines. Both go through one big buffer; they only observe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// Writes all of it, going on after interruptions; async-signal-safe. False with errno set.
bool write_all(int fd, const void* data, std::size_t size);

// A file filled through a big buffer, so that a run makes a system call per megabyte rather
// than per access. The first write error is kept and reported at the end.
class OutputFile {
  public:
    static constexpr std::size_t BUFFER = std::size_t{1} << 20;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates or empties the file; false with the system's reason.
    bool open(const char* path, std::string* reason);

    // Room for n more bytes (n is small), then commit what was put there.
    char* room(std::size_t n) {
        if (BUFFER - used_ < n) drain();
        return buffer_.get() + used_;
    }
    void commit(std::size_t n) { used_ += n; }

    // Everything buffered written out; write() only, so the signal path may call it.
    void drain();
    // Drains and closes; false with the reason when any write failed.
    bool close(std::string* reason);

  private:
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};

// `W xx`, `D`, `S xx`, `I 0`, `I 1`: one line per access and per interrupt change, hex in
// lower case.
class TraceWriter {
  public:
    bool open(const char* path, std::string* reason) { return out_.open(path, reason); }
    void data_write(std::uint8_t value) { line('W', value); }
    void data_read() {
        char* p = out_.room(2);
        p[0] = 'D';
        p[1] = '\n';
        out_.commit(2);
    }
    void status_read(std::uint8_t value) { line('S', value); }
    void interrupts(bool enabled) {
        char* p = out_.room(4);
        p[0] = 'I';
        p[1] = ' ';
        p[2] = enabled ? '1' : '0';
        p[3] = '\n';
        out_.commit(4);
    }
    void drain() { out_.drain(); }
    bool close(std::string* reason) { return out_.close(reason); }

  private:
    void line(char kind, std::uint8_t value) {
        static constexpr char HEX[] = "0123456789abcdef";
        char* p = out_.room(5);
        p[0] = kind;
        p[1] = ' ';
        p[2] = HEX[value >> 4];
        p[3] = HEX[value & 15];
        p[4] = '\n';
        out_.commit(5);
    }
    OutputFile out_;
};

// The port lines as a waveform: enable, clock, reset and data of the data register, the return
// line, and whether interrupts are masked. Time is the access number: one step per access, a
// change written only when a line moved.
class VcdWriter {
  public:
    // Bits of a line state: the data register's own four lines where they are, then these.
    static constexpr std::uint8_t RETURN_BIT = 0x20;
    static constexpr std::uint8_t MASKED_BIT = 0x40;
    static std::uint8_t state(std::uint8_t data, std::uint8_t return_line, bool masked) {
        return static_cast<std::uint8_t>((data & 0x17) | (return_line ? RETURN_BIT : 0) |
                                         (masked ? MASKED_BIT : 0));
    }

    // Writes the header and the lines' values before the first access.
    bool open(const char* path, std::uint8_t initial, std::string* reason);
    void step(std::uint64_t access, std::uint8_t now) {
        if (now != last_) change(access, now);
    }
    // A last time step at the final access, so that viewers show the run to its end.
    void end(std::uint64_t access);
    void drain() { out_.drain(); }
    bool close(std::string* reason) { return out_.close(reason); }

  private:
    void change(std::uint64_t access, std::uint8_t now);
    OutputFile out_;
    std::uint8_t last_ = 0;
    std::uint64_t last_time_ = 0;
};

}  // namespace sim
