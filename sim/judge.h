// The judge of a trace: a run of the simulator or of a real port, read back line by line and
// replayed through the device model and the protocol checker. It reports every protocol
// violation, the run cut into its steps with the polls of each ready wait, the identifier read,
// every status read that the model would have answered otherwise, and, when the trace carries
// times, the access periods and clock phases against the run's floor and the long gaps.
//
// A trace is the simulator's lines (`W xx`, `D`, `S xx`, `I 0`, `I 1`), each of them followed,
// in a trace of a real run, by ` @T`: the time of the access in nanoseconds from the run's
// first access. Lines that begin with `#` are comments; a real run's trace begins with one that
// names the run:
//
//     # lptprog trace; driver ppdev; port /dev/parport0; floor_ns 1000
//
// The device's busy periods are taken as the trace shows them: the model stays busy until the
// trace reads ready, so that a device slower or faster than the model is measured, not blamed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/checker.h"
#include "sim/device_model.h"
#include "sim/writers.h"

namespace sim {

struct Options;

// What the model holds before the run: the identifier it answers and, when the device's
// contents are known, those; otherwise each byte is taken as the trace first reads it.
struct JudgeSettings {
    std::uint16_t id = DEFAULT_ID;
    const std::array<std::uint8_t, MEMORY_SIZE>* contents = nullptr;
    // Opened by the caller: the trace as a waveform, timed in nanoseconds when the trace has
    // times (the caller sets the timescale once the first access shows which).
    VcdWriter* vcd = nullptr;
};

class Judge {
  public:
    // The tool's ready wait gives up after this many polls, and each of its delays is this
    // many reads of the data register.
    static constexpr std::uint32_t READY_POLLS = 100000;
    static constexpr std::uint32_t DELAY_READS = 100;
    // A pause between two accesses, with the lines in use, longer than this is a gap.
    static constexpr std::uint64_t GAP_NS = 1000000;
    // Findings and gaps beyond these many are counted, not kept.
    static constexpr std::size_t KEPT = 1000;
    static constexpr std::size_t GAPS_KEPT = 20;

    enum StepKind : std::uint8_t {
        START_UP,
        SET_UP,
        IDENTIFIER,
        ERASE,
        BLOCK,      // a block number written, its command still to come
        PROGRAM,    // pages loaded, the block number written, the program command
        READ_BACK,  // the block number written, the read command, the 64 bytes read
        COMMAND,    // a command of another code
        HANDSHAKE,  // a handshake of no step
        READ,       // a read of another register
    };
    struct Wait {
        std::uint64_t first = 0, last = 0;   // the first write of its first poll, its last read
        std::uint64_t began = 0, ended = 0;  // their times
        std::uint32_t polls = 0;
        bool ready = false;  // it ended with a poll that read ready
    };
    struct Step {
        StepKind kind = START_UP;
        std::uint8_t phase = 0;  // how far its device work has come
        bool pending = false;    // opened by a page or block write, its command still to come
        bool has_block = false;  // a pending step whose block number has been written
        std::uint8_t block = 0;  // the block number; the code of a COMMAND, the register of a READ
        std::uint64_t first = 0, last = 0;   // its accesses
        std::uint64_t began = 0, ended = 0;  // their times
        std::uint32_t reads = 0;             // bytes read in a READ_BACK
        std::vector<Wait> waits;
    };
    struct Finding {
        std::uint64_t access;
        std::uint64_t time;
        std::string text;
    };
    struct Gap {
        std::uint64_t access;  // the access after it
        std::uint64_t length;
    };
    // Access periods or clock phases: their count, shortest, median and those below a bound.
    class Spread {
      public:
        void add(std::uint64_t value, std::uint64_t access, std::uint64_t time);
        std::uint64_t count() const { return count_; }
        std::uint64_t shortest() const { return shortest_; }
        std::uint64_t shortest_at() const { return shortest_at_; }
        std::uint64_t median() const;
        // How many were below bound, the first of them and where; set before the first add.
        void set_bound(std::uint64_t bound) { bound_ = bound; }
        std::uint64_t below() const { return below_; }
        std::uint64_t first_below() const { return first_below_; }
        std::uint64_t first_below_at() const { return first_below_at_; }
        std::uint64_t first_below_time() const { return first_below_time_; }

