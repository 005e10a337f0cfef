// The faults of real USB on a faked FTDI chip (LPT_FAKE_FTDI_FAULT): a read or a write that
// ends with fewer bytes than asked, one that times out or ends with an error in the middle of a
// block, and a chip that stops answering. Each ends the run with the one line of the transfer
// that failed and status 1; the bytes the chip put on its bits are the simulator's up to there,
// so that nothing was clocked from samples taken wrongly (a short read's missing bytes are
// never stale samples); the device holds what lptprog-sim's device holds at that access; the
// output is the simulator's up to the block the run was at. Once a transfer has failed the
// driver sends nothing more, so the lines stay where the simulator's stood at that access;
// only a fault after the last byte leaves them at rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

using namespace images;
using namespace hw_support;

const std::string FAILED = "lptprog: FT232H FT1: a USB transfer failed: ";

// lptprog-sim's trace as one letter a line: W, D or S for an access, 0 or 1 for the interrupt
// lines (a window opens, closes).
std::string letters_of(const std::string& trace) {
    const std::string text = file_bytes(trace);
    std::string letters;
    for (std::size_t at = 0; at < text.size();) {
        letters += text[at] == 'I' ? text[at + 2] : text[at];
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return letters;
}

// Where an access of lptprog-sim's trace stands: the real-time windows so far (the start-up,
// then one for each block programmed) and whether it is inside one, its number in that window,
// the status reads so far, and whether it is the last status read of a stretch (a wait, a
// block's bits: no status read follows for a while) with the stretches that ended before it.
struct Where {
    char access;  // W, D or S
    int windows;
    bool in_window;
    std::uint64_t in_window_access;
    std::uint64_t statuses;
    bool ends_stretch;
    unsigned stretches;
};
// Accesses without a status read that part two stretches.
constexpr std::uint64_t STRETCH_GAP = 5000;

// The access (from 1, the byte on the chip's bits) that pick chooses; 0 for none.
std::uint64_t find_byte(const std::string& letters, const std::function<bool(const Where&)>& pick) {
    // The stretches' last status reads first, since each is known only by what follows it.
    std::set<std::uint64_t> ends;
    std::uint64_t access = 0, last_status = 0;
    for (char letter : letters) {
        if (letter == '0' || letter == '1') continue;
        ++access;
        if (letter != 'S') continue;
        if (last_status != 0 && access - last_status > STRETCH_GAP) ends.insert(last_status);
        last_status = access;
    }
    ends.insert(last_status);
    access = 0;
    std::uint64_t in_window_access = 0, statuses = 0;
    int windows = 0;
    unsigned stretches = 0;
    bool in_window = false;
    for (char letter : letters) {
        if (letter == '0' || letter == '1') {
            in_window = letter == '0';
            windows += in_window;
            in_window_access = 0;
            continue;
        }
        ++access;
        ++in_window_access;
        statuses += letter == 'S';
        const bool ends_stretch = ends.count(access) != 0;
        if (pick({letter, windows, in_window, in_window_access, statuses, ends_stretch, stretches}))
            return access;
        stretches += ends_stretch;
    }
    return 0;
}

// The driver's reason for the transfer that the fake says it ended early: "done: read of 1725
// bytes: 475", or "...: failed" for a bad status.
std::string reason_of(const std::string& done) {
    const std::string transfer = done.substr(6, done.rfind(':') - 6);
    const std::string result = done.substr(done.rfind(':') + 2);
    return "a " + transfer + (result == "failed" ? " did not complete" : " ended after " + result);
}

class FtdiFaults : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return folder.at(name); }

    // lptprog-sim's run of the tool on the device, up to its access interrupt_at when given.
    run::Result simulator(const Image& device, const std::vector<std::string>& tool,
                          std::uint64_t interrupt_at = 0) const {
        folder.put("sim.bin", device);
        std::vector<std::string> args = {"lptprog", "--image", path("sim.bin")};
        if (interrupt_at != 0) {
            args.push_back("--interrupt-at");
            args.push_back(std::to_string(interrupt_at));
        } else {
            args.push_back("--trace");
            args.push_back(path("sim.trace"));
        }
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        return run::run(LPTPROG_SIM, args, {});
    }

    run::Result hardware(const Image& device, const std::vector<std::string>& tool,
                         const std::string& fault) const {
        folder.put("hw.bin", device);
        for (const char* file : {"hw.log", "hw.trace"}) std::filesystem::remove(path(file));
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.environment = {{"LD_PRELOAD", FAKE_FTDI},
                               {"LPT_FAKE_DIR", folder.path()},
                               {"LPT_FAKE_FTDI_CHIPS", "232h:FT1"},
                               {"LPT_FAKE_IMAGE", path("hw.bin")},
                               {"LPT_FAKE_IMAGE_OUT", path("hw.bin")},
                               {"LPT_FAKE_TRACE", path("hw.trace")},
                               {"LPT_FAKE_LOG", path("hw.log")},
                               {"LPTPROG_PORT", "ftdi:"},
                               {"LPT_FAKE_FTDI_FAULT", fault}};
        return run::run_on_fake(LPTPROG, args, options);
    }

    struct Case {
        const char* name;
        const char* kind;
        std::function<bool(const Where&)> pick;  // the fault's byte; null: the run's last
        std::string out_ends;                    // how the run's output ends
    };

    // Each case on one run of the tool, held against the simulator's run of it.
    void run_cases(const std::vector<std::string>& tool, const Image& device,
                   const std::vector<Case>& cases) const {
        const run::Result sim = simulator(device, tool);
        ASSERT_EQ(sim.status, 0);
        as_wire_trace(path("sim.trace"), path("wire.trace"));
        const std::size_t all_bytes = line_count(path("wire.trace"));
        const std::string letters = letters_of(path("sim.trace"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint64_t byte = c.pick ? find_byte(letters, c.pick) : all_bytes;
            ASSERT_NE(byte, 0u);
            const std::string fault = std::string(c.kind) + "@" + std::to_string(byte);
            SCOPED_TRACE(fault);
            const run::Result hw = hardware(device, tool, fault);
            EXPECT_EQ(hw.status, 1);

            // The fault struck, the driver was told of one transfer that ended early, and it
            // ended the run with that transfer's line and nothing more.
            const Lines log = lines_of(path("hw.log"));
            std::vector<std::string> struck, ended;
            for (const std::string& line : log) {
                if (line.compare(0, 7, "fault: ") == 0) struck.push_back(line);
                if (line.compare(0, 6, "done: ") == 0) ended.push_back(line);
            }
            ASSERT_EQ(struck.size(), 1u);
            EXPECT_EQ(struck[0].compare(0, 7 + fault.find('@'), "fault: " + std::string(c.kind)),
                      0);
            EXPECT_NE(struck[0].find(" at byte " + std::to_string(byte)), std::string::npos);
            ASSERT_EQ(ended.size(), 1u) << "the run went on past a transfer that ended early";
            EXPECT_EQ(hw.err, FAILED + reason_of(ended[0]) + "\n");
            EXPECT_EQ(log.back(), "ftdi_usb_close");

            // What reached the chip's bits is the simulator's, up to the fault's byte for a
            // fault of the writes or the chip, and up to what the chip clocked for a read's.
            const std::size_t clocked = line_count(path("hw.trace"));
            if (std::string(c.kind).find("read") != std::string::npos) {
                EXPECT_GE(clocked, byte - 1);
            } else {
                EXPECT_EQ(clocked, byte - 1);
            }
            EXPECT_EQ(lines_difference(path("hw.trace"), path("wire.trace"), clocked), "");
            if (!c.pick) {
                EXPECT_EQ(last_write(path("hw.trace")), "W 00");
            }

            // The output is the simulator's up to the block the run was at.
            EXPECT_EQ(sim.out.compare(0, hw.out.size(), hw.out), 0);
            ASSERT_GE(hw.out.size(), c.out_ends.size());
            EXPECT_EQ(hw.out.substr(hw.out.size() - c.out_ends.size()), c.out_ends);

            // The device as the simulator's stands once it has seen those accesses.
            simulator(device, tool, clocked + 1);
            EXPECT_EQ(image_difference(image_at(path("hw.bin")), image_at(path("sim.bin"))), "");
        }
    }

    folder::Folder folder{"lptprog-ftdi-faults"};
};

