// Every step on the wire: each command run in lptprog-sim with a trace, the trace decoded into
// the line driver's steps, and the whole list held against the steps that the device's
// documentation gives for the operator prompt, the device commands and the three operations,
// in their order, with every delay, ready wait, interrupt mask and rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/decoder.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

using images::Image;
using Steps = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

std::string hex2(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// ---- the steps as the documentation gives them -------------------------------------------

// A busy period of the simulator's 8 clock pulses: the wait polls 8 times and sees ready at
// the last; a device that never answers gets the whole bound of 100 x 1000 polls.
const std::string READY = "wait 8 ready";
const std::string NO_ANSWER = "wait 100000 busy";
// The simulated device's identifier.
constexpr std::uint16_t ID = 0xA53C;

// One run of the tool, step by step. Each ready wait meets the next busy period of the device;
// from the period `hang_at` on the device never answers and the return line stays high. Once
// error_code is set a wait makes no access at all.
class Road {
  public:
    explicit Road(std::uint64_t hang_at = 0) : hang_at_(hang_at) {}

    Steps steps;
    bool error = false;   // error_code is not 0
    bool silent = false;  // the return line stays at the pull-up

    void add(const Steps& more) { steps.insert(steps.end(), more.begin(), more.end()); }

    void wait_ready() {
        if (error) return;
        if (hang_at_ != 0 && ++periods_ >= hang_at_) {
            add({NO_ANSWER});
            error = silent = true;
            return;
        }
        add({READY});
    }
    void handshake() { add({"ones 8", "zeros 1"}); }

    // Part of every command: rest, the request, the key (not on the wire), the lines to use.
    void operator_prompt() { add({"rest", "enable"}); }
    void report_error_and_exit() { add({"rest"}); }

    void device_init() {
        add({"I 0", "reset on", "delay 100", "reset off", "INIT_SEQ_1", "I 1"});
        wait_ready();
        if (error) return;
        add({"INIT_SEQ_2"});
        wait_ready();
        if (error) return;
        add({"INIT_SEQ_3"});
    }
    void device_setup() {
        add({"SETUP_SEQ", "delay 100"});
        wait_ready();
        if (error) return;
        handshake();
        wait_ready();
    }
    void device_read_id(std::uint16_t id) {
        if (silent) id = 0xFFFF;
        add({"zeros 2000", "ID_CMD_HIGH", "ones 1", "receive " + hex2(id >> 8), "delay 100",
             "ID_CMD_LOW", "ones 1", "receive " + hex2(id), "ones 1", "TAIL"});
    }
    void device_erase() {
        add({"zeros 2000", "delay 100", "ERASE_SEQ"});
        wait_ready();
        if (error) return;
        handshake();
        add({"delay 100"});
        wait_ready();
    }
    void device_set_block(unsigned block) { add({"zeros 2000", "ADDRESS_FRAME " + hex2(block)}); }
    void device_load_block(const Bytes& data) {
        add({"zeros 2000"});
        for (unsigned i = 0; i < 64; ++i)
            add({"zeros 64", "LOAD_FRAME " + hex2(i) + " " + hex2(data[i])});
    }
    void device_program_block() {
        add({"zeros 200", "delay 100", "PROGRAM_SEQ", "delay 100"});
        wait_ready();
        if (error) return;
        handshake();
        add({"delay 100"});
        wait_ready();
    }
    void device_prepare_read() {
        add({"zeros 2000", "READ_SETUP_SEQ"});
        wait_ready();
    }
    void device_read_block(Bytes bytes) {
        if (silent) bytes.assign(64, 0xFF);
        add({"zeros 2000"});
        for (unsigned i = 0; i < 64; ++i)
            add({"zeros 64", "READ_FRAME " + hex2(i), "ones 1", "receive " + hex2(bytes[i]),
                 "ones 1", "TAIL"});
    }

    // The start of every operation; false when a check has ended the run.
    bool start(bool check_setup) {
        operator_prompt();
        device_init();
        if (check()) return false;
        device_setup();
        if (check_setup && check()) return false;
        device_read_id(ID);
        return true;
    }
    // A check: when error_code is set, the failure exit.
    bool check() {
        if (error) report_error_and_exit();
        return error;
    }

  private:
    std::uint64_t hang_at_;
    std::uint64_t periods_ = 0;
};

Bytes block_of(const Image& image, unsigned block) {
    return images::block_of(image, block & 0xFF);
}

Steps read_road(const Image& device, std::uint64_t hang_at = 0) {
    Road r(hang_at);
    r.operator_prompt();
    r.device_init();
    if (r.check()) return r.steps;
    r.device_setup();  // no check of its own: a failure shows at block 0
    r.device_read_id(ID);
    for (unsigned block = 0; block < 256; ++block) {
        r.device_set_block(block);
        r.device_prepare_read();
        if (r.check()) return r.steps;
        r.device_read_block(block_of(device, block));
    }
    r.add({"rest"});
    return r.steps;
}

// A data record as the reader yields it: the block and the block buffer after it.
struct Record {
    unsigned block;
    Bytes buffer;
};

Steps program_road(const std::vector<Record>& records, std::uint64_t hang_at = 0) {
    Road r(hang_at);
    if (!r.start(true)) return r.steps;
    r.device_erase();
    if (r.check()) return r.steps;
    for (const Record& record : records) {
        // Loaded before the block address, the address before the program step, all three
        // with interrupts masked; unmasked again before the check.
        r.add({"I 0"});
        r.device_load_block(record.buffer);
        r.device_set_block(record.block);
        r.device_program_block();
        r.add({"I 1"});
        if (r.check()) return r.steps;
    }
    // The command's rest, and main's once it has returned.
    r.add({"rest", "rest"});
    return r.steps;
}

Steps verify_road(const std::vector<Record>& records, const Image& device,
                  std::uint64_t hang_at = 0) {
    Road r(hang_at);
    if (!r.start(true)) return r.steps;
    for (const Record& record : records) {
        r.device_set_block(record.block);
        r.device_prepare_read();
        r.device_read_block(block_of(device, record.block));
        if (r.check()) return r.steps;
        if (block_of(device, record.block) != record.buffer) {
            r.report_error_and_exit();
            return r.steps;
        }
    }
    r.add({"rest"});
    return r.steps;
}

// ---- the runs ------------------------------------------------------------------------------

Bytes counting(std::uint8_t from, std::size_t n = 64) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + 3 * i);
    return b;
}

