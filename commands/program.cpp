#include <cstdio>

#include "cli/base.h"
#include "commands/commands.h"
#include "device/device.h"
#include "hex/hex.h"
#include "platform/platform.h"
#include "wire/wire.h"

int program_command(const char* file_name) {
    open_hex_file(file_name);
    check_hex_file();
    start_device(FOR_PROGRAMMING_OR_VERIFYING);
    std::fputs(operator_texts->erase, stdout);
    device_step = {STEP_ERASE, 0};
    device_erase();
    check();
    std::uint16_t block;
    while (read_data_record(&block)) {
        std::printf("PROG. BLOCK #%03d\n", block);
        device_step = {STEP_PROGRAM, block};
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
