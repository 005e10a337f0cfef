// What the tests of lptprog-image share: a folder of files per test, the tool and the simulator
// run as a user runs them, and images, HEX files and other firmware files written
// independently of the tool.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"

namespace image_test {

using namespace images;

inline Image filled(std::uint8_t value) {
    return Image(IMAGE_SIZE, value);
}

// 16 KiB of firmware as a compiler might leave it, the same in every run.
inline Image random_firmware() {
    std::mt19937 random(20240611);
    Image image(IMAGE_SIZE);
    for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
    return image;
}

// The file that lptprog-image hex writes: one 64-byte record per block, then the end record.
inline std::string hex_of(const Image& image, bool skip_erased = false, unsigned blocks = BLOCKS) {
    std::string out;
    for (unsigned b = 0; b < blocks; ++b) {
        std::vector<std::uint8_t> data = block_of(image, b);
        if (skip_erased && data == std::vector<std::uint8_t>(64, 0xFF)) continue;
        out += record(64, b * 64, 0, data);
    }
    return out + END_RECORD;
}

inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

class ImageTool : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder.at(name); }
    std::string put(const std::string& name, const std::string& bytes) const {
        return folder.put(name, bytes);
    }
    std::string put(const std::string& name, const Image& image) const {
        return folder.put(name, image);
    }
    std::set<std::string> files(const std::string& path = "") const {
        const std::vector<std::string> names = folder::listing(path.empty() ? dir : path);
        return {names.begin(), names.end()};
    }

    run::Result image_tool(std::vector<std::string> args, run::Options options = {}) const {
        args.insert(args.begin(), "lptprog-image");
        return run::run(LPTPROG_IMAGE, args, options);
    }
    // lptprog-sim on the device file, its checker silent.
    run::Result sim(const std::string& device, const std::vector<std::string>& tool,
                    const std::string& locale = "C",
                    const std::vector<std::string>& sim_options = {}) const {
        std::vector<std::string> args = {"lptprog-sim", "--image", device};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        run::Result r = run::run(LPTPROG_SIM, args, options);
        EXPECT_EQ(r.err, "") << "the simulator reported something";
        return r;
    }

    // Open to every user: nobody must reach into it.
    folder::Folder folder{"lptprog-image"};
    const std::string dir = folder.path();
};

}  // namespace image_test
