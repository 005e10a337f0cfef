// The two records of a run that the simulator can write: the trace (one line per access) and
// the VCD waveform of the port lines. They only observe: the run puts a few bytes per access
// into big buffers, and a thread of their own makes the text and writes it.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "paths/paths.h"
#include "sim/device_model.h"
#include "sim/lines.h"

namespace sim {

// A file filled through big buffers, so that a run makes a system call per megabyte rather
// than per access, and written by a thread of its own, so that the run goes on while the
// system writes: the run fills one buffer while the writer writes the others, and waits only
// when the disk is slower than the model. The first write error is kept and reported at the
// end.
//
// A regular file, or one still to be made, is written as a temporary file beside it, which
// takes the old file's owner and mode (no set-ID bits) and is put in its place at the end, so
// that the old record stays whole until a new one replaces it; a FIFO, a device and a
// descriptor name (/dev/stdout, /dev/fd/N) are written in place. The name is resolved once
// (paths/paths.h), and the end replaces only the file that was looked at.
class OutputFile {
  public:
    // Each buffer; the run fills one of them while the writer writes the others.
    static constexpr std::size_t BUFFER = std::size_t{1} << 20;
    static constexpr std::uint32_t BUFFERS = 3;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Resolves the name; nothing is made or opened. False with the reason.
    bool resolve(const char* path, std::string* reason);
    // Makes the temporary file, or opens the file in place, and starts the writer; false with
    // the system's reason.
    bool open(std::string* reason);
    bool open(const char* path, std::string* reason) {
        return resolve(path, reason) && open(reason);
    }
    // What the name resolved to, which other files are compared with.
    const paths::Target& target() const { return target_; }
    // Whether the file goes through a temporary one.
    bool replaced() const { return replacement_.made(); }

    // Room for n more bytes (n is small), then commit what was put there.
    char* room(std::size_t n) {
        if (BUFFER - used() < n) hand_over();
        return current_ + used();
    }
    void commit(std::size_t n) { fill_ += n; }

    // Everything so far written out, on this thread, when it returns; from then on the writes
    // are made here too. Async-signal-safe: the writer is only waited for.
    void drain();
    // Drains, closes and puts the file in place; false with the reason when a write failed or
    // the name no longer holds what it held, the temporary then removed and the old file kept.
    // The writer's thread has ended when it returns.
    bool close(std::string* reason);
    // The same, on the writer's thread while this one goes on: closed() then waits for it and
    // says how it went.
    void close_in_background();
    bool closed(std::string* reason);
    // The same as close() with async-signal-safe calls only: null, or what failed.
    const char* close_from_signal();
    // Closed with nothing put in place: the temporary removed, an old file left as it was.
    // Async-signal-safe.
    void discard();
    // The errno of the first write that failed, or 0 (once drained or closed).
    int error() const { return error_; }

    // What turns the records that a writer puts into the buffers into the file's text, on the
    // thread that writes them: the writer's, or the run's once it has taken the writing over.
    class Format {
      public:
        // The most text that one record makes.
        static constexpr std::size_t MOST = 512;
        // The text of the records from in on, put at *out and *out moved past it, as many as
        // end allows while at least MOST bytes are left before out_end; where it stopped.
        virtual const char* expand(const char* in, const char* end, char** out, char* out_end) = 0;

      protected:
        ~Format() = default;
    };
    // Records, and their text into the file, from open on; a record never spans two buffers.
    void set_format(Format* format) { format_ = format; }

  private:
    // The buffer being filled: the buffers handed to the writer so far in the high half, the
    // bytes in it in the low half, one word, so that a signal's handler on this thread finds
    // either the buffer before a hand-over or the next one, never a mixture.
    static constexpr int HANDED_SHIFT = 32;
    std::size_t used() const { return static_cast<std::uint32_t>(fill_); }
    std::uint32_t handed() const { return static_cast<std::uint32_t>(fill_ >> HANDED_SHIFT); }
    char* buffer(std::uint32_t n) const { return buffers_.get() + (n % BUFFERS) * BUFFER; }

    void start_writer();
    // The full buffer to the writer, and the next one once the writer is done with it.
    void hand_over();
    // The writer's loop and what it does after the last buffer.
    static void* write_handed(void* self);
    // Waits until the writer writes no more; returns how many buffers it wrote.
    std::uint32_t stop_writer();
    // Ends the writer's thread, if one was started by this process.
    void join_writer();
    // A buffer's records (or bytes) into the file, and text into the file.
    void write_out(const char* data, std::size_t size);
    void write_text(const char* data, std::size_t size);
    const char* finish();

    paths::Target target_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffers_;
    Format* format_ = nullptr;
    // The text of a format's records on the way to the file.
    static constexpr std::size_t TEXT = std::size_t{1} << 20;
    std::unique_ptr<char[]> text_;
    char* current_ = nullptr;
    std::uint64_t fill_ = 0;
    int error_ = 0;
    paths::Replacement replacement_;  // the temporary beside the target; none: written in place

