#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/base.h"
#include "commands/commands.h"
#include "device/device.h"
#include "hex/hex.h"

void check() {
    if (error_code != 0) report_error_and_exit();
}

void start_device(DeviceUse use) {
    operator_prompt();
    device_step = {STEP_START_UP, 0};
    device_init();
    check();
    device_step = {STEP_SET_UP, 0};
    device_setup();
    // Read's set-up that fails shows at the check of block 0, after the identifier line.
    if (use != FOR_READING) check();
    const unsigned id = device_read_id();
    // Read shows only the low byte of the identifier.
    std::printf("ID=%04xH\n", use == FOR_READING ? id & 0xFFu : id);
}

void open_hex_file(const char* file_name) {
    hex_file_name = file_name;
    hex_file = std::fopen(file_name, "r");
    int error = errno;
    // On Linux a directory opens for reading like a file; it holds no records to read.
    struct stat info;
    if (hex_file != nullptr && fstat(fileno(hex_file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(hex_file);
        hex_file = nullptr;
        error = EISDIR;
    }
    if (hex_file == nullptr) {
        fail(ERROR_NO_FILE, REASON_NOT_OPENED)->value = static_cast<unsigned>(error);
        report_error_and_exit();
    }
    // From here on the command runs from the copy: what the file held before the prompt.
    read_hex_file();
    check();
}

void check_hex_file() {
    std::uint16_t block;
    while (read_data_record(&block)) {
    }
    check();
    hex_text_at = 0;
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
}
