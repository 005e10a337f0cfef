// The FTDI driver's stream: each port access is one byte in program order through the chip's
// interface in synchronous bit-bang (a write its new value, a data or status read the value
// already on the lines), and the chip reads its bits back at the same tick into its receive
// FIFO.
//
// A USB round trip costs about a millisecond, so the bytes are batched: writes are queued, a
// status read queues its byte too, and the transfer goes out when a value is needed, at each
// poll of a ready wait and at the end of a receive sequence. The bytes go out in write
// transfers of at most libftdi's chunk (a larger one would be split, and its later parts could
// pass the next transfer), several in flight, with one read transfer beside them taking the
// bytes back: in synchronous bit-bang the chip stops when its receive FIFO is full, so the
// FIFO must be drained while a long run of writes is still going out.
#include "platform/drivers/ftdi/ftdi.h"

#if LPT_FTDI

#include <ftdi.h>
#include <time.h>

#include "wire/wire.h"

namespace ftdi_port {

std::uint8_t pins_of[256];
std::uint8_t return_mask = 0;
std::uint64_t tick_ps = 0;

}  // namespace ftdi_port

namespace {

using ftdi_port::chip;
using ftdi_port::TRANSFER_BYTES;

// Write transfers that may be under way at once, the one being filled not counted.
constexpr unsigned TRANSFERS_IN_FLIGHT = 3;
constexpr unsigned TRANSFER_SLOTS = TRANSFERS_IN_FLIGHT + 1;
// Samples whose values are on their way: a block's 512 received bits and more.
constexpr unsigned MOST_SAMPLES = 1024;

// Set once a transfer has failed or the last one has begun: the end sends nothing more.
bool ended = false;
std::uint8_t on_the_pins = 0;

struct Transfer {
    unsigned char bytes[TRANSFER_BYTES];
    ftdi_transfer_control* under_way;
    std::uint64_t end;  // the stream position after its last byte
};
Transfer transfers[TRANSFER_SLOTS];
unsigned filling = 0;  // the slot that takes the next byte
unsigned filled = 0;
unsigned oldest = 0;  // the oldest write under way, when in_flight is not 0
unsigned in_flight = 0;

// Stream positions, counted in bytes from the start: queued, in write transfers, asked for
// by read transfers, and back.
std::uint64_t queued = 0;
std::uint64_t sent = 0;
std::uint64_t asked = 0;
std::uint64_t back = 0;

// The one read under way (libftdi keeps one read buffer per interface) and where its bytes go.
unsigned char read_back[TRANSFER_SLOTS * TRANSFER_BYTES];
ftdi_transfer_control* reading = nullptr;
std::uint64_t reading_from = 0;

struct Sample {
    std::uint64_t at;
    std::uint8_t* into;
};
Sample samples[MOST_SAMPLES];
unsigned sample_count = 0;
unsigned sample_next = 0;
std::uint8_t status_now = 0;

// When the last transfers began on the chip, for the times of their accesses. A transfer ends
// full, or where a value was needed, so between two resolutions of a recording there are at
// most these many.
struct Began {
    std::uint64_t first;  // the stream position of its first byte
    std::uint64_t ns;     // when the chip clocked that byte, on the monotonic clock
};
constexpr unsigned TIMED_TRANSFERS = 512;
static_assert(TIMED_TRANSFERS >= MOST_UNRESOLVED_ACCESSES / TRANSFER_BYTES +
                                     MOST_UNRESOLVED_ACCESSES / MOST_SAMPLES + 2);
bool keeping_times = false;
Began began[TIMED_TRANSFERS];
std::uint64_t transfers_begun = 0;
std::uint64_t chip_free_ns = 0;  // when the chip has clocked out all that it has been sent
constexpr std::uint64_t PS_PER_NS = 1000;

// ---- a failure mid-run --------------------------------------------------------------------

// A transfer that fails (the chip unplugged, most often) ends the run: with the lines out of
// reach, nothing can put them to rest.
[[noreturn, gnu::cold, gnu::noinline]] void lost() {
    ended = true;
    exit_with_line("%s: a USB transfer failed: %s", ftdi_port::port_name(),
                   ftdi_get_error_string(chip));
}

// libftdi gives no text for a transfer that ends short or with a bad status (a timeout, most
// often): the line says which it was and how far it got (got < 0: it did not complete).
[[noreturn, gnu::cold, gnu::noinline]] void cut_short(const char* transfer, int got,
                                                      std::uint64_t size) {
    ended = true;
    const auto bytes = static_cast<unsigned long long>(size);
    if (got < 0)
        exit_with_line("%s: a USB transfer failed: a %s of %llu bytes did not complete",
                       ftdi_port::port_name(), transfer, bytes);
    exit_with_line("%s: a USB transfer failed: a %s of %llu bytes ended after %d",
                   ftdi_port::port_name(), transfer, bytes, got);
}

// ---- the transfers ------------------------------------------------------------------------

std::uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000 +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The chip takes the transfer's bytes as they arrive, one a tick, after what it still has.
void note_beginning(std::uint64_t first, unsigned bytes) {
    const std::uint64_t now = monotonic_ns();
    const std::uint64_t start = now > chip_free_ns ? now : chip_free_ns;
    began[transfers_begun++ % TIMED_TRANSFERS] = {first, start};
    chip_free_ns = start + (bytes * ftdi_port::tick_ps + PS_PER_NS - 1) / PS_PER_NS;
}

std::uint8_t status_of(unsigned char pins) {
    return (pins & ftdi_port::return_mask) != 0 ? STATUS_RETURN : 0;
}

// The samples whose bytes the finished read brought back.
void hand_out_samples() {
    while (sample_next < sample_count && samples[sample_next].at < back) {
        const Sample& sample = samples[sample_next++];
        *sample.into = status_of(read_back[sample.at - reading_from]);
    }
    if (sample_next == sample_count) sample_next = sample_count = 0;
}

// A read of every byte sent and not yet asked for, unless one is under way.
void keep_reading() {
    if (reading != nullptr || asked == sent) return;
    const std::uint64_t left = sent - asked;
    const int size = static_cast<int>(left < sizeof read_back ? left : sizeof read_back);
    reading = ftdi_read_data_submit(chip, read_back, size);
    if (reading == nullptr) lost();
    reading_from = asked;
    asked += static_cast<std::uint64_t>(size);
}

void finish_reading() {
    const std::uint64_t size = asked - reading_from;
    const int got = ftdi_transfer_data_done(reading);
    reading = nullptr;
    if (got < 0 || static_cast<std::uint64_t>(got) != size) cut_short("read", got, size);
    back = asked;
    hand_out_samples();
}

// The chip takes a write only while its receive FIFO has room, so its bytes must be asked
// back before it is waited for.
void finish_oldest_write() {
    Transfer& transfer = transfers[oldest];
    while (asked < transfer.end) {
        if (reading != nullptr) finish_reading();
        keep_reading();
    }
    const int size = transfer.under_way->size;
    const int got = ftdi_transfer_data_done(transfer.under_way);
    // The bytes a short write did not send would be taken from the writes after it.
    if (got != size) {
        transfer.under_way = nullptr;
        cut_short("write", got, static_cast<std::uint64_t>(size));
    }
    transfer.under_way = nullptr;
    oldest = (oldest + 1) % TRANSFER_SLOTS;
    --in_flight;
    keep_reading();
}

void send_filled() {
    if (filled == 0) return;
    Transfer& transfer = transfers[filling];
    if (keeping_times) note_beginning(sent, filled);
    transfer.under_way = ftdi_write_data_submit(chip, transfer.bytes, static_cast<int>(filled));
    if (transfer.under_way == nullptr) lost();
    sent += filled;
    transfer.end = sent;
    filled = 0;
    filling = (filling + 1) % TRANSFER_SLOTS;
    ++in_flight;
    keep_reading();
    if (in_flight == TRANSFERS_IN_FLIGHT) finish_oldest_write();
}

inline void queue(std::uint8_t pins) {
    transfers[filling].bytes[filled++] = pins;
    ++queued;
    if (filled == TRANSFER_BYTES) [[unlikely]]
        send_filled();
}

// Everything queued goes out and comes back; every sample has its value.
void resolve_all() {
    send_filled();
    while (back < sent) {
        keep_reading();
        finish_reading();
    }
    while (in_flight != 0) finish_oldest_write();
}

}  // namespace

