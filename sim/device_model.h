// The simulated memory device: decodes the lines of the data register into frames, answers on
// the return line and keeps the 16 KiB of memory. It sees only what the tool does to the port.
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace sim {

// Data register lines as the adapter wires them.
constexpr std::uint8_t LINE_ENABLE = 0x01;
constexpr std::uint8_t LINE_CLOCK = 0x02;
constexpr std::uint8_t LINE_RESET = 0x04;
constexpr std::uint8_t LINE_DATA = 0x10;
// Status bit 4: a bit from the device, ready when low, and high through the pull-up when
// nothing drives it.
constexpr std::uint8_t STATUS_RETURN = 0x10;

constexpr std::size_t MEMORY_SIZE = 16384;
constexpr std::size_t PAGE_SIZE = 64;

// Registers and values the device knows.
constexpr std::uint8_t OP_WRITE_A = 0;  // operation bits 00: block number, page, key
constexpr std::uint8_t OP_READ = 1;     // operation bits 01
constexpr std::uint8_t OP_WRITE_B = 2;  // operation bits 10: command code and start
constexpr std::uint8_t OP_HANDSHAKE = 3;
constexpr std::uint8_t REG_BLOCK = 0xFA;
constexpr std::uint8_t REG_PAGE = 0x80;  // 80 + byte index
constexpr std::uint8_t REG_KEY_1 = 0xFC;
constexpr std::uint8_t REG_KEY_2 = 0xFE;
constexpr std::uint8_t REG_COMMAND = 0xF0;
constexpr std::uint8_t REG_START = 0xFF;
constexpr std::uint8_t REG_ID_HIGH = 0xF8;
constexpr std::uint8_t REG_ID_LOW = 0xF9;
constexpr std::uint8_t KEY_1 = 0x15;
constexpr std::uint8_t KEY_2 = 0x56;
constexpr std::uint8_t START = 0x12;
constexpr std::uint8_t CMD_START_UP = 0x09;
constexpr std::uint8_t CMD_SET_UP = 0x06;
constexpr std::uint8_t CMD_ERASE = 0x05;
constexpr std::uint8_t CMD_PROGRAM = 0x02;
constexpr std::uint8_t CMD_READ_BLOCK = 0x01;
// The six bits that follow operation 11 in a handshake: with the start bit and the operation
// bits, eight 1 bits and a 0.
constexpr std::uint8_t HANDSHAKE_BITS = 0x3E;

constexpr std::uint16_t DEFAULT_ID = 0xA53C;
// Several polls of the tool's ready wait, so that a wait that gave up too early shows.
constexpr std::uint32_t DEFAULT_BUSY_PULSES = 8;

inline bool is_page_register(std::uint8_t reg) {
    return (reg & 0xC0) == REG_PAGE;
}

// A frame that the device has decoded, for the protocol checker and for tests.
struct Event {
    enum Kind : std::uint8_t {
        WRITE,          // a write pair taken (maybe one that started a command)
        DROPPED,        // a write pair whose stop bits were not 1 1 1
        READ,           // a read frame; data is the value the device sends
        HANDSHAKE,      // operation 11 followed by 111110
        BAD_HANDSHAKE,  // operation 11 followed by other bits (in data)
    };
    Kind kind;
    std::uint8_t op = 0;       // OP_WRITE_A, OP_READ, OP_WRITE_B
    std::uint8_t operand = 0;  // the register
    std::uint8_t data = 0;
    std::uint8_t stop = 0;     // the three stop bits of a data frame
    std::uint8_t started = 0;  // the command code that this write started; 0 for none
    // The unlock key registers when the command started.
    std::uint8_t key_1 = 0;
    std::uint8_t key_2 = 0;
    bool operator==(const Event&) const = default;
};

// What a change of the data register from one value to another does to the device.
enum class Edge : std::uint8_t { NONE, RESTART, FALL_0, FALL_1, RISE };
constexpr Edge edge_of(std::uint8_t from, std::uint8_t to) {
    constexpr std::uint8_t LIVE = LINE_ENABLE | LINE_RESET;
    // Enable low, or reset high: the interface starts over.
    if ((to & LIVE) != LINE_ENABLE) return Edge::RESTART;
    // A clock edge counts only when both sides of it had the interface running.
    if ((from & LIVE) != LINE_ENABLE) return Edge::NONE;
    // The device latches the data line as the clock goes low, so the bit is the level in the
    // write that lowers the clock.
    if (from & ~to & LINE_CLOCK) return to & LINE_DATA ? Edge::FALL_1 : Edge::FALL_0;
    if (to & ~from & LINE_CLOCK) return Edge::RISE;
    return Edge::NONE;
}

class DeviceModel {
  public:
    DeviceModel() {
        memory_.fill(0xFF);
        page_.fill(0xFF);
        page_stuck_.fill(0);
    }

    // ---- faults and settings, before the run ----
    void set_identifier(std::uint16_t id) { id_ = id; }
    void set_busy_pulses(std::uint32_t pulses) { busy_pulses_ = pulses < 1 ? 1 : pulses; }
    // From the n-th busy period on (counted from 1) the device never becomes ready; 0: never.
    void set_hang_at(std::uint64_t period) { hang_at_ = period; }
    // No device in the adapter: the return line stays at the pull-up and nothing is decoded.
    void set_absent(bool absent);
    // The byte at address always reads value over the wire; memory keeps the stored byte.
    void set_stuck(std::uint16_t address, std::uint8_t value) { stuck_[address] = value; }

    std::array<std::uint8_t, MEMORY_SIZE>& memory() { return memory_; }
    const std::array<std::uint8_t, MEMORY_SIZE>& memory() const { return memory_; }

    // ---- the hot path ----

    // The data register went from `from` to `to` (never called for a repeated value). Returns
    // true when a frame was decoded; event() then describes it.
    bool lines(std::uint8_t from, std::uint8_t to) { return edge(edge_of(from, to)); }
    // The same for a change that edge_of() has told apart already.
    [[gnu::always_inline]] bool edge(Edge edge) {
        switch (edge) {
            case Edge::RESTART:
                restart();
                return false;
            case Edge::FALL_0:
                return falling_edge(false);
            case Edge::FALL_1:
                return falling_edge(true);
            case Edge::RISE:
                if (state_ == READING) rising_edge_in_read();
                return false;
            default:
                return false;
        }
    }

    // STATUS_RETURN when the return line is high, else 0.
    std::uint8_t return_line() const { return return_line_; }

    // A busy period ends now: a real device's busy length, as a trace of its run shows it, in
    // place of the model's count of pulses.
    void end_busy() {
        if (state_ == BUSY) become_ready();
    }

    const Event& event() const { return event_; }

    // ---- for tests ----
    bool busy() const { return state_ == BUSY || state_ == HUNG; }
    bool started() const { return started_; }
    std::uint64_t busy_periods() const { return busy_periods_; }
    // The faults as they were set, and whether the device hangs now.
    bool absent() const { return state_ == ABSENT; }
    std::uint64_t hang_at() const { return hang_at_; }
    std::uint32_t busy_pulses() const { return busy_pulses_; }
    bool hung() const { return state_ == HUNG; }
    std::uint8_t block_register() const { return block_; }
    std::uint8_t command_register() const { return command_; }
    const std::array<std::uint8_t, PAGE_SIZE>& page() const { return page_; }

  private:
    enum State : std::uint8_t {
        IDLE,       // between frames: 0 bits skipped
        COMMAND,    // start bit and operation bits
        OPERAND,    // the 8 operand bits
        DATA,       // the data frame of a write pair
        HANDSHAKE,  // the 6 bits after operation 11
        READING,    // the 11 bit times that the device owns after a read frame
        BUSY,       // counting clock pulses, taking no bits
        HUNG,       // busy for ever
        ABSENT,     // no device at all
    };

    [[gnu::always_inline]] bool falling_edge(bool bit) {
        switch (state_) {
            case IDLE:
                if (bit) {
                    state_ = COMMAND;
                    shift_ = 1;
                    left_ = 2;
                }
                return false;
            case BUSY:
                if (--left_ == 0) become_ready();
                return false;
            case READING:
                if (--left_ == 0) become_ready();
                return false;
            case HUNG:
            case ABSENT:
                return false;
            default:
                shift_ = shift_ << 1 | static_cast<std::uint32_t>(bit);
                if (--left_ != 0) return false;
                return field_complete();
        }
    }

    void rising_edge_in_read();
    bool field_complete();
    void write_register();
    void start_command();
    void start_busy();
    void become_ready() {
        state_ = IDLE;
        return_line_ = ready_level();
    }
    [[gnu::noinline]] void restart();
    std::uint8_t register_value(std::uint8_t reg) const;
    // Before its first start-up command the device never reports ready.
    std::uint8_t ready_level() const { return started_ ? 0 : STATUS_RETURN; }

    State state_ = IDLE;
    std::uint8_t return_line_ = STATUS_RETURN;
    std::uint32_t shift_ = 0;  // bits of the field being taken, the latest lowest
    std::uint32_t left_ = 0;   // bits still to come in the field, or pulses still busy
    std::uint8_t op_ = 0;
    std::uint8_t operand_ = 0;
    std::uint8_t read_value_ = 0;
    bool started_ = false;
    std::uint64_t busy_periods_ = 0;
    Event event_{Event::WRITE};

    // Registers; a restart of the interface clears them.
    std::uint8_t block_ = 0;
    std::uint8_t command_ = 0;  // 0: none held
    std::uint8_t key_1_ = 0;
    std::uint8_t key_2_ = 0;
    std::array<std::uint8_t, PAGE_SIZE> page_;
    // Page bytes that came from a stuck address by the last block read, and what they show.
    std::uint64_t page_stuck_mask_ = 0;
    std::array<std::uint8_t, PAGE_SIZE> page_stuck_;

    // Settings.
    std::uint16_t id_ = DEFAULT_ID;
    std::uint32_t busy_pulses_ = DEFAULT_BUSY_PULSES;
    std::uint64_t hang_at_ = 0;
    std::map<std::uint16_t, std::uint8_t> stuck_;

    std::array<std::uint8_t, MEMORY_SIZE> memory_;
};

}  // namespace sim