    // Shared with the writer. The bytes of each buffer handed, set before it is handed.
    std::size_t sizes_[BUFFERS] = {};
    // Buffers handed, with LAST once none follows and FINISH when the writer then closes.
    std::atomic<std::uint32_t> handed_{0};
    // Buffers written, shifted by two, with WRITING while the writer writes one and STOPPED
    // once it may write no more.
    std::atomic<std::uint32_t> written_{0};
    static constexpr std::uint32_t LAST = 1u << 31, FINISH = 1u << 30, COUNT = FINISH - 1;
    static constexpr std::uint32_t WRITING = 1, STOPPED = 2, WRITTEN_SHIFT = 2;
    pthread_t writer_{};
    pid_t writer_process_ = 0;        // the process that started the writer; 0: none runs
    bool writing_here_ = true;        // no writer: each buffer is written when it is full
    bool closing_ = false;            // close_in_background() has handed the end over
    const char* finished_ = nullptr;  // what the writer's close found
};

// Every trace line of a value, made once, so that a line is one copy of a word; the first
// TRACE_LINE bytes of it count.
inline constexpr std::size_t TRACE_LINE = 5;
struct TraceLine {
    char text[8];
};
constexpr std::array<TraceLine, 256> trace_lines_of(char kind) {
    constexpr char HEX[] = "0123456789abcdef";
    std::array<TraceLine, 256> lines{};
    for (std::size_t v = 0; v < 256; ++v) lines[v] = {{kind, ' ', HEX[v >> 4], HEX[v & 15], '\n'}};
    return lines;
}
inline constexpr std::array<TraceLine, 256> TRACE_WRITE_LINES = trace_lines_of('W');
inline constexpr std::array<TraceLine, 256> TRACE_STATUS_LINES = trace_lines_of('S');

// The lines of TRACE_RUN writes of a value, made once, so that the repeated writes that went by
// quietly before a line (one to a few, mostly) are one copy of a cache line. Only the values
// below 32 are made: only the six values the tool may write are repeated quietly.
inline constexpr std::size_t TRACE_RUN = 12;
struct alignas(64) TraceRun {
    char text[64];
};
constexpr std::array<TraceRun, 32> trace_runs_of_writes() {
    std::array<TraceRun, 32> runs{};
    for (std::size_t v = 0; v < runs.size(); ++v) {
        for (std::size_t line = 0; line < TRACE_RUN; ++line) {
            for (std::size_t i = 0; i < TRACE_LINE; ++i)
                runs[v].text[line * TRACE_LINE + i] = TRACE_WRITE_LINES[v].text[i];
        }
    }
    return runs;
}
inline constexpr std::array<TraceRun, 32> TRACE_WRITE_RUNS = trace_runs_of_writes();
static_assert(TRACE_RUN * TRACE_LINE <= sizeof(TraceRun::text));

// `W xx`, `D`, `S xx`, `I 0`, `I 1`: one line per access and per interrupt change, hex in
// lower case. The run puts a record of two bytes per line, the kind, the repeated writes
// before it and the value; the writer's thread makes the lines.
class TraceWriter {
  public:
    enum Kind : std::uint8_t {
        DATA_WRITE,   // `W xx`, and xx is what the data lines hold from now on
        DATA_READ,    // `D`
        STATUS_READ,  // `S xx`
        INTERRUPTS,   // `I 0` or `I 1`
        REGISTER,     // no line: the value the data lines hold now
        REPEATS,      // no line of its own: the repeated writes only
    };
    // Repeated writes in one record; more take records of their own before it.
    static constexpr std::uint64_t MOST_REPEATS = 31;
    static constexpr int KIND_SHIFT = 5;

    TraceWriter() { out_.set_format(&format_); }
    bool open(const char* path, std::string* reason) { return out_.open(path, reason); }
    // Once file() has resolved the name.
    bool open(std::string* reason) { return out_.open(reason); }

    void data_write(std::uint8_t value) { record(DATA_WRITE, 0, value); }
    // The lines of count writes of value.
    void data_writes(std::uint8_t value, std::uint64_t count) {
        record(REGISTER, 0, value);
        repeats(count);
    }
    void data_read() { record(DATA_READ, 0, 0); }
    void status_read(std::uint8_t value) { record(STATUS_READ, 0, value); }
    void interrupts(bool enabled) { record(INTERRUPTS, 0, enabled ? 1 : 0); }
    // An access's line behind the lines of count writes that repeated the data lines' value.
    void after_repeats(Kind kind, std::uint64_t count, std::uint8_t value) {
        if (count > MOST_REPEATS) [[unlikely]] {
            repeats(count - MOST_REPEATS);
            count = MOST_REPEATS;
        }
        record(kind, count, value);
    }