      private:
        static constexpr std::size_t SMALL = 1 << 16;  // counted one by one up to here
        std::vector<std::uint64_t> small_ = std::vector<std::uint64_t>(SMALL);
        std::map<std::uint64_t, std::uint64_t> large_;
        std::uint64_t count_ = 0, shortest_ = 0, shortest_at_ = 0;
        std::uint64_t bound_ = 0, below_ = 0, first_below_ = 0, first_below_at_ = 0;
        std::uint64_t first_below_time_ = 0;
    };

    explicit Judge(const JudgeSettings& settings = {});

    // The next bytes of the trace, in any pieces. False once a line is not a trace line, or
    // its time goes back; error() then says which and why, and the judge takes nothing more.
    bool feed(const char* data, std::size_t size);
    // The end of the trace: a last line without its line end was cut, unless it could not
    // have begun a trace line (false then, as from feed). Then the findings, the steps and the
    // timing hold.
    bool finish();

    const std::string& error() const { return error_; }
    // The waveform could not be made; error() is the system's reason.
    bool vcd_failed() const { return vcd_failed_; }
    // 0 when the run is clean, 1 after a violation, a difference from the model or a cut.
    int status() const { return findings_total_ > 0 || cut_ ? 1 : 0; }
    // The report, one line each: the verdict (the step and the reason first), the trace, the
    // findings, the steps, the timing and the gaps.
    std::string report() const;

    // ---- the parts of the report ----
    std::uint64_t accesses() const { return accesses_; }
    bool timed() const { return timed_ == TIMED; }
    std::uint64_t duration_ns() const { return last_time_ - first_time_; }
    const std::vector<Finding>& findings() const { return findings_; }
    std::uint64_t findings_total() const { return findings_total_; }
    const std::vector<Step>& steps() const { return steps_; }
    bool cut() const { return cut_; }
    const std::string& cut_reason() const { return cut_reason_; }
    // The identifier as the trace read it, when it read both bytes.
    bool identifier_read() const { return id_bytes_ == 3; }
    std::uint16_t identifier() const { return static_cast<std::uint16_t>(id_high_ << 8 | id_low_); }
    // The header's fields; floor_ns() is meaningful when has_floor().
    const std::string& driver() const { return driver_; }
    const std::string& port() const { return port_; }
    bool has_floor() const { return has_floor_; }
    std::uint64_t floor_ns() const { return floor_ns_; }
    const Spread& periods() const { return periods_; }
    const Spread& clock_high() const { return clock_high_; }
    const Spread& clock_low() const { return clock_low_; }
    const std::vector<Gap>& gaps() const { return gaps_; }
    std::uint64_t gaps_total() const { return gaps_total_; }
    std::uint64_t gaps_length() const { return gaps_length_; }
    // The step that holds an access, by the cut of the run.
    const Step* step_of(std::uint64_t access) const;
    static std::string step_name(const Step& step);
    // Whether all of the step's device work is in the trace.
    static bool complete(const Step& step);

  private:
    enum Timing : std::uint8_t { UNKNOWN, TIMED, UNTIMED };
    enum ItemKind : std::uint8_t {
        ITEM_START,        // a command started (code)
        ITEM_SHAKE,        // a handshake
        ITEM_READ,         // a read frame (register)
        ITEM_WAIT,         // a ready wait ended
        ITEM_PAGE,         // a page byte written
        ITEM_BLOCK,        // the block number written (block)
        ITEM_EMPTY_START,  // a start with no command held
    };

    bool line(const char* text, std::size_t size);
    static bool could_begin_a_line(const std::string& text);
    bool header(const char* text, std::size_t size);
    bool refuse(const std::string& why);
    bool refuse_long(const std::string& start);
    void access(char kind, std::uint8_t value, std::uint64_t time);
    void write(std::uint8_t value);
    void status(std::uint8_t value);
    void event(const Event& e);
    void checked(std::size_t before);
    void find(std::uint64_t access, std::uint64_t time, std::string text);
    std::uint64_t time_of(std::uint64_t access) const { return times_[access % TIMES]; }

