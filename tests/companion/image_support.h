// What the tests of lptprog-image share: a folder of files per test, the tool and the simulator
// run as a user runs them, and images, HEX files and other firmware files written
// independently of the tool.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

inline std::vector<std::uint8_t> bytes_of(const Image& image, std::size_t from, std::size_t n) {
    return {image.begin() + static_cast<std::ptrdiff_t>(from),
            image.begin() + static_cast<std::ptrdiff_t>(std::min(from + n, image.size()))};
}

enum class Upper { linear, segment };

// The firmware as Intel HEX in records of `size` bytes from address `at`, with an extended
// address record wherever the upper address changes, as the usual tools write it.
inline std::string intel_hex(const Image& firmware, std::uint32_t at, unsigned size,
                             Upper upper = Upper::linear) {
    std::string out;
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < firmware.size(); i += size) {
        const std::uint32_t address = at + static_cast<std::uint32_t>(i);
        const std::uint32_t high = address >> 16;
        if (high != current) {
            const std::uint32_t value = upper == Upper::linear ? high : high << 12;
            out +=
                record(2, 0, upper == Upper::linear ? 4 : 2,
                       {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
            current = high;
        }
        const auto data = bytes_of(firmware, i, size);
        out += record(static_cast<unsigned>(data.size()), address & 0xFFFF, 0, data);
    }
    return out + END_RECORD;
}

// One S-record: its type, the address in address_bytes bytes, the data, the checksum.
inline std::string s_record(unsigned type, std::uint32_t address, unsigned address_bytes,
                            const std::vector<std::uint8_t>& data) {
    const unsigned count = address_bytes + static_cast<unsigned>(data.size()) + 1;
    unsigned sum = count;
    char text[8];
    std::snprintf(text, sizeof text, "S%u%02X", type, count);
    std::string line = text;
    for (unsigned i = address_bytes; i-- > 0;) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    for (std::uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
    return line + text;
}

// The firmware as S-records of `size` data bytes: a header, the data records with addresses
// of 2, 3 or 4 bytes, the count of them (S5, or S6) and the termination record that goes with
// them.
inline std::string s_records(const Image& firmware, std::uint32_t at, unsigned size,
                             unsigned address_bytes, unsigned count_type = 5) {
    const unsigned data_type = address_bytes - 1;  // S1, S2, S3
    std::string out = s_record(0, 0, 2, {'f', 'w'});
    unsigned records = 0;
    for (std::size_t i = 0; i < firmware.size(); i += size, ++records) {
        out += s_record(data_type, at + static_cast<std::uint32_t>(i), address_bytes,
                        bytes_of(firmware, i, size));
    }
    // S5 counts in 16 bits, S6 in 24.
    out += s_record(count_type, records, count_type == 5 ? 2 : 3, {});
    return out + s_record(10 - data_type, at, address_bytes, {});  // S9, S8, S7
}

// The text with FILE and OUT standing for the input's and the output's names.
inline std::string named(std::string text, const std::string& file, const std::string& out = "") {
    for (const auto& [word, name] :
         {std::pair<std::string, std::string>{"FILE", file}, {"OUT", out}}) {
        for (std::size_t at = text.find(word); at != std::string::npos;
             at = text.find(word, at + name.size()))
            text.replace(at, word.size(), name);
    }
    return text;
}

// Each line feed a carriage return, as old Mac text and some editors end lines.
inline std::string lone_carriage_returns(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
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
    // lptprog-sim on the device file, its checker silent and the tool's English line `err` on
    // standard error, none on success.
    run::Result sim(const std::string& device, const std::vector<std::string>& tool,
                    const std::string& locale = "C",
                    const std::vector<std::string>& sim_options = {},
                    const std::string& err = "") const {
        std::vector<std::string> args = {"lptprog-sim", "--image", device};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.lc_all = locale;
        run::Result r = run::run(LPTPROG_SIM, args, options);
        EXPECT_EQ(r.err, err) << "the simulator reported something";
        return r;
    }

    // lptprog-image check on `file`: its whole output, built of the findings behind the file's
    // name (where FILE stands for the name too), and its status.
    void expect_check(const std::string& file, const std::vector<std::string>& options,
                      const std::vector<std::string>& findings, int status) const {
        std::vector<std::string> args = {"check", file};
        args.insert(args.end(), options.begin(), options.end());
        std::string expected;
        for (std::string f : findings) {
            for (std::size_t at = f.find("FILE"); at != std::string::npos;
                 at = f.find("FILE", at)) {
                f.replace(at, 4, file);
                at += file.size();
            }
            expected += file + f + "\n";
        }
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }

    // Runs of lptprog-image, each compared whole.
    struct Expected {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    void expect_each(const std::vector<Expected>& runs) const {
        for (const Expected& c : runs) {
            SCOPED_TRACE(c.name);
            run::Result r = image_tool(c.args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    }

    // Open to every user: nobody must reach into it.
    folder::Folder folder{"lptprog-image"};
    const std::string dir = folder.path();
};

}  // namespace image_test
