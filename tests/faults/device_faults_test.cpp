// A device that stops answering at any busy period, and bytes that read wrong over the wire:
// every command stops with the message of code 1 at the place where the device went silent, or
// shows the wrong byte, and the image holds what the device held.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/faults/hex_model.h"
#include "tests/support/texts.h"

namespace {

using faults::FaultTest;
using model::Image;

// Busy periods of a run, counted from 1: the start-up, the second start-up table, the set-up
// and its handshake; then for the program command the erase and its handshake and two per
// block (program step, handshake), for read and verify one per block read.
constexpr unsigned BUSY_BEFORE_BLOCKS = 4;
constexpr unsigned BUSY_ERASE = 5;
constexpr unsigned BUSY_ERASE_HANDSHAKE = 6;

struct Expected {
    std::string what;  // the command's phase at that busy period
    int status;
    std::string out;
    Image image;
    std::string step = "";  // as the English line names it, for a run that stops
};

class HangAt : public FaultTest {
  protected:
    // One run per busy period of the command, and one behind the last that never hangs; the
    // image starts as `before` each time.
    void run_all(const std::vector<std::string>& tool, const Image& before, unsigned last,
                 Expected (*expect)(unsigned, const model::Pass&, const Image&),
                 const model::Pass& pass) {
        for (unsigned n : faults::cases_from(1, last + 1, 110)) {
            const Expected e = expect(n, pass, before);
            SCOPED_TRACE("--hang-at " + std::to_string(n) + ": " + e.what);
            put_image(before);
            run::Result r = sim({"--hang-at", std::to_string(n)}, tool);
            EXPECT_EQ(r.status, e.status);
            EXPECT_EQ(r.err, e.step.empty() ? "" : texts::silent(e.step, texts::hang(n)));
            EXPECT_TRUE(r.out == e.out) << "output:\n" << r.out;
            EXPECT_TRUE(image() == e.image);
        }
    }

