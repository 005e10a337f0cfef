/*
 * Prints the device's whole contents to standard output as text, one heading and one row of hex
 * bytes for each block.
 */
#include <cstdio>

#include "cli/base.h"
#include "commands/commands.h"
#include "device/device.h"
#include "hex/hex.h"
#include "platform/platform.h"
#include "wire/wire.h"

int read_command() {
    start_device(FOR_READING);
    for (unsigned block = 0; block < BLOCK_COUNT; ++block) {
        // The heading goes out before check(), so a run that ends there leaves a heading without
        // bytes.
        std::printf("READ BLOCK #%03d:- ", static_cast<int>(block));
        device_step = {STEP_READ, static_cast<std::uint16_t>(block)};
        device_set_block(static_cast<std::uint16_t>(block));
        device_prepare_read();
        check();
        device_read_block(block_buffer);
        for (unsigned i = 0; i < BLOCK_SIZE; ++i) std::printf("%02XH ", block_buffer[i]);
        std::printf("\n");
    }
    port_write_data(LINES_AT_REST);
    return 0;
}