namespace ftdi_port {

void start_stream(std::uint8_t at_rest) {
    on_the_pins = pins_of[at_rest];
}

void write_data(std::uint8_t value) {
    on_the_pins = pins_of[value];
    queue(on_the_pins);
}

std::uint8_t read_data() {
    queue(on_the_pins);
    return 0;
}

void sample_status(std::uint8_t* sample) {
    if (sample_count == MOST_SAMPLES) [[unlikely]]
        resolve_all();
    samples[sample_count++] = {queued, sample};
    queue(on_the_pins);
}

void resolve_samples() {
    resolve_all();
}

// A ready wait decides on this value, so it goes out and comes back at once.
std::uint8_t read_status() {
    sample_status(&status_now);
    resolve_all();
    return status_now;
}

void end_stream() {
    if (ended) return;
    ended = true;
    resolve_all();
}

void keep_times() {
    keeping_times = true;
}

// Asked in the order of the accesses: the transfer of the last one asked is where the next
// one is looked for first.
bool made_at(std::uint64_t access, std::uint64_t* ns) {
    if (access >= back || transfers_begun == 0) return false;
    static std::uint64_t looked = 0;  // the number of the transfer last found
    const std::uint64_t oldest =
        transfers_begun > TIMED_TRANSFERS ? transfers_begun - TIMED_TRANSFERS : 0;
    if (looked < oldest || looked >= transfers_begun ||
        began[looked % TIMED_TRANSFERS].first > access)
        looked = oldest;
    while (looked + 1 < transfers_begun && began[(looked + 1) % TIMED_TRANSFERS].first <= access)
        ++looked;
    const Began& b = began[looked % TIMED_TRANSFERS];
    if (b.first > access) return false;
    *ns = b.ns + (access - b.first) * tick_ps / PS_PER_NS;
    return true;
}

}  // namespace ftdi_port

#endif