    void close_wait(bool cut = false);
    void begin_read(std::uint8_t reg);
    void end_read();
    void end_delay();

    void item(ItemKind kind, std::uint8_t value, const Wait* wait = nullptr);
    bool takes(Step& step, ItemKind kind, std::uint8_t value);
    // A new step from the access after the current one's last; a current one that took
    // nothing gives way to it.
    void open_step(StepKind kind, bool pending, std::uint8_t block);
    // The step's accesses reach this one.
    void reach(Step& step, std::uint64_t access, std::uint64_t time) {
        if (access < step.last) return;
        step.last = access;
        step.ended = time;
        if (access < accesses_) after_last_time_ = time_of(access + 1);
    }
    Step& current() { return steps_.back(); }

    JudgeSettings settings_;
    DeviceModel model_;
    ProtocolChecker checker_;

    // Reading.
    std::string carry_;  // a line cut by the end of a piece
    bool carry_overflow_ = false;
    std::uint64_t line_ = 0;
    std::string error_;
    bool failed_ = false;
    bool vcd_failed_ = false;
    Timing timed_ = UNKNOWN;

    // The header.
    std::string driver_, port_;
    bool has_floor_ = false;
    std::uint64_t floor_ns_ = 0;

    // The port.
    std::uint64_t accesses_ = 0;
    std::uint8_t data_ = 0;
    bool masked_ = false;
    std::uint8_t vcd_return_ = STATUS_RETURN;  // as the last status read showed it
    static constexpr std::size_t TIMES = 8;
    std::array<std::uint64_t, TIMES> times_ = {};  // the times of the last accesses
    std::uint64_t first_time_ = 0, last_time_ = 0;
    std::uint64_t after_last_time_ = 0;  // the time of the access after the step's last
    bool rested_ = false;                // the last access put the lines to rest
    std::uint64_t last_edge_ = 0;  // the access of the last clock edge with the lines live, or 0
    std::uint64_t last_edge_time_ = 0;

    // The device's contents as far as they are known: a mask of the known bits of each byte,
    // and of each byte of the page as the last read command filled it (the tool reads the page
    // only so).
    std::array<std::uint8_t, MEMORY_SIZE> known_ = {};
    std::array<std::uint8_t, PAGE_SIZE> page_known_ = {};
    std::uint8_t page_block_ = 0;  // the block that the last read command put into the page

    // A read frame: the device owns the next 11 bit times, whose samples make the byte.
    static constexpr std::uint32_t READ_BIT_TIMES = 11;
    std::uint32_t read_falls_ = 0;  // falls still to come in the device's bit times
    bool reading_ = false;
    std::uint8_t read_register_ = 0;
    std::uint32_t samples_ = 0;
    std::uint32_t trace_bits_ = 0, model_bits_ = 0;
    std::array<std::uint64_t, 8> sample_access_ = {};  // the last eight samples' accesses
    std::array<std::uint64_t, 8> sample_time_ = {};
    std::uint8_t id_high_ = 0, id_low_ = 0, id_bytes_ = 0;

    // A ready wait: the polls outside read frames.
    bool waiting_ = false;
    Wait wait_;
    std::uint32_t wait_differs_ = 0;
    std::uint64_t wait_differs_at_ = 0, wait_differs_time_ = 0;
    bool wait_before_start_ = false;
    bool silent_ = false;  // a wait has given up

    // A delay: a run of data-register reads.
    std::uint32_t delay_reads_ = 0;

    std::vector<Step> steps_;
    std::vector<Finding> findings_;
    std::uint64_t findings_total_ = 0;
    bool cut_ = false;
    std::string cut_reason_;

    Spread periods_, clock_high_, clock_low_;
    std::vector<Gap> gaps_;
    std::uint64_t gaps_total_ = 0, gaps_length_ = 0;
};

// lptprog-sim --judge FILE [--vcd OUT] [--id HEX] [--image FILE]: the report on standard
// output and the status: 0 clean, 1 a finding or a cut, 2 when the trace, the image or the
// waveform cannot be read or written (one line on standard error). vcd is made by the front
// end when --vcd is given, so that a signal removes what it has begun.
int judge_trace(const Options& options, VcdWriter* vcd);

}  // namespace sim
