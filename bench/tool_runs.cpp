/*
 * Runs the program, verify and read commands in this process on the one simulated port, and keeps
 * for each the port accesses it made and the memory it left. record_all has to come first: it
 * fills the recordings and the programmed image that fresh_model copies in for verify and read.
 * After that, run_tool and replay can be repeated, each behind its own fresh_model, because both
 * change the same sim::the_port.
 */
#include "bench/tool_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "commands/commands.h"
#include "hex/hex.h"
#include "platform/platform.h"

namespace bench {

namespace {

constexpr Command COMMANDS[] = {Command::program, Command::verify, Command::read};

// Indexed by the enumerator's value, so Command must keep counting from 0 to 2: read, for example,
// is slot 2.
Recording recordings[3];
std::vector<std::uint8_t> programmed;

std::size_t index_of(Command command) {
    return static_cast<std::size_t>(command);
}

}  // namespace

const char* name_of(Command command) {
    switch (command) {
        case Command::program:
            return "program";
        case Command::verify:
            return "verify";
        case Command::read:
            return "read";
    }
    return "?";
}

std::string full_hex_path() {
    return EXAMPLES_DIR "/full.hex";
}

const std::vector<std::uint8_t>& programmed_image() {
    return programmed;
}

void fresh_model(Command command) {
    sim::the_port.reset();
    if (command != Command::program) {
        // The image goes straight into the model's memory, not through port writes, so it adds
        // nothing to the recorded log.
        std::memcpy(sim::the_port.model().memory().data(), programmed.data(), programmed.size());
    }
    // fail keeps a reason only while this is 0; a code left from an earlier run would hide the
    // next failure's reason.
    error_code = 0;
    hex_file = nullptr;
    std::memset(line_buffer, 0, sizeof line_buffer);
    std::memset(block_buffer, 0, sizeof block_buffer);
}

// The entry's part around each command: the program command's file is closed and the lines
// put to rest by the entry; after verify and read the process exit closes the file.
void run_tool(Command command) {
    // Built once, so that later timed runs do not pay for it, and the pointer handed to the
    // commands stays valid between runs.
    static const std::string hex = full_hex_path();
    switch (command) {
        case Command::program:
            program_command(hex.c_str());
            if (hex_file != nullptr) std::fclose(hex_file);
            port_write_data(LINES_AT_REST);
            break;
        case Command::verify:
            verify_command(hex.c_str());
            if (hex_file != nullptr) std::fclose(hex_file);
            break;
        case Command::read:
            read_command();
            break;
    }
    // The closed file must not stay reachable: the next run's failure exit would close it a second
    // time.
    hex_file = nullptr;
    std::fflush(stdout);
}

const Recording& recording(Command command) {
    return recordings[index_of(command)];
}

void replay(const std::vector<sim::Access>& log) {
    sim::SimPort& port = sim::the_port;
    // Values read are dropped, not compared; record_all judges a replay by its access count and
    // final memory alone.
    for (const sim::Access& a : log) {
        switch (a.kind) {
            case 'W':
                port.write_data(a.value);
                break;
            case 'D':
                port.read_data();
                break;
            case 'S':
                port.read_status();
                break;
            default:  // 'I'
                port.set_interrupts(a.value != 0);
                break;
        }
    }
}

bool record_all(std::string* reason) {
    // The program command runs first: its result is what verify and read find on the device.
    for (Command command : COMMANDS) {
        Recording& r = recordings[index_of(command)];
        fresh_model(command);
        r.log.clear();
        r.log.reserve(20'000'000);  // a full read makes some 18 million accesses
        sim::the_port.record(&r.log);
        run_tool(command);
        // Detached before any replay, which would otherwise append to the very vector it is
        // walking through.
        sim::the_port.record(nullptr);
        r.accesses = sim::the_port.accesses();
        const auto& memory = sim::the_port.model().memory();
        r.memory_after.assign(memory.begin(), memory.end());
        // Needed at once: the next turn's fresh_model, for verify, copies from it.
        if (command == Command::program) programmed = r.memory_after;
        if (sim::the_port.checker().count() != 0) {
            *reason = std::string("the checker saw protocol violations in the ") +
                      name_of(command) + " run";
            return false;
        }
    }
    for (Command command : COMMANDS) {
        const Recording& r = recordings[index_of(command)];
        fresh_model(command);
        replay(r.log);
        const auto& memory = sim::the_port.model().memory();
        if (sim::the_port.accesses() != r.accesses ||
            !std::equal(memory.begin(), memory.end(), r.memory_after.begin())) {
            *reason = std::string("the replay of the ") + name_of(command) +
                      " run does not leave the device as the tool did";
            return false;
        }
    }
    return true;
}

}  // namespace bench
