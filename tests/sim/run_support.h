// Helpers of the front end's tests: a folder of files per test, pieces of a tool run, and
// set-ups run in a forked child as main runs them.
#pragma once

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/front_end.h"
#include "tests/sim/sim_support.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"

namespace sim_test {

using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;

using images::erased;
using images::patterned;
inline Bytes programmed(Bytes image) {
    for (unsigned i = 0; i < 64; ++i) image[3 * 64 + i] &= static_cast<std::uint8_t>(i * 5);
    return image;
}

// The parts of a tool run that the tests need, with the tool's own device commands: start,
// erase, program block 3, read block 3.
inline void program_block_3() {
    std::uint8_t data[64];
    for (unsigned i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i * 5);
    device_load_block(data);
    device_set_block(3);
    device_program_block();
}
inline void erase_and_program() {
    start_device();
    device_erase();
    program_block_3();
}
inline void program_only() {
    start_device();
    program_block_3();
}
inline void read_only() {
    start_device();
    std::uint8_t data[64];
    device_set_block(3);
    device_prepare_read();
    device_read_block(data);
}

// start() with these arguments, as main calls it; false when it refused them.
inline bool start_with(const Args& args, std::vector<std::string>* tool_args = nullptr) {
    static std::vector<std::string> kept;
    kept = args;
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    int tool_argc = 0;
    char** tool_argv = nullptr;
    if (!sim::start(static_cast<int>(argv.size()) - 1, argv.data(), &tool_argc, &tool_argv))
        return false;
    if (tool_args) {
        tool_args->clear();
        for (int i = 0; i < tool_argc; ++i) tool_args->push_back(tool_argv[i]);
        EXPECT_EQ(tool_argv[tool_argc], nullptr);
    }
    return true;
}

// A child that sets up as main does, runs a piece of the tool and ends through finish.
inline ChildResult run_sim(const Args& args, void (*tool)(), int status = 0) {
    return in_child([&] {
        if (!start_with(args)) return 2;
        if (tool) tool();
        return sim::finish(status);
    });
}

// Drops to user nobody in a child; false when that cannot be done here.
inline bool become_nobody() {
    passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return false;
    return setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
}

// A folder of files per test, open to every user, and a fresh port.
class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override { sim::the_port.reset(); }
    void TearDown() override { sim::the_port.reset(); }
    void put(const std::string& name, const Bytes& bytes, mode_t mode = 0644) {
        folder.put(name, bytes, mode);
    }
    Bytes contents(const std::string& path) {
        const std::string text = folder::contents(path);
        return Bytes(text.begin(), text.end());
    }
    std::vector<std::string> listing(const std::string& path) { return folder::listing(path); }

    folder::Folder folder{"lptprog-sim-front"};
    const std::string dir = folder.path();
    const std::string image_path = folder.at("device.bin");
};

}  // namespace sim_test