    void drain() { out_.drain(); }
    bool close(std::string* reason) { return out_.close(reason); }
    int error() const { return out_.error(); }
    OutputFile& file() { return out_; }

  private:
    void record(Kind kind, std::uint64_t count, std::uint8_t value) {
        char* p = out_.room(2);
        p[0] = static_cast<char>(kind << KIND_SHIFT | count);
        p[1] = static_cast<char>(value);
        out_.commit(2);
    }
    void repeats(std::uint64_t count);

    // The lines of the records, on whichever thread writes them.
    class Lines final : public OutputFile::Format {
      public:
        const char* expand(const char* in, const char* end, char** out, char* out_end) override;

      private:
        std::uint8_t data_ = 0;  // what the data lines hold
    };
    Lines format_;  // before out_, whose writer uses it until out_ has ended
    OutputFile out_;
};

// The port lines as a waveform: enable, clock, reset and data of the data register, the return
// line, and whether interrupts are masked. Time is the access number: one step per access, a
// change written only when a line moved. The run puts a record of the state and its time per
// change; the writer's thread makes the time lines and the lines of the signals that moved.
class VcdWriter {
  public:
    // Bits of a line state: the data register's own four lines where they are, then these.
    static constexpr std::uint8_t RETURN_BIT = 0x20;
    static constexpr std::uint8_t MASKED_BIT = 0x40;
    static std::uint8_t state(std::uint8_t data, std::uint8_t return_line, bool masked) {
        constexpr std::uint8_t DATA_LINES = LINE_ENABLE | LINE_CLOCK | LINE_RESET | LINE_DATA;
        return static_cast<std::uint8_t>((data & DATA_LINES) | (return_line ? RETURN_BIT : 0) |
                                         (masked ? MASKED_BIT : 0));
    }

    VcdWriter() { out_.set_format(&format_); }
    // The unit of a time step, before open: "1 us" (one access of a real port, the default)
    // or "1 ns" for the times of a trace of a real run.
    void set_timescale(const char* timescale) { timescale_ = timescale; }
    // Writes the header and the lines' values before the first access.
    bool open(const char* path, std::uint8_t initial, std::string* reason) {
        return out_.resolve(path, reason) && open(initial, reason);
    }
    // The same once file() has resolved the name.
    bool open(std::uint8_t initial, std::string* reason);
    // The lines' state at time, which only grows (the access number, or any later time).
    void step(std::uint64_t time, std::uint8_t now) {
        if (now != last_) change(time, now);
    }
    // A last time step at the final access, so that viewers show the run to its end.
    void end(std::uint64_t time) {
        if (time > last_time_) put(TIME_ONLY, time);
    }
    void drain() { out_.drain(); }
    bool close(std::string* reason) { return out_.close(reason); }
    int error() const { return out_.error(); }
    OutputFile& file() { return out_; }

    // Records: the state (below 0x80) or TIME_ONLY, then the time from the last record's in a
    // byte, or 0 and the time itself in eight; TEXT, its length in a byte and the text.
    static constexpr std::uint8_t TIME_ONLY = 0x80, TEXT = 0x81;

  private:
    void change(std::uint64_t time, std::uint8_t now) {
        put(now, time);
        last_ = now;
    }
    void put(std::uint8_t what, std::uint64_t time) {
        char* p = out_.room(2 + sizeof time);
        p[0] = static_cast<char>(what);
        const std::uint64_t later = time - last_time_;
        last_time_ = time;
        if (later - 1 < 0xFF) {
            p[1] = static_cast<char>(later);
            out_.commit(2);
        } else {
            p[1] = 0;
            std::memcpy(p + 2, &time, sizeof time);
            out_.commit(2 + sizeof time);
        }
    }

    // The waveform's text, on whichever thread writes it.
    class Text final : public OutputFile::Format {
      public:
        void start(std::uint8_t initial);
        const char* expand(const char* in, const char* end, char** out, char* out_end) override;

      private:
        // The time of the last line. Its last eight digits, units in the lowest byte, each as
        // 0xF6 more than the digit, so that an addition carries through nines by itself: the
        // next time is a few instructions away and goes out as one word.
        struct Time {
            std::uint64_t now = 0;
            std::uint64_t digits = 0;
            std::size_t width = 1;        // digits in the time
            std::uint64_t wider_at = 10;  // the first time with one more digit
        };
        static char* time_line(Time& time, char* out, std::uint64_t to);
        static void set_digits(Time& time);
        std::uint8_t state_ = 0;
        Time time_;
    };
    Text format_;  // before out_, whose writer uses it until out_ has ended
    OutputFile out_;
    const char* timescale_ = "1 us";
    std::uint8_t last_ = 0;
    std::uint64_t last_time_ = 0;
};

}  // namespace sim