// Where two step lists part, with a few steps around it.
::testing::AssertionResult same_steps(const Steps& actual, const Steps& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    if (at == actual.size() && at == expected.size()) return ::testing::AssertionSuccess();
    auto show = [at](const Steps& s) {
        std::string text;
        for (std::size_t i = at > 3 ? at - 3 : 0; i < s.size() && i < at + 4; ++i)
            text += (i == at ? "  > " : "    ") + std::to_string(i) + ": " + s[i] + "\n";
        return text;
    };
    return ::testing::AssertionFailure() << actual.size() << " steps, " << expected.size()
                                         << " expected; they part at step " << at << "\nactual:\n"
                                         << show(actual) << "expected:\n"
                                         << show(expected);
}

class Wire : public ::testing::Test {
  protected:
    std::string file(const std::string& name, const std::string& contents) {
        return folder.put(name, contents);
    }

    struct Outcome {
        int status;
        Steps steps;
    };
    // lptprog-sim with the device's image and a trace, the trace decoded.
    // The tool's English line `err` on standard error, none on success, and nothing else.
    Outcome run(const Image& device, const std::vector<std::string>& options,
                const std::vector<std::string>& tool, const std::string& err) {
        file("device.bin", std::string(device.begin(), device.end()));
        std::vector<std::string> args = {"lptprog-sim", "--image", dir + "/device.bin", "--trace",
                                         dir + "/trace"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        const run::Result r = run::run(LPTPROG_SIM, args);
        EXPECT_EQ(r.err, err) << "the simulator reported something";
        return {r.status, decoded::texts(decoded::steps(folder.contents("trace")))};
    }

    folder::Folder folder{"lptprog-wire"};
    const std::string dir = folder.path();
};

struct Case {
    const char* name;
    Image device;
    std::vector<std::string> options;
    std::vector<std::string> tool;  // the HEX file's name stands as "FILE"
    std::string hex;
    int status;
    Steps steps;
    std::string err = "";  // the English line, the file's name again as "FILE"
};

TEST_F(Wire, EachRunTakesTheStepsOfItsCommand) {
    using images::record;
    const Image fresh = images::erased();
    const Image device = images::patterned();

    // One record of a whole block, and two where the second holds 16 bytes: the rest of its
    // block comes from what the first left in the block buffer.
    const Bytes first = counting(0x10), second = counting(0x90, 16);
    Bytes carried = first;
    std::copy(second.begin(), second.end(), carried.begin());
    const std::string one_record = record(64, 5 * 64, 0, first) + images::END_RECORD;
    const std::string two_records =
        record(64, 2 * 64, 0, first) + record(16, 9 * 64, 0, second) + images::END_RECORD;
    const std::vector<Record> ONE = {{5, first}}, TWO = {{2, first}, {9, carried}};

    // The device's blocks 2 and 9, the first record matching and the second not.
    Image verified = device;
    std::copy(first.begin(), first.end(), verified.begin() + 2 * 64);
    const std::string matching = record(64, 2 * 64, 0, first) + images::END_RECORD;
    const std::vector<Record> MATCHING = {{2, first}};

    // A digit that is not one in the data of the second record, and in the closing line.
    std::string bad_digit = two_records;
    bad_digit[bad_digit.find('\n') + 1 + 9 + 2 * 7] = 'G';
    const std::string bad_closing = matching.substr(0, matching.size() - 12) + ":000000G1FF\n";
    const std::string BAD_DIGIT =
        texts::refused("FILE", 2, "column 24: \"G\" is not a hex digit", false);
    const std::string BAD_CLOSING =
        texts::refused("FILE", 2, "column 8: \"G\" is not a hex digit", false);
    const std::string NO_DEVICE = texts::silent("start-up", texts::ABSENT);
    auto hung = [](const std::string& step, unsigned n) {
        return texts::silent(step, texts::hang(n));
    };
    // The first byte of block 9 that the second record does not match.
    unsigned at = 0;
    while (carried[at] == verified[9 * 64 + at]) ++at;
    const std::string MISMATCH = texts::differs("FILE", 9, at, carried[at], verified[9 * 64 + at]);

    const std::vector<Case> CASES = {
        {"read of a fresh device", fresh, {}, {"-r"}, "", 0, read_road(fresh)},
        {"program of a one-record file", fresh, {}, {"FILE"}, one_record, 0, program_road(ONE)},
        {"program of a two-record file", device, {}, {"FILE"}, two_records, 0, program_road(TWO)},
        {"verify with a match",
         verified,
         {},
         {"-v", "FILE"},
         matching,
         0,
         verify_road(MATCHING, verified)},
        {"verify with a mismatch at the second record",
         verified,
         {},
         {"-v", "FILE"},
         two_records,
         1,
         verify_road({{2, first}, {9, carried}}, verified),
         MISMATCH},
        // The file is read through before the prompt: a bad record ends the run there.
        {"program with a bad digit, found before the erase",
         device,
         {},
         {"FILE"},
         bad_digit,
         1,
         {"rest"},
         BAD_DIGIT},
        {"program with a bad closing line, found before the erase",
         device,
         {},
         {"FILE"},
         bad_closing,
         1,
         {"rest"},
         BAD_CLOSING},
        // Verify reads the file through before the prompt as program does.
        {"verify with a bad digit in the second record, found before the prompt",
         verified,
         {},
         {"-v", "FILE"},
         bad_digit,
         1,
         {"rest"},
         BAD_DIGIT},
        {"verify with a bad closing line, found before the prompt",
         verified,
         {},
         {"-v", "FILE"},
         bad_closing,
         1,
         {"rest"},
         BAD_CLOSING},
        {"read with no device",
         device,
         {"--absent"},
         {"-r"},
         "",
         1,
         read_road(device, 1),
         NO_DEVICE},
        {"program with no device",
         device,
         {"--absent"},
         {"FILE"},
         one_record,
         1,
         program_road(ONE, 1),
         NO_DEVICE},
        {"verify with no device",
         device,
         {"--absent"},
         {"-v", "FILE"},
         matching,
         1,
         verify_road(MATCHING, device, 1),
         NO_DEVICE},
        // The set-up has no check of its own in the read command: the identifier comes from a
        // silent device, and block 0's check ends the run.
        {"read, the set-up hangs",
         device,
         {"--hang-at", "3"},
         {"-r"},
         "",
         1,
         read_road(device, 3),
         hung("set-up", 3)},
        {"read, block 1 hangs",
         device,
         {"--hang-at", "6"},
         {"-r"},
         "",
         1,
         read_road(device, 6),
         hung("block 1", 6)},
        {"program, the set-up handshake hangs",
         device,
         {"--hang-at", "4"},
         {"FILE"},
         one_record,
         1,
         program_road(ONE, 4),
         hung("set-up", 4)},
        {"program, the erase handshake hangs",
         device,
         {"--hang-at", "6"},
         {"FILE"},
         one_record,
         1,
         program_road(ONE, 6),
         hung("erase", 6)},
        {"program, the first block's program step hangs",
         device,
         {"--hang-at", "7"},
         {"FILE"},
         two_records,
         1,
         program_road(TWO, 7),
         hung("block 2", 7)},
        {"program, the second block's handshake hangs",
         device,
         {"--hang-at", "10"},
         {"FILE"},
         two_records,
         1,
         program_road(TWO, 10),
         hung("block 9", 10)},
        {"verify, the first block's read set-up hangs",
         verified,
         {"--hang-at", "5"},
         {"-v", "FILE"},
         matching,
         1,
         verify_road(MATCHING, verified, 5),
         hung("read-back of block 2", 5)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> tool = c.tool;
        for (std::string& arg : tool)
            if (arg == "FILE") arg = file("image.hex", c.hex);
        std::string err = c.err;
        for (std::size_t at; (at = err.find("FILE")) != std::string::npos;)
            err.replace(at, 4, dir + "/image.hex");
        const Outcome got = run(c.device, c.options, tool, err);
        EXPECT_EQ(got.status, c.status);
        EXPECT_TRUE(same_steps(got.steps, decoded::merged(c.steps)));
    }
}

}  // namespace
