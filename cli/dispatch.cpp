#include <cstdio>

#include "cli/cli.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "wire/wire.h"

namespace {

void print_usage(const char* program_name) {
    std::fputs(operator_texts->usage_head, stdout);
    std::printf(operator_texts->usage_read, program_name);
    std::printf(operator_texts->usage_verify, program_name);
    std::printf(operator_texts->usage_program, program_name);
}

// The usage in English on standard error, behind the operator's own on standard output, with
// the version, so that --help and --version find them there as the companions give them.
void print_english_usage(const char* program_name) {
    char name[SHOWN_SIZE];
    // A run without a name of its own (an empty argument vector's first element) is this tool.
    shown(program_name[0] != '\0' ? program_name : platform_program_name, name);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "usage: %s -r           read the whole device and print every byte in hex\n"
                 "       %s -v FILE.hex  compare the device with the file\n"
                 "       %s FILE.hex     erase the device, then program it from the file\n"
                 "Each asks for the device first and waits for one key.\n"
                 "%s " LPT_VERSION "\n",
                 name, name, name, platform_program_name);
}

[[noreturn]] void usage_and_exit(const char* program_name) {
    print_usage(program_name);
    print_english_usage(program_name);
    platform_exit(1);
}

}  // namespace

int lptprog_main(int argc, char** argv) {
    hex_file = nullptr;
    platform_start();
    select_operator_texts();
    // An empty argument vector has no program name to show.
    const char* program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "lptprog";
    if (argc <= 1) usage_and_exit(program_name);

    const char* first = argv[1];
    if (first[0] != '-') {
        port_acquire();
        program_command(first);
        if (hex_file != nullptr) std::fclose(hex_file);
        port_write_data(LINES_AT_REST);
        return 0;
    }
    switch (first[1]) {
        case 'v':
        case 'V':
            if (argc < 3) usage_and_exit(program_name);
            port_acquire();
            verify_command(argv[2]);
            platform_exit(0);
        case 'r':
        case 'R':
            port_acquire();
            read_command();
            platform_exit(0);
        default:
            usage_and_exit(program_name);
    }
}