// The program command: the prompt, the start-up, the erase, then each block loaded in a
// real-time window of its own (window 1 is the start-up's, block k's is window k + 2).
TEST_F(FtdiFaults, ProgrammingEndsAtTheTransferThatFailed) {
    auto in_block = [](int block, std::uint64_t access) {
        return [=](const Where& w) {
            return w.windows == block + 2 && w.in_window && w.in_window_access == access;
        };
    };
    const std::string head = texts::PROMPT + "ID=a53cH\n" + texts::ERASE;
    const std::vector<Case> CASES = {
        {"a short read of the first status", "short-read",
         [](const Where& w) { return w.access == 'S'; }, texts::PROMPT},
        // The erase's wait ends the stretch between the start-up's window and block 0's.
        {"a read that times out in the erase's wait", "timeout-read",
         [](const Where& w) {
             return w.windows == 1 && !w.in_window && w.in_window_access > 35000 && w.access == 'S';
         },
         head},
        {"a read with an error while block 50 loads", "error-read", in_block(50, 30000),
         "PROG. BLOCK #050\n"},
        // The bytes after a short write go out as usual: taken for the missing ones, they
        // would put every later sample in the wrong place.
        {"a write that ends short while block 7 loads", "short-write", in_block(7, 30000),
         "PROG. BLOCK #007\n"},
        {"a write that times out while block 2 loads", "timeout-write", in_block(2, 30000),
         "PROG. BLOCK #002\n"},
        {"a write with an error in the middle of block 100", "error-write", in_block(100, 30000),
         "PROG. BLOCK #100\n"},
        {"the chip silent from the first byte", "silent", [](const Where&) { return true; },
         texts::PROMPT},
        {"the chip silent while block 3 loads", "silent", in_block(3, 1000), "PROG. BLOCK #003\n"},
        // The run's last byte, the lines put to rest, reached the bits; its read came short.
        {"a short read of the run's last byte", "short-read", nullptr, "PROG. BLOCK #255\n"},
    };
    run_cases({example("full.hex")}, patterned(), CASES);
}