    std::string full_hex() { return file("full.hex", faults::example("full.hex")); }
};

std::string progress_of(const model::Pass& pass, std::size_t records,
                        std::string (*line)(unsigned)) {
    std::string out;
    for (std::size_t k = 0; k < records; ++k) out += line(pass.records[k].block);
    return out;
}

Expected program_hang(unsigned n, const model::Pass& pass, const Image& before) {
    const std::string head = texts::PROMPT + model::FULL_ID + texts::ERASE;
    if (n <= BUSY_BEFORE_BLOCKS) {
        return {"start-up or set-up", 1, texts::PROMPT + texts::NO_DEVICE, before,
                n <= 2 ? "start-up" : "set-up"};
    }
    if (n <= BUSY_ERASE_HANDSHAKE) {
        // The erase took effect as it started.
        return {n == BUSY_ERASE ? "erase" : "erase handshake", 1, head + texts::NO_DEVICE,
                model::erased(), "erase"};
    }
    const std::size_t k = (n - BUSY_ERASE_HANDSHAKE - 1) / 2;
    if (k >= pass.records.size()) {
        return {"after the last", 0, head + progress_of(pass, k, model::prog),
                model::programmed(faults::example("full.hex"))};
    }
    // Blocks up to this one programmed, this one's program step having started.
    Image image = model::erased();
    for (std::size_t j = 0; j <= k; ++j) model::program_block(image, pass.records[j]);
    const bool handshake = (n - BUSY_ERASE_HANDSHAKE) % 2 == 0;
    return {"block " + std::to_string(k) + (handshake ? " handshake" : " program step"), 1,
            head + progress_of(pass, k + 1, model::prog) + texts::NO_DEVICE, image,
            "block " + std::to_string(pass.records[k].block)};
}

Expected verify_hang(unsigned n, const model::Pass& pass, const Image& device) {
    if (n <= BUSY_BEFORE_BLOCKS) {
        return {"start-up or set-up", 1, texts::PROMPT + texts::NO_DEVICE, device,
                n <= 2 ? "start-up" : "set-up"};
    }
    const std::string head = texts::PROMPT + model::FULL_ID;
    const std::size_t k = n - BUSY_BEFORE_BLOCKS - 1;
    if (k >= pass.records.size()) {
        return {"after the last", 0, head + progress_of(pass, k, model::verify) + "Verify OK!\n",
                device};
    }
    return {"block " + std::to_string(k) + " read", 1,
            head + progress_of(pass, k + 1, model::verify) + texts::NO_DEVICE, device,
            "read-back of block " + std::to_string(pass.records[k].block)};
}

Expected read_hang(unsigned n, const model::Pass&, const Image& device) {
    if (n <= 2) return {"start-up", 1, texts::PROMPT + texts::NO_DEVICE, device, "start-up"};
    // The set-up has no check of its own: the identifier is read from a silent device (every
    // bit high) and the run stops at block 0.
    if (n <= BUSY_BEFORE_BLOCKS) {
        return {"set-up", 1, texts::PROMPT + "ID=00ffH\n" + "READ BLOCK #000:- " + texts::NO_DEVICE,
                device, "set-up"};
    }
    const unsigned b = n - BUSY_BEFORE_BLOCKS - 1;
    const std::string head = texts::PROMPT + model::READ_ID;
    if (b >= 256) return {"after the last", 0, head + model::dump(device), device};
    return {
        "block " + std::to_string(b), 1,
        head + model::dump(device, b) + model::format("READ BLOCK #%03u:- ", b) + texts::NO_DEVICE,
        device, "block " + std::to_string(b)};
}

TEST_F(HangAt, ProgramStopsWithTheBlocksProgrammedSoFar) {
    const std::string hex = full_hex();
    const model::Pass pass = model::read_pass(faults::example("full.hex"));
    ASSERT_EQ(pass.records.size(), 256u);
    run_all({hex}, model::patterned(), BUSY_ERASE_HANDSHAKE + 2 * 256, program_hang, pass);
}

TEST_F(HangAt, VerifyStopsAtTheBlockBeingRead) {
    const std::string hex = full_hex();
    const model::Pass pass = model::read_pass(faults::example("full.hex"));
    ASSERT_EQ(pass.records.size(), 256u);
    run_all({"-v", hex}, model::programmed(faults::example("full.hex")), BUSY_BEFORE_BLOCKS + 256,
            verify_hang, pass);
}

TEST_F(HangAt, ReadStopsAtTheBlockBeingRead) {
    run_all({"-r"}, model::patterned(), BUSY_BEFORE_BLOCKS + 256, read_hang, {});
}

// ---- bytes stuck on the wire ----------------------------------------------------------------

using StuckByte = FaultTest;

TEST_F(StuckByte, ShowsOverTheWireAndNeverInTheImage) {
    const std::string text = faults::example("full.hex");
    const std::string hex = file("full.hex", text);
    const Image device = model::programmed(text);
    struct Case {
        const char* name;
        std::map<unsigned, unsigned> stuck;  // address -> the value it reads as
    };
    const Case CASES[] = {
        {"first byte", {{0x0000, 0x5A}}},
        {"last byte", {{0x3FFF, 0xC1}}},
        {"a middle byte", {{0x2345, 0x00}}},
        {"two in one block: the lower index is reported", {{0x2345, 0x00}, {0x2341, 0xFF}}},
        {"two blocks: the first in the file is reported", {{0x3000, 0x00}, {0x0FC7, 0x01}}},
        {"stuck at the stored value", {{0x1000, device[0x1000]}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options;
        Image seen = device;
        for (const auto& [address, value] : c.stuck) {
            options.push_back("--stuck");
            options.push_back(model::format("%04X=", address) + model::format("%02X", value));
            seen[address] = static_cast<std::uint8_t>(value);
        }
        // Verify compares what the wire gives.
        const model::Outcome verified = model::verify_run(text, seen, hex);
        put_image(device);
        run::Result r = sim(options, {"-v", hex});
        EXPECT_EQ(r.status, verified.status);
        EXPECT_EQ(r.err, verified.err);
        EXPECT_TRUE(r.out == verified.out) << "output:\n" << r.out;
        EXPECT_TRUE(image() == device);

        put_image(device);
        r = sim(options, {"-r"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == texts::PROMPT + model::READ_ID + model::dump(seen));
        EXPECT_TRUE(image() == device);

        // Programming never reads back: the stored bytes are the file's.
        put_image(model::patterned());
        r = sim(options, {hex});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(image() == device);
    }
}

}  // namespace
