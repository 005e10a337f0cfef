// The read, program and verify commands end to end: lptprog-sim run as a user runs it, its
// standard output and status compared byte for byte, the image file checked afterwards, and
// the simulator's protocol checker silent on every run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

using namespace images;

std::string progress(const char* format, unsigned block) {
    char text[32];
    std::snprintf(text, sizeof text, format, block);
    return text;
}
std::string prog(unsigned block) {
    return progress("PROG. BLOCK #%03u\n", block);
}
std::string verify(unsigned block) {
    return progress("VERIFY BLOCK #%03u\n", block);
}

const std::string READ_ID = "ID=003cH\n";  // the simulator's identifier a53c, low byte only
const std::string FULL_ID = "ID=a53cH\n";
// A device that hangs in its set-up answers nothing: the return line stays high.
const std::string HUNG_READ_ID = "ID=00ffH\n";

// Busy periods of a run, counted from 1: start-up, second start-up table, set-up, set-up
// handshake; then the erase and its handshake, and two per programmed block; or one per block
// read.
constexpr int BUSY_SET_UP = 3;
constexpr int BUSY_SET_UP_HANDSHAKE = 4;
constexpr int BUSY_ERASE = 5;
constexpr int BUSY_ERASE_HANDSHAKE = 6;
constexpr int busy_program(int k) {
    return 7 + 2 * k;
}
constexpr int busy_read(int b) {
    return 5 + b;
}

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "lptprog-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        image_path = dir + "/device.bin";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name, const std::string& contents) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    void put_image(const Image& image) {
        file("device.bin", std::string(image.begin(), image.end()));
    }
    Image image() { return image_at(image_path); }

    // lptprog-sim --image device.bin [sim options] -- tool arguments
    run::Result sim(std::vector<std::string> sim_options, std::vector<std::string> tool,
                    const run::Options& options = {}) {
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Result r = run::run(LPTPROG_SIM, args, options);
        EXPECT_EQ(r.err, "") << "the simulator reported something";
        return r;
    }

    std::string dir, image_path;
};

// ---- read ---------------------------------------------------------------------------------

