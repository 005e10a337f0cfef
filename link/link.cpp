#include "link/link.h"

#include <cstdio>

#include "cli/state.h"
#include "platform/platform.h"

static_assert(LINES_ZERO_LOW == LINES_IN_USE, "the device is opened with the low phase of a 0 bit");

namespace {

// The accumulator of receive_bits holds the last eight samples; the others are shifted out.
constexpr unsigned ACCUMULATOR_BITS = 8;
// One block's bytes; a longer sequence is resolved in parts, which only costs a transfer more.
constexpr unsigned MOST_PENDING = 64;

// A byte of the sequence whose samples are still on their way.
struct PendingByte {
    std::uint8_t* value;
    std::uint16_t count;
    std::uint8_t samples[ACCUMULATOR_BITS];
};
PendingByte pending[MOST_PENDING];
unsigned pending_count = 0;
// Where the samples that the accumulator shifts out land.
std::uint8_t shifted_out = 0;

// Every clock phase lasts two writes, so that the device sees each level for at least two
// port access times.
inline void write_twice(std::uint8_t value) {
    port_write_data(value);
    port_write_data(value);
}

// A wait that has gone on for longer is said once on standard error: on a port whose every
// poll is a round trip (a USB bridge) the whole bound takes about 100 s, which in silence looks
// like a hang.
constexpr std::uint64_t LONG_WAIT_MS = 2000;
bool long_wait_said = false;

void say_long_wait(unsigned polls) {
    long_wait_said = true;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: %s: no answer from the device for more than %u s (%u of %u polls so far); "
                  "the run ends by itself after the last poll, or at once with kill %ld\n",
                  platform_program_name, step_name(device_step),
                  static_cast<unsigned>(LONG_WAIT_MS / 1000), polls,
                  READY_ROUNDS * READY_POLLS_PER_ROUND, platform_process_id());
    console_say(line);
}

void note_wait(std::uint32_t polls) {
    if (ready_waits < NOTED_WAITS) ready_wait_polls[ready_waits] = polls;
    ++ready_waits;
}

}  // namespace

std::uint32_t ready_wait_polls[NOTED_WAITS];
unsigned ready_waits = 0;

void port_delay(std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) port_read_data();
}

// The device samples on the falling edge, so the bit goes on the data line with the rising
// clock and stays there through the low phase.
void send_bit(std::uint8_t bit) {
    if (bit != 0) {
        write_twice(LINES_ONE_HIGH);
        write_twice(LINES_IDLE);
    } else {
        write_twice(LINES_ZERO_HIGH);
        write_twice(LINES_ZERO_LOW);
    }
    write_twice(LINES_IDLE);
}

void send_one() {
    send_bit(1);
}

void send_zeros(std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) send_bit(0);
}

void send_bits(const std::uint8_t* bits, std::uint16_t count) {
    write_twice(LINES_IDLE);
    for (std::uint16_t i = 0; i < count; ++i) send_bit(bits[i]);
    write_twice(LINES_IDLE);
}

// The device drives the return line after each rising edge; it is sampled while the clock is
// low, so the last rising edge is followed by a fall and no sample.
std::uint8_t receive_bits(std::uint16_t count) {
    std::uint8_t value = 0;
    write_twice(LINES_ONE_HIGH);
    for (std::uint16_t i = 0; i < count; ++i) {
        value = static_cast<std::uint8_t>(value << 1);
        write_twice(LINES_IDLE);
        if (port_read_status() & STATUS_RETURN) value |= 1;
        write_twice(LINES_ONE_HIGH);
    }
    write_twice(LINES_IDLE);
    return value;
}

void receive_bits_later(std::uint16_t count, std::uint8_t* value) {
    if (pending_count == MOST_PENDING) receive_end();
    PendingByte& byte = pending[pending_count++];
    byte.value = value;
    byte.count = count;
    const unsigned first_kept = count > ACCUMULATOR_BITS ? count - ACCUMULATOR_BITS : 0;
    write_twice(LINES_ONE_HIGH);
    for (unsigned i = 0; i < count; ++i) {
        write_twice(LINES_IDLE);
        port_sample_status(i >= first_kept ? &byte.samples[i - first_kept] : &shifted_out);
        write_twice(LINES_ONE_HIGH);
    }
    write_twice(LINES_IDLE);
}

void receive_end() {
    port_resolve_samples();
    for (unsigned b = 0; b < pending_count; ++b) {
        const PendingByte& byte = pending[b];
        const unsigned kept = byte.count < ACCUMULATOR_BITS ? byte.count : ACCUMULATOR_BITS;
        std::uint8_t value = 0;
        for (unsigned i = 0; i < kept; ++i) {
            value = static_cast<std::uint8_t>(value << 1);
            if (byte.samples[i] & STATUS_RETURN) value |= 1;
        }
        *byte.value = value;
    }
    pending_count = 0;
}

// The device counts clock pulses while it is busy, so the wait clocks it between polls. The
// port's clock is read once a round, which costs a fast port nothing.
void wait_ready() {
    if (error_code != 0) return;
    const std::uint64_t began = port_clock_ms();
    for (std::uint16_t round = 0; round < READY_ROUNDS; ++round) {
        for (std::uint16_t poll = 0; poll < READY_POLLS_PER_ROUND; ++poll) {
            write_twice(LINES_ONE_HIGH);
            write_twice(LINES_IDLE);
            if ((port_read_status() & STATUS_RETURN) == 0) {
                note_wait(round * READY_POLLS_PER_ROUND + poll + 1u);
                return;
            }
        }
        if (!long_wait_said && port_clock_ms() - began > LONG_WAIT_MS)
            say_long_wait((round + 1u) * READY_POLLS_PER_ROUND);
    }
    note_wait(READY_ROUNDS * READY_POLLS_PER_ROUND);
    fail(ERROR_NO_DEVICE, REASON_NOT_READY)->value = READY_ROUNDS * READY_POLLS_PER_ROUND;
}

void pulse_reset() {
    port_write_data(LINES_RESET);
    port_delay(RESET_DELAY);
    port_write_data(LINES_ZERO_LOW);
}
