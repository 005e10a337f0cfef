// The device's bit tables typed in bit for bit, and the device commands built from them with the
// line driver, step for step. The simulator's tests drive the model with these, so that the
// model is shown to answer exactly what the tool sends, whatever the tool's own tables in
// device/ look like.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "link/link.h"
#include "platform/platform.h"

namespace tables {

// Groups of 11 bits in sending order, blanks and line ends between them.
constexpr std::string_view INIT_SEQ_1 = R"(
11001010000 00000000000 00000000000 00000000000 00000000000 00000000000
00000000000 00000000000 00000000000 00000000000 00000000000 00000000000
11011110111 00000000111 11011110110 00000000111 10011111000 00111010111
10011111001 00000011111 11011110101 00000000111 11011110100 00000011111
10011111011 10000000111 11011111001 00110000111 11011111010 01000000111
11011110000 00001001111 11011111000 00000000111 11011111111 00010010111)";

// The group pairs that end INIT_SEQ_1, with two changes: the pair 10011111010 00000001111 is
// added, and the group behind 11011110000 is 00000110111 instead of 00001001111.
constexpr std::string_view INIT_SEQ_2 = R"(
11011110111 00000000111 11011110110 00000000111 10011111000 00111010111
10011111001 00000011111 11011110101 00000000111 11011110100 00000011111
10011111011 10000000111 11011111001 00110000111 11011111010 01000000111
10011111010 00000001111 11011110000 00000110111 11011111000 00000000111
11011111111 00010010111)";

// Four runs, each closed by two groups of zeros. The first and third differ only in the group
// behind 11011111001, and so do the second and fourth. At 76 groups, 836 bits, this is the longest
// table here.
constexpr std::string_view INIT_SEQ_3 = R"(
11011110111 00000000111 11011110100 00000011111 11011110101 00000000111
11011110110 00001000111 11011111000 01010001111 11011111001 11111100111
11011111010 00110000111 11011111111 00010010111 00000000000 00000000000
11011110111 00000000111 11011110100 00000011111 11011110101 00000000111
11011110110 00001000111 11011111000 01100000111 11011111001 11101010111
11011111010 00110000111 11011110111 00010000111 11011111111 00010010111
00000000000 00000000000 11011110111 00000000111 11011110100 00000011111
11011110101 00000000111 11011110110 00001000111 11011111000 01010001111
11011111001 11111101111 11011111010 00110000111 11011111111 00010010111
00000000000 00000000000 11011110111 00000000111 11011110100 00000011111
11011110101 00000000111 11011110110 00001000111 11011111000 01100000111
11011111001 11101000111 11011111010 00110000111 11011110111 00010000111
11011111111 00010010111 00000000000 00000000000)";

// Two pairs of its own, then the pairs of INIT_SEQ_2 with the group behind 10011111010 changed to
// 00000000111.
constexpr std::string_view SETUP_SEQ = R"(
11011110111 00010000111 11011100000 00000010111 11011110111 00000000111
11011110110 00000000111 10011111000 00111010111 10011111001 00000011111
11011110101 00000000111 11011110100 00000011111 10011111011 10000000111
11011111001 00110000111 11011111010 01000000111 10011111010 00000000111
11011110000 00000110111 11011111000 00000000111 11011111111 00010010111)";

constexpr std::string_view ID_CMD_HIGH = "10111111000";
// Twelve bits, since bits() drops the blank: the leading 1 follows the high byte just received,
// and the command proper differs from ID_CMD_HIGH in its last bit alone.
constexpr std::string_view ID_CMD_LOW = "1 10111111001";
constexpr std::string_view ID_TAIL = "1";

// Differs from PROGRAM_SEQ only in the group behind 11011110000, so a slip in that one group would
// turn one command into the other.
constexpr std::string_view ERASE_SEQ = R"(
10011111100 00010101111 10011111110 01010110111 11011110111 00000000111
11011110110 00000000111 10011111000 00111010111 10011111001 00000011111
11011110101 00000000111 11011110100 00000011111 10011111011 10000000111
11011111001 00110000111 11011111010 01000000111 11011110000 00000101111
11011111000 00000000111 11011111111 00010010111)";

// Positions 11 to 18 take the block number and the closing 111 stays: block 5 makes the second
// group 00000101111.
constexpr std::string_view ADDRESS_FRAME = "10011111010 00000000111";
// Positions 5 to 10 take the byte's index and 11 to 18 its value: index 3 with 0xA5 gives
// 10010000011 10100101111.
constexpr std::string_view LOAD_FRAME = "10010000000 00000000111";

constexpr std::string_view PROGRAM_SEQ = R"(
10011111100 00010101111 10011111110 01010110111 11011110111 00000000111
11011110110 00000000111 10011111000 00111010111 10011111001 00000011111
11011110101 00000000111 11011110100 00000011111 10011111011 10000000111
11011111001 00110000111 11011111010 01000000111 11011110000 00000010111
11011111000 00000000111 11011111111 00010010111)";

// PROGRAM_SEQ without its first two pairs, and with 00000001111 behind 11011110000.
constexpr std::string_view READ_SETUP_SEQ = R"(
11011110111 00000000111 11011110110 00000000111 10011111000 00111010111
10011111001 00000011111 11011110101 00000000111 11011110100 00000011111
10011111011 10000000111 11011111001 00110000111 11011111010 01000000111
11011110000 00000001111 11011111000 00000000111 11011111111 00010010111)";

