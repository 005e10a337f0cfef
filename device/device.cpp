#include "device/device.h"

#include "cli/state.h"
#include "link/link.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

// Runs of 0 bits that the device skips between frames; they give it time between commands.
constexpr std::uint16_t COMMAND_PREAMBLE = 2000;
constexpr std::uint16_t PROGRAM_PREAMBLE = 200;
constexpr std::uint16_t FRAME_PREAMBLE = 64;
constexpr std::uint16_t SETTLE_DELAY = 100;  // data-register reads
constexpr std::uint16_t BYTE_BITS = 8;
constexpr int HANDSHAKE_ONES = 8;

template <std::size_t N>
void send_table(const frames::Bits<N>& table) {
    static_assert(N <= 0xFFFF, "a table's length is sent as a 16-bit count");
    send_bits(table.data(), static_cast<std::uint16_t>(N));
}

// Eight 1 bits and a 0: the device answers it with a busy period of its own.
void send_handshake() {
    for (int i = 0; i < HANDSHAKE_ONES; ++i) send_bit(1);
    send_bit(0);
}

}  // namespace

constinit frames::Bits<22> ADDRESS_FRAME =
    frames::write_pair(frames::SPACE_A, frames::REG_BLOCK, 0);
constinit frames::Bits<22> LOAD_FRAME = frames::write_pair(frames::SPACE_A, frames::REG_PAGE, 0);
constinit frames::Bits<11> READ_FRAME = frames::command_frame(frames::OP_READ, frames::REG_PAGE);

// The reset pulse and the first table run with interrupts masked: the device must see the
// start-up sequence unbroken from the reset on.
void device_init() {
    interrupts_disable();
    pulse_reset();
    send_table(INIT_SEQ_1);
    interrupts_enable();
    wait_ready();
    if (error_code != 0) return;
    send_table(INIT_SEQ_2);
    wait_ready();
    if (error_code != 0) return;
    send_table(INIT_SEQ_3);
}

void device_setup() {
    send_table(SETUP_SEQ);
    port_delay(SETTLE_DELAY);
    wait_ready();
    if (error_code != 0) return;
    send_handshake();
    wait_ready();
}

// After each read frame and one more bit time the device puts the register on the return line.
std::uint16_t device_read_id() {
    send_zeros(COMMAND_PREAMBLE);
    send_table(ID_CMD_HIGH);
    send_one();
    std::uint8_t high = 0;
    receive_bits_later(BYTE_BITS, &high);
    port_delay(SETTLE_DELAY);
    send_table(ID_CMD_LOW);
    send_one();
    std::uint8_t low = 0;
    receive_bits_later(BYTE_BITS, &low);
    send_one();
    send_table(ID_TAIL);
    receive_end();
    return static_cast<std::uint16_t>(high * 256 + low);
}

void device_erase() {
    send_zeros(COMMAND_PREAMBLE);
    port_delay(SETTLE_DELAY);
    send_table(ERASE_SEQ);
    wait_ready();
    if (error_code != 0) return;
    send_handshake();
    port_delay(SETTLE_DELAY);
    wait_ready();
}

void device_set_block(std::uint16_t block) {
    frames::put_field(ADDRESS_FRAME.data(), frames::FIELD_DATA, frames::DATA_BITS, block & 0xFFu);
    send_zeros(COMMAND_PREAMBLE);
    send_table(ADDRESS_FRAME);
}

void device_load_block(const std::uint8_t* data) {
    send_zeros(COMMAND_PREAMBLE);
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        frames::put_field(LOAD_FRAME.data(), frames::FIELD_INDEX, frames::INDEX_BITS, i);
        frames::put_field(LOAD_FRAME.data(), frames::FIELD_DATA, frames::DATA_BITS, data[i]);
        send_zeros(FRAME_PREAMBLE);
        send_table(LOAD_FRAME);
    }
}

void device_program_block() {
    send_zeros(PROGRAM_PREAMBLE);
    port_delay(SETTLE_DELAY);
    send_table(PROGRAM_SEQ);
    port_delay(SETTLE_DELAY);
    wait_ready();
    if (error_code != 0) return;
    send_handshake();
    port_delay(SETTLE_DELAY);
    wait_ready();
}

void device_prepare_read() {
    send_zeros(COMMAND_PREAMBLE);
    send_table(READ_SETUP_SEQ);
    wait_ready();
}

void device_read_block(std::uint8_t* destination) {
    send_zeros(COMMAND_PREAMBLE);
    for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
        frames::put_field(READ_FRAME.data(), frames::FIELD_INDEX, frames::INDEX_BITS, i);
        send_zeros(FRAME_PREAMBLE);
        send_table(READ_FRAME);
        send_one();
        receive_bits_later(BYTE_BITS, &destination[i]);
        send_one();
        send_table(READ_TAIL);
    }
    receive_end();
}