TEST_F(Commands, ReadDumpsEveryBlock) {
    struct Case {
        const char* name;
        Image device;
    };
    const Case CASES[] = {{"fresh device", erased()}, {"patterned device", patterned()}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(c.device);
        run::Result r = sim({}, {"-r"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, texts::PROMPT + READ_ID + dump(c.device));
        EXPECT_EQ(image(), c.device);
    }
    // Heading, 64 groups of four, and the line end.
    EXPECT_EQ(dump_line(0, block_of(erased(), 0)).size(), 274u + 1);
}

TEST_F(Commands, ReadStopsAtTheFirstCheckThatFails) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
    };
    const Image device = patterned();
    const Case CASES[] = {
        {"no device", {"--absent"}, texts::PROMPT + texts::NO_DEVICE},
        {"start-up hangs", {"--hang-at", "1"}, texts::PROMPT + texts::NO_DEVICE},
        {"set-up hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP)},
         texts::PROMPT + HUNG_READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE},
        {"set-up handshake hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP_HANDSHAKE)},
         texts::PROMPT + HUNG_READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE},
        {"block 0 hangs",
         {"--hang-at", std::to_string(busy_read(0))},
         texts::PROMPT + READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE},
        {"block 100 hangs",
         {"--hang-at", std::to_string(busy_read(100))},
         texts::PROMPT + READ_ID + dump(device, 100) + "READ BLOCK #100:- " + texts::NO_DEVICE},
        {"block 255 hangs",
         {"--hang-at", std::to_string(busy_read(255))},
         texts::PROMPT + READ_ID + dump(device, 255) + "READ BLOCK #255:- " + texts::NO_DEVICE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(device);
        run::Result r = sim(c.options, {"-r"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(image(), device);
    }
}

TEST_F(Commands, ReadShowsAStuckByteAndOnlyTheLowByteOfTheIdentifier) {
    Image device = erased();
    put_image(device);
    run::Result r = sim({"--id", "0x1234", "--stuck", "0x0145=5A"}, {"-R"});
    EXPECT_EQ(r.status, 0);
    Image seen = device;
    seen[0x145] = 0x5A;
    EXPECT_EQ(r.out, texts::PROMPT + "ID=0034H\n" + dump(seen));
    EXPECT_EQ(image(), device);
}

// ---- program ------------------------------------------------------------------------------

TEST_F(Commands, ProgramErasesThenProgramsEveryRecord) {
    auto with = [](Image image, std::size_t block, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) image[block * 64 + i] = bytes[i];
        return image;
    };
    std::vector<std::uint8_t> sixteen(16), block_a(64), block_b(64), both(64);
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint8_t>(0xC0 + i);
    for (int i = 0; i < 64; ++i) {
        block_a[i] = static_cast<std::uint8_t>(0xF0 | (i & 0x0F));
        block_b[i] = static_cast<std::uint8_t>(0x3C ^ i);
        both[i] = block_a[i] & block_b[i];
    }
    std::vector<std::uint8_t> sixteen_then_zeros = sixteen;
    sixteen_then_zeros.resize(64, 0x00);
    std::string full_hex = contents(example("full.hex"));
    std::string all_progress;
    for (unsigned b = 0; b < 256; ++b) all_progress += prog(b);

    struct Case {
        const char* name;
        std::string hex;
        std::string progress;
        Image after;
    };
    const Case CASES[] = {
        {"end record only", END_RECORD, "", erased()},
        {"empty file", "", "", erased()},
        {"256 records", full_hex, all_progress, full_example()},
        {"0x4000 names block 0", record(64, 0x4000, 0, block_a) + END_RECORD, prog(256),
         with(erased(), 0, block_a)},
        {"16 bytes at 0x0040, zeros behind", record(16, 0x0040, 0, sixteen) + END_RECORD, prog(1),
         with(erased(), 1, sixteen_then_zeros)},
        {"one block named twice holds the AND of both",
         record(64, 0x0080, 0, block_a) + record(64, 0x0080, 0, block_b) + END_RECORD,
         prog(2) + prog(2), with(erased(), 2, both)},
        {"address record of 0 in front",
         record(2, 0, 4, {0, 0}) + record(64, 0x00C0, 0, block_b) + END_RECORD, prog(3),
         with(erased(), 3, block_b)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        run::Result r = sim({}, {file("in.hex", c.hex)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, texts::PROMPT + FULL_ID + texts::ERASE + c.progress);
        EXPECT_TRUE(image() == c.after);
    }
}

TEST_F(Commands, ProgramRefusesABadFileBeforeTouchingTheDevice) {
    struct Case {
        const char* name;
        std::string hex;
        std::string message;
    };
    std::string long_record = record(64, 0, 0, std::vector<std::uint8_t>(64, 0x11));
    long_record.replace(1, 2, "41");  // a count of 65 on a line of 64 bytes
    const Case CASES[] = {
        {"bad digit in the third record", "", texts::NOT_HEX},  // examples/bad-digit.hex
        {"bad digit in the closing line",
         record(64, 0, 0, std::vector<std::uint8_t>(64, 1)) + ":000000G1FF\n", texts::NOT_HEX},
        {"record above 64 bytes", long_record + END_RECORD, texts::NOT_HEX},
        {"address record naming other memory",
         record(2, 0, 4, {0, 1}) + record(64, 0, 0, std::vector<std::uint8_t>(64, 1)),
         texts::NOT_HEX},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        std::string path = c.hex.empty() ? example("bad-digit.hex") : file("in.hex", c.hex);
        run::Result r = sim({}, {path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.message);
        EXPECT_TRUE(image() == patterned());
    }
}

TEST_F(Commands, ProgramFromAPipeRunsAsWrittenUpToTheBadRecord) {
    std::string hex = contents(example("bad-digit.hex"));
    put_image(patterned());
    run::Options options;
    options.fd3_pipe = &hex;
    run::Result r = sim({}, {"/dev/fd/3"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, texts::PROMPT + FULL_ID + texts::ERASE + prog(0) + prog(1) + prog(2) +
                         texts::NOT_HEX);
    // Blocks 0 and 1 programmed; block 2 programmed with 0 for the bad digit; the rest erased.
    Image expected = erased();
    Image full = full_example();
    for (std::size_t a = 0; a < 3 * 64; ++a) expected[a] = full[a];
    expected[2 * 64 + 10] = 0x00;
    EXPECT_TRUE(image() == expected);
}

TEST_F(Commands, ProgramThatCannotOpenItsFileSaysSoBeforeThePrompt) {
    mkdir((dir + "/folder.hex").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case CASES[] = {
        {"missing file", dir + "/missing.hex"},
        {"directory", dir + "/folder.hex"},
        {"empty name", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        run::Result r = sim({}, {c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, texts::NO_FILE);
        EXPECT_TRUE(image() == patterned());
    }
}

TEST_F(Commands, ProgramThatLosesTheDeviceKeepsWhatWasDone) {
    std::string hex = contents(example("full.hex"));
    // Blocks up to and including the one whose program step started hold the file's data.
    auto programmed_up_to = [](int last) {
        Image image = erased(), full = full_example();
        for (std::size_t a = 0; a < static_cast<std::size_t>(last + 1) * 64; ++a)
            image[a] = full[a];
        return image;
    };
    auto progress_up_to = [](int last) {
        std::string out;
        for (int b = 0; b <= last; ++b) out += prog(static_cast<unsigned>(b));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        Image after;
    };
    const Case CASES[] = {
        {"no device", {"--absent"}, texts::PROMPT + texts::NO_DEVICE, patterned()},
        {"set-up hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP)},
         texts::PROMPT + texts::NO_DEVICE,
         patterned()},
        {"erase hangs",
         {"--hang-at", std::to_string(BUSY_ERASE)},
         texts::PROMPT + FULL_ID + texts::ERASE + texts::NO_DEVICE,
         erased()},
        {"erase handshake hangs",
         {"--hang-at", std::to_string(BUSY_ERASE_HANDSHAKE)},
         texts::PROMPT + FULL_ID + texts::ERASE + texts::NO_DEVICE,
         erased()},
        {"block 0 hangs",
         {"--hang-at", std::to_string(busy_program(0))},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(0) + texts::NO_DEVICE,
         programmed_up_to(0)},
        {"block 77 handshake hangs",
         {"--hang-at", std::to_string(busy_program(77) + 1)},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(77) + texts::NO_DEVICE,
         programmed_up_to(77)},
        {"block 255 hangs",
         {"--hang-at", std::to_string(busy_program(255))},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(255) + texts::NO_DEVICE,
         programmed_up_to(255)},
    };
    std::string path = file("full.hex", hex);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        run::Result r = sim(c.options, {path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(image() == c.after);
    }
}

// ---- verify -------------------------------------------------------------------------------

TEST_F(Commands, VerifyComparesEveryRecordWithTheDevice) {
    Image device = erased();
    std::vector<std::uint8_t> ff(64, 0xFF), byte10(64, 0xFF), sixteen(16, 0xFF);
    byte10[10] = 0x3C;
    std::string bad_closing = record(64, 0, 0, ff) + ":000000G1FF\n";
    std::string bad_digit = record(64, 0, 0, ff) + record(64, 0x40, 0, byte10);
    bad_digit.replace(bad_digit.size() - 20, 1, "X");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string hex;
        int status;
        std::string out;
    };
    const Case CASES[] = {
        {"match",
         {},
         record(64, 0, 0, ff) + record(64, 0x3FC0, 0, ff) + END_RECORD,
         0,
         verify(0) + verify(255) + "Verify OK!\n"},
        {"end record only", {}, END_RECORD, 0, "Verify OK!\n"},
        {"empty file", {}, "", 0, "Verify OK!\n"},
        {"byte 10 differs",
         {},
         record(64, 0x0140, 0, byte10) + END_RECORD,
         1,
         verify(5) + "10 3CH -> FFH\n" + texts::MISMATCH},
        {"a short first record is compared with zeros behind it",
         {},
         record(16, 0, 0, sixteen) + END_RECORD,
         1,
         verify(0) + "16 00H -> FFH\n" + texts::MISMATCH},
        {"0x4000 names block 0",
         {"--stuck", "3=00"},
         record(64, 0x4000, 0, ff) + END_RECORD,
         1,
         verify(256) + "3 FFH -> 00H\n" + texts::MISMATCH},
        {"a stuck byte is the one difference",
         {"--stuck", "0x3FFF=0x7E"},
         record(64, 0x3F80, 0, ff) + record(64, 0x3FC0, 0, ff) + END_RECORD,
         1,
         verify(254) + verify(255) + "63 FFH -> 7EH\n" + texts::MISMATCH},
        {"bad digit: no comparison", {}, bad_digit, 1, verify(0) + verify(1) + texts::NOT_HEX},
        {"bad closing line", {}, bad_closing, 1, verify(0) + texts::NOT_HEX},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(device);
        run::Result r = sim(c.options, {"-v", file("in.hex", c.hex)});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, texts::PROMPT + FULL_ID + c.out);
        EXPECT_TRUE(image() == device);
    }
}

TEST_F(Commands, VerifyFailuresBeforeAnyBlock) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> tool;
        std::string out;
    };
    const std::string hex = example("full.hex");
    const Case CASES[] = {
        {"missing file", {}, {"-v", dir + "/missing.hex"}, texts::NO_FILE},
        {"no device", {"--absent"}, {"-V", hex}, texts::PROMPT + texts::NO_DEVICE},
        {"set-up handshake hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP_HANDSHAKE)},
         {"-verify", hex, "ignored"},
         texts::PROMPT + texts::NO_DEVICE},
        {"block 0 hangs",
         {"--hang-at", "5"},
         {"-v", hex},
         texts::PROMPT + FULL_ID + verify(0) + texts::NO_DEVICE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(full_example());
        run::Result r = sim(c.options, c.tool);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// ---- all three ----------------------------------------------------------------------------

TEST_F(Commands, ProgramThenVerifyThenReadGiveTheFileBack) {
    for (const char* name : {"full.hex", "partial.hex", "extended-address.hex"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(image_path);  // a fresh, erased device
        run::Result programmed = sim({}, {example(name)});
        EXPECT_EQ(programmed.status, 0);
        run::Result verified = sim({}, {"-v", example(name)});
        EXPECT_EQ(verified.status, 0);
        EXPECT_EQ(verified.out.substr(verified.out.size() - 11), "Verify OK!\n");
        run::Result read = sim({}, {"-r"});
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, texts::PROMPT + READ_ID + dump(image()));
    }
    Image expected = erased(), full = full_example();
    for (std::size_t a = 0; a < 8 * 64; ++a) expected[a] = full[a];
    EXPECT_TRUE(image() == expected);
}

TEST_F(Commands, UnderAUtf8LocaleTheTextsAreUtf8) {
    put_image(erased());
    run::Options utf8;
    utf8.lc_all = "C.UTF-8";
    run::Result read = sim({}, {"-r"}, utf8);
    EXPECT_EQ(read.out, texts::PROMPT_UTF8 + READ_ID + dump(erased()));
    run::Result programmed = sim({}, {file("in.hex", END_RECORD)}, utf8);
    EXPECT_EQ(programmed.out, texts::PROMPT_UTF8 + FULL_ID + texts::ERASE_UTF8);
    run::Result verified = sim({"--absent"}, {"-v", file("in.hex", END_RECORD)}, utf8);
    EXPECT_EQ(verified.out, texts::PROMPT_UTF8 + texts::NO_DEVICE_UTF8);
}

}  // namespace