// Positions 5 to 10 take the byte's index, as in LOAD_FRAME; there is no second group, because the
// value comes back from the device.
constexpr std::string_view READ_FRAME = "10110000000";
constexpr std::string_view READ_TAIL = "1";

// One element per bit, as the tool holds its tables.
inline std::vector<std::uint8_t> bits(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (char c : text)
        if (c == '0' || c == '1') out.push_back(c == '1');
    return out;
}

// A field written most significant bit first into positions from..from+width-1.
inline void put_field(std::vector<std::uint8_t>& table, std::size_t from, int width,
                      unsigned value) {
    // The table must already reach from + width; nothing here grows it. Bits of value above width
    // are dropped: 5 in a width of 6 is written as 000101.
    for (int i = 0; i < width; ++i) table[from + i] = (value >> (width - 1 - i)) & 1;
}

inline void send(const std::vector<std::uint8_t>& table) {
    // The length goes out as 16 bits, so a table may hold at most 65535 elements.
    send_bits(table.data(), static_cast<std::uint16_t>(table.size()));
}

// Eight 1 bits and a 0, each its own bit.
inline void handshake() {
    for (int i = 0; i < 8; ++i) send_bit(1);
    send_bit(0);
}

// The device commands, step for step. wait is called for every
// ready wait, so that a test can look at the device first; it must call wait_ready.
struct Tool {
    // A plain function pointer: a test can put in a function or a lambda without captures, so
    // whatever it records must live outside the lambda.
    void (*wait)() = wait_ready;
    // Copies of the frames that the methods below patch in place. Each use rewrites the whole
    // field, so nothing of an earlier block or byte remains.
    std::vector<std::uint8_t> address = bits(ADDRESS_FRAME);
    std::vector<std::uint8_t> load = bits(LOAD_FRAME);
    std::vector<std::uint8_t> read = bits(READ_FRAME);

    void init() {
        // Interrupts stay off from the reset to the last bit of the first sequence, and are on
        // again before the wait, however long that takes.
        interrupts_disable();
        pulse_reset();
        send(bits(INIT_SEQ_1));
        interrupts_enable();
        wait();
        // A failed wait shows only in error_code, so the remaining steps are dropped here and the
        // caller has to look at it too.
        if (error_code != 0) return;
        send(bits(INIT_SEQ_2));
        wait();
        if (error_code != 0) return;
        send(bits(INIT_SEQ_3));
    }
    void setup() {
        send(bits(SETUP_SEQ));
        port_delay(100);
        wait();
        if (error_code != 0) return;
        handshake();
        // The outcome of this last wait is left in error_code for the caller, as start() reads it.
        wait();
    }
    std::uint16_t read_id() {
        send_zeros(2000);
        send(bits(ID_CMD_HIGH));
        send_one();
        std::uint8_t high = receive_bits(8);
        port_delay(100);
        send(bits(ID_CMD_LOW));
        send_one();
        std::uint8_t low = receive_bits(8);
        send_one();
        send(bits(ID_TAIL));
        // The high byte was received first: 0x12 and then 0x34 give 0x1234.
        return static_cast<std::uint16_t>(high << 8 | low);
    }
    void erase() {
        send_zeros(2000);
        port_delay(100);
        send(bits(ERASE_SEQ));
        wait();
        if (error_code != 0) return;
        handshake();
        port_delay(100);
        wait();
    }
    void set_block(std::uint16_t block) {
        // Only the low eight bits fit the frame, so block 300 is sent as 44.
        put_field(address, 11, 8, block & 0xFF);
        send_zeros(2000);
        send(address);
    }
    void load_block(const std::uint8_t* data) {
        // The frames carry index and value but no block number; that goes out separately, through
        // set_block. data must hold 64 bytes, as many as the six index bits can name.
        send_zeros(2000);
        for (unsigned i = 0; i < 64; ++i) {
            put_field(load, 5, 6, i);
            put_field(load, 11, 8, data[i]);
            send_zeros(64);
            send(load);
        }
    }
    void program_block() {
        send_zeros(200);
        port_delay(100);
        send(bits(PROGRAM_SEQ));
        // Unlike erase(), this pauses between the sequence and the first wait as well as behind
        // the handshake.
        port_delay(100);
        wait();
        if (error_code != 0) return;
        handshake();
        port_delay(100);
        wait();
    }
    void prepare_read() {
        send_zeros(2000);
        send(bits(READ_SETUP_SEQ));
        // Nothing is returned: error_code tells whether read_block may follow.
        wait();
    }
    // Fills 64 bytes of destination. There is no ready wait in here, so prepare_read has to have
    // done its own before.
    void read_block(std::uint8_t* destination) {
        send_zeros(2000);
        for (unsigned i = 0; i < 64; ++i) {
            put_field(read, 5, 6, i);
            send_zeros(64);
            send(read);
            send_one();
            destination[i] = receive_bits(8);
            send_one();
            send(bits(READ_TAIL));
        }
    }
    // What every command of the tool does first.
    std::uint16_t start() {
        port_write_data(0x01);
        init();
        // The 0 returned on failure could also be read as an ID, so error_code is what tells the
        // two apart.
        if (error_code != 0) return 0;
        setup();
        if (error_code != 0) return 0;
        return read_id();
    }
};

}  // namespace tables
