// Records of a real run, inside the hardware implementation: every access of the port in the
// simulator's trace format with its time (LPTPROG_TRACE), and the port lines as a VCD waveform
// with those times (LPTPROG_VCD), for lptprog-sim --judge and a waveform viewer; and the access
// timing that lptprog-pins shows. recorder.cpp wraps the row of the taken driver, as the
// pacing does, so that every access of every driver passes there once and takes the time that
// the driver knows for it; lines.cpp writes the trace's lines and the waveform's changes;
// files.cpp holds the two files, from their names to their place at the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hw_port.h"

// The variables that name the records, read beside LPTPROG_PORT (hw_choice.cpp).
constexpr const char* TRACE_VARIABLE = "LPTPROG_TRACE";
constexpr const char* VCD_VARIABLE = "LPTPROG_VCD";

// ---- the recording row (recorder.cpp) -----------------------------------------------------

// The row to put in front of driver, the row of the port as it stands (paced, when pacing
// says so), for the port that taken took: a recording one when the choice names a record or
// a companion keeps the timing, else driver itself. Called once the privileges are dropped:
// the records are opened here, and one that cannot be is one line and status 1.
const PortDriver* recorded(const PortDriver* driver, const PortDriver* taken, bool paced_row,
                           const PortChoice& choice);
// The interrupt window opened (false) or closed (true), as the trace's I lines show it.
void record_interrupts(bool enabled);

// ---- the lines (lines.cpp) ----------------------------------------------------------------

// The kinds of the trace's lines, as they begin.
enum RecordKind : std::uint8_t { RECORD_WRITE = 'W', RECORD_DELAY = 'D', RECORD_STATUS = 'S' };

// The heads of the files, before the first access: the trace's comment that names the run,
// and the waveform's definitions with the lines at rest and the return line high.
void trace_begin(const char* driver, const char* port, std::uint32_t floor_ns);
void vcd_begin();
// One access, at ns from the run's first access (never less than the access before).
void trace_access(RecordKind kind, std::uint8_t value, std::uint64_t ns);
void vcd_access(RecordKind kind, std::uint8_t value, std::uint64_t ns);
void trace_interrupts(bool enabled);
void vcd_interrupts(bool enabled);
// The waveform's last time step, at the last access, so that a viewer shows the run to its
// end; with async-signal-safe calls only, so that the signal path may make it.
void vcd_end();

// ---- the files (files.cpp) ----------------------------------------------------------------

enum RecordFileId : unsigned { TRACE_FILE, VCD_FILE, RECORD_FILES };

// What is filled before it is written: a buffer small enough to stay in the processor's cache
// and large enough that a write takes thousands of lines.
constexpr std::size_t RECORD_BUFFER = std::size_t{1} << 17;
struct RecordBuffer {
    char* bytes = nullptr;  // null: this record is not kept
    std::size_t used = 0;
};
extern RecordBuffer record_buffers[RECORD_FILES];

// Everything buffered written out (the end signals held off meanwhile, so that the signal
// path never writes the same bytes twice); the first error is kept for the end.
void drain_record(RecordFileId id);
// Room for n more bytes (n is small); the caller then adds what it put there to used.
inline char* record_room(RecordFileId id, std::size_t n) {
    RecordBuffer& b = record_buffers[id];
    if (RECORD_BUFFER - b.used < n) [[unlikely]]
        drain_record(id);
    return b.bytes + b.used;
}

// Resolves and opens the files that the choice names, with the rights the process has now,
// and makes their buffers; a file that cannot be used is one line and status 1, with nothing
// made left behind. A descriptor's name is written through the descriptor, a FIFO or a device
// in place, anything else through a temporary file beside it.
void open_records(const PortChoice& choice);
// Storage made before the prompt, for the recording's own use: zeroed, never given back.
void* record_storage(std::size_t size);
// The end of the records: drained, closed and put in place; a record that could not be
// written whole is one line, the old file left as it was, and the status becomes 1.
int finish_records(int status);
// The same from a signal handler, with async-signal-safe calls only.
void finish_records_from_signal();
