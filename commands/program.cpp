#include <cstdio>
#include <cstring>

#include "cli/base.h"
#include "commands/commands.h"
#include "device/device.h"
#include "hex/hex.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

// A bad record would otherwise be found only after the erase, with the blocks before it
// programmed and its own block programmed with 0 for each bad digit. The copy of the file is
// read through once first, so that such a file leaves the device as it was, and then again from
// its start with the reader as it was at the start of the run.
void check_file_before_erase() {
    std::uint16_t block;
    while (read_data_record(&block)) {
    }
    check();
    hex_text_at = 0;
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
}

}  // namespace

int program_command(const char* file_name) {
    open_hex_file(file_name);
    check_file_before_erase();
    start_device();
    std::fputs(operator_texts->erase, stdout);
    device_erase();
    check();
    std::uint16_t block;
    while (read_data_record(&block)) {
        std::printf("PROG. BLOCK #%03d\n", block);
        // The whole block goes over unbroken: load, address and program step, with both of
        // the program step's ready waits.
        interrupts_disable();
        device_load_block(block_buffer);
        device_set_block(block);
        device_program_block();
        interrupts_enable();
        check();
    }
    // The line that ended the input may have left a code (a bad closing line, a record the
    // device cannot take, a read error): that is a failure, not a finished run.
    check();
    port_write_data(LINES_AT_REST);
    return 0;
}