// The read command: every block's 512 bits come back as samples, and a block's line is
// printed once they are all in, so that a sample taken wrongly would show in the dump.
TEST_F(FtdiFaults, ReadingNeverTakesBytesThatDidNotCome) {
    const std::vector<Case> CASES = {
        {"a short read among block 38's bits", "short-read",
         [](const Where& w) { return w.statuses == 20000; }, "READ BLOCK #038:- "},
        {"a short read among block 211's bits", "short-read",
         [](const Where& w) { return w.statuses == 110000; }, "READ BLOCK #211:- "},
        {"a write that ends short among block 96's bits", "short-write",
         [](const Where& w) { return w.statuses == 50000; }, "READ BLOCK #096:- "},
        {"a short read of block 38's last bit", "short-read",
         [](const Where& w) { return w.ends_stretch && w.stretches == 4 + 2 * 38; },
         "READ BLOCK #038:- "},
        {"a short read of the last block's last bit", "short-read",
         [](const Where& w) { return w.ends_stretch && w.stretches == 4 + 2 * 255; },
         "READ BLOCK #255:- "},
        {"a short read of the identifier's last bit", "short-read",
         [](const Where& w) { return w.ends_stretch && w.stretches == 2; }, texts::PROMPT},
        {"a read that times out among block 9's bits", "timeout-read",
         [](const Where& w) { return w.statuses == 5000; }, "READ BLOCK #009:- "},
    };
    run_cases({"-r"}, patterned(), CASES);
}

}  // namespace
