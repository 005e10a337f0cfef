#include <cstdio>

#include "cli/base.h"
#include "commands/commands.h"
#include "device/device.h"
#include "hex/hex.h"
#include "platform/platform.h"
#include "wire/wire.h"

std::uint8_t readback_buffer[BLOCK_SIZE];

int verify_command(const char* file_name) {
    open_hex_file(file_name);
    check_hex_file();
    start_device(FOR_PROGRAMMING_OR_VERIFYING);
    std::uint16_t block;
    while (read_data_record(&block)) {
        std::printf("VERIFY BLOCK #%03d\n", block);
        device_step = {STEP_READ_BACK, block};
        device_set_block(block);
        device_prepare_read();
        device_read_block(readback_buffer);
        // A device that stopped answering is reported here, before any comparison.
        check();
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) {
            if (block_buffer[i] != readback_buffer[i]) {
                std::printf("%d %02XH -> %02XH\n", static_cast<int>(i), block_buffer[i],
                            readback_buffer[i]);
                Failure* differs = fail(ERROR_MISMATCH, REASON_DIFFERENT_BYTE);
                differs->column = i;
                differs->value = block_buffer[i];
                differs->device = readback_buffer[i];
                report_error_and_exit();
            }
        }
    }
    // A code left by the line that ended the input is a failure, not a match.
    check();
    std::printf("Verify OK!\n");
    port_write_data(LINES_AT_REST);
    return 0;
}
