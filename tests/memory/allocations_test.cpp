// Heap use of whole lptprog-sim runs, counted by alloc_counter.cpp through LD_PRELOAD. A run
// that does more device work must not allocate more: a program of 1, 2 and 256 records, from a
// file or a pipe, a verify of 1 and 256, a full read and one that fails at its first block all
// make the same calls. And once the operator's key has been read (the device commands, the
// record loop, the line driver) nothing allocates at all: the HEX file has been read whole into
// one buffer before the prompt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

// One data record per block, byte i of block b being fill(b, i), and the end record.
std::string hex_file(unsigned blocks, unsigned (*fill)(unsigned, unsigned)) {
    std::string text;
    char field[16];
    for (unsigned b = 0; b < blocks; ++b) {
        unsigned address = b * 64;
        unsigned sum = 64 + (address >> 8) + (address & 0xFF);
        std::snprintf(field, sizeof field, ":40%04X00", address);
        text += field;
        for (unsigned i = 0; i < 64; ++i) {
            unsigned byte = fill(b, i) & 0xFF;
            std::snprintf(field, sizeof field, "%02X", byte);
            text += field;
            sum += byte;
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\n";
}
unsigned patterned(unsigned b, unsigned i) {
    return b * 7 + i;
}
// What an erased device holds, so that a verify runs through every record.
unsigned erased(unsigned, unsigned) {
    return 0xFF;
}

// The counter's report: its two count lines and each allocating call after the key with the
// object that made it, the size left out (the C library picks its buffers' sizes).
struct Report {
    std::string before_key, after_key;
    std::vector<std::string> after_key_calls;  // "malloc libc.so.6"
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    out << "\n  " << r.before_key << "\n  " << r.after_key;
    std::size_t shown = 0;
    for (const std::string& call : r.after_key_calls) {
        if (++shown > 8) break;
        out << "\n  after the key: " << call;
    }
    if (shown > 8) out << "\n  and " << r.after_key_calls.size() - 8 << " more";
    return out;
}

Report parse(const std::string& text) {
    Report r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, call, size, object;
        words >> tag;
        if (tag == "before-key") r.before_key = line;
        if (tag == "after-key") r.after_key = line;
        if (tag == "after-key-call" && words >> call >> size >> object)
            r.after_key_calls.push_back(call + " " + object);
    }
    return r;
}

class Allocations : public ::testing::Test {
  protected:
    void SetUp() override {
        // Names of one length: the simulator copies nothing of them, but the runs compared
        // must differ in their device work alone.
        file("001.hex", hex_file(1, patterned));
        file("002.hex", hex_file(2, patterned));
        file("256.hex", hex_file(256, patterned));
        file("ff1.hex", hex_file(1, erased));
        file("ffa.hex", hex_file(256, erased));
    }
    void file(const std::string& name, const std::string& contents) { folder.put(name, contents); }

    // lptprog-sim with the counter preloaded; the run's status must be as expected, the
    // simulator silent and the tool's English line `err`, none on success.
    Report counted(const std::vector<std::string>& args, int status) {
        return counted(args, status, run::Options{});
    }
    // The same with descriptor 3 a pipe that is fed the contents of the file that `fd3` names.
    Report counted(const std::vector<std::string>& args, int status, const std::string& fd3) {
        const std::string text = folder.contents(fd3);
        run::Options options;
        options.fd3_pipe = &text;
        return counted(args, status, options);
    }
    Report counted(const std::vector<std::string>& args, int status, const run::Options& options,
                   const std::string& err = "") {
        std::string report = dir + "/report";
        std::filesystem::remove(report);
        std::vector<std::string> argv = {"lptprog-sim"};
        for (const std::string& a : args) argv.push_back(a.ends_with(".hex") ? dir + "/" + a : a);
        // The child's environment only: the test itself is not counted.
        run::Options counted_options = options;
        counted_options.environment = {{"LD_PRELOAD", ALLOC_COUNTER}, {"LPT_ALLOC_REPORT", report}};
        run::Result result = run::run(LPTPROG_SIM, argv, counted_options);
        EXPECT_EQ(result.status, status) << result.out;
        EXPECT_EQ(result.err, err);
        std::string text = folder::contents(report);
        EXPECT_NE(text, "") << "no report from the counter";
        return parse(text);
    }

    folder::Folder folder{"lptprog-alloc"};
    const std::string dir = folder.path();
};

TEST_F(Allocations, MoreDeviceWorkAllocatesNoMore) {
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        std::vector<std::string> small, large;  // lptprog-sim arguments
        int small_status;
        std::string small_pipe = {}, large_pipe = {};  // the files fed to /dev/fd/3, if any
        std::string small_err = {};
    };
    const Case CASES[] = {
        {"program of 1 record and of 256", {"--", "001.hex"}, {"--", "256.hex"}, 0},
        // The records' writers take their buffers and threads before the key.
        {"program of 1 record and of 256 with a trace and a waveform",
         {"--trace", dir + "/run.trace", "--vcd", dir + "/run.vcd", "--", "001.hex"},
         {"--trace", dir + "/run.trace", "--vcd", dir + "/run.vcd", "--", "256.hex"},
         0},
        {"program of 2 records and of 256", {"--", "002.hex"}, {"--", "256.hex"}, 0},
        {"program from a pipe of 1 record and of 256",
         {"--", "/dev/fd/3"},
         {"--", "/dev/fd/3"},
         0,
         "001.hex",
         "256.hex"},
        {"verify of 1 record and of 256", {"--", "-v", "ff1.hex"}, {"--", "-v", "ffa.hex"}, 0},
        // Busy period 5 is the read set-up of block 0: the read ends at that block's check.
        {"read failing at block 0 and read of 256 blocks",
         {"--hang-at", "5", "--", "-r"},
         {"--hang-at", "9999", "--", "-r"},
         1,
         {},
         {},
         texts::silent("block 0", texts::hang(5))},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Report small = c.small_pipe.empty() ? counted(c.small, c.small_status, {}, c.small_err)
                                            : counted(c.small, c.small_status, c.small_pipe);
        Report large =
            c.large_pipe.empty() ? counted(c.large, 0) : counted(c.large, 0, c.large_pipe);
        EXPECT_EQ(small, large);
        EXPECT_EQ(large.after_key_calls, none);
    }
}

}  // namespace
