// The read, program and verify commands end to end: lptprog-sim run as a user runs it, its
// standard output and status compared byte for byte, the image file checked afterwards, and
// the simulator's protocol checker silent on every run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/folder.h"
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

// A firmware as the common HEX writers put it out, 16 bytes a record at the bytes' own
// addresses, and the image it stands for: bytes 16 to 63 of block 0 are zero, so that the
// first record's block compares equal on a device that holds the image.
Image firmware() {
    Image image(IMAGE_SIZE);
    for (std::size_t a = 0; a < IMAGE_SIZE; ++a)
        image[a] = a >= 16 && a < 64 ? 0 : static_cast<std::uint8_t>((a * 37) ^ (a >> 7));
    return image;
}
std::string sixteen_byte_records(const Image& image) {
    std::string text;
    for (std::size_t a = 0; a < IMAGE_SIZE; a += 16)
        text +=
            record(16, static_cast<unsigned>(a), 0, {image.begin() + a, image.begin() + a + 16});
    return text + END_RECORD;
}

// Each line feed a carriage return, as old Mac text and some editors end lines.
std::string lone_carriage_returns(std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// A record's line made `characters` long by blanks behind its checksum, which the reader never
// reads, with or without its line feed.
std::string padded(const std::string& record_line, std::size_t characters, bool line_feed) {
    std::string line = record_line.substr(0, record_line.size() - 1);
    line.resize(characters, ' ');
    return line_feed ? line + "\n" : line;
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

using texts::ABSENT;
using texts::hang;
using texts::refused;
using texts::silent;

class Commands : public ::testing::Test {
  protected:
    std::string file(const std::string& name, const std::string& contents) {
        return folder.put(name, contents);
    }
    void put_image(const Image& image) { folder.put("device.bin", image); }
    Image image() { return image_at(image_path); }

    // lptprog-sim --image device.bin [sim options] -- tool arguments; the simulator silent, and
    // the tool's English line `err` on standard error, none on success.
    run::Result sim(std::vector<std::string> sim_options, std::vector<std::string> tool,
                    const std::string& err = "", const run::Options& options = {}) {
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Result r = run::run(LPTPROG_SIM, args, options);
        EXPECT_EQ(r.err, err) << "the simulator reported something";
        return r;
    }

    // cat FILE | lptprog-sim --image device.bin -- tool arguments, FILE being the tool's
    // standard input and also the HEX file when the arguments name /dev/stdin.
    run::Result sim_from_cat(const std::string& path, std::vector<std::string> tool,
                             const std::string& err = "") {
        std::vector<std::string> args = {
            "sh", "-c", "cat \"$0\" | exec \"$@\"", path, LPTPROG_SIM, "--image", image_path, "--"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Result r = run::run("/bin/sh", args);
        EXPECT_EQ(r.err, err) << "the simulator reported something";
        return r;
    }

    // lptprog-sim --image device.bin -- tool arguments, with standard input a pipe that the
    // test holds: once the prompt has come, `meanwhile` runs while the tool waits for its key,
    // and then the key comes.
    run::Result sim_holding_the_key(std::vector<std::string> tool,
                                    const std::function<void()>& meanwhile) {
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path, "--"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options held;
        held.input = run::Input::PIPE;
        run::Child child(LPTPROG_SIM, args, held);
        EXPECT_TRUE(child.read_until(texts::PROMPT)) << "no prompt: " << child.out();
        meanwhile();
        child.write_input("k");
        const run::Result r = child.finish();
        EXPECT_EQ(r.err, "") << "the simulator reported something";
        return r;
    }

    folder::Folder folder{"lptprog-e2e"};
    const std::string dir = folder.path();
    const std::string image_path = folder.at("device.bin");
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
        std::string err;
    };
    const Image device = patterned();
    // The set-up's wait runs out before the identifier line, and shows at block 0's check.
    const Case CASES[] = {
        {"no device", {"--absent"}, texts::PROMPT + texts::NO_DEVICE, silent("start-up", ABSENT)},
        {"start-up hangs",
         {"--hang-at", "1"},
         texts::PROMPT + texts::NO_DEVICE,
         silent("start-up", hang(1))},
        {"set-up hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP)},
         texts::PROMPT + HUNG_READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE,
         silent("set-up", hang(BUSY_SET_UP))},
        {"set-up handshake hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP_HANDSHAKE)},
         texts::PROMPT + HUNG_READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE,
         silent("set-up", hang(BUSY_SET_UP_HANDSHAKE))},
        {"block 0 hangs",
         {"--hang-at", std::to_string(busy_read(0))},
         texts::PROMPT + READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE,
         silent("block 0", hang(busy_read(0)))},
        {"block 100 hangs",
         {"--hang-at", std::to_string(busy_read(100))},
         texts::PROMPT + READ_ID + dump(device, 100) + "READ BLOCK #100:- " + texts::NO_DEVICE,
         silent("block 100", hang(busy_read(100)))},
        {"block 255 hangs",
         {"--hang-at", std::to_string(busy_read(255))},
         texts::PROMPT + READ_ID + dump(device, 255) + "READ BLOCK #255:- " + texts::NO_DEVICE,
         silent("block 255", hang(busy_read(255)))},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(device);
        run::Result r = sim(c.options, {"-r"}, c.err);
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
        // A record of no bytes has nothing to program; it once programmed its block with
        // whatever the record before it left.
        {"count 0 in the middle",
         record(64, 0x0000, 0, block_a) + record(0, 0x0040, 0, {}) +
             record(64, 0x0080, 0, block_b) + END_RECORD,
         prog(0) + prog(2), with(with(erased(), 0, block_a), 2, block_b)},
        {"count 0 at 0x0010", record(0, 0x0010, 0, {}) + END_RECORD, "", erased()},
        // The line read keeps 249 characters, the line feed included.
        {"a line of 248 characters and its line feed",
         padded(record(64, 0x00C0, 0, block_b), 248, true) + END_RECORD, prog(3),
         with(erased(), 3, block_b)},
        {"a last line of 248 characters without a line feed",
         padded(record(64, 0x00C0, 0, block_b), 248, false), prog(3), with(erased(), 3, block_b)},
        {"a last line of 249 characters without a line feed",
         padded(record(64, 0x00C0, 0, block_b), 249, false), prog(3), with(erased(), 3, block_b)},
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

// The file is read whole and checked before the prompt, by program and verify alike, whatever
// kind of file it is: one that can be read only once (a pipe) as much as a regular file.
TEST_F(Commands, ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice) {
    struct Case {
        const char* name;
        std::string hex;
        std::string message;
        int line;
        std::string rule;
        bool convert;  // the next step is lptprog-image hex, not check
        // A file of another form is named by it instead of a line and a rule. "unseen": an
        // Intel HEX file that lptprog-image would take for another form unless told.
        std::string form = "";
    };
    const std::vector<std::uint8_t> ONES(64, 1);
    std::string long_record = record(64, 0, 0, std::vector<std::uint8_t>(64, 0x11));
    long_record.replace(1, 2, "41");  // a count of 65 on a line of 64 bytes
    const std::string TOO_LONG = "a line longer than 248 characters and its line feed";
    const Case CASES[] = {
        {"bad digit in the third record", contents(example("bad-digit.hex")), texts::NOT_HEX, 3,
         "column 31: \"G\" is not a hex digit", false},
        {"bad digit in the closing line",
         record(64, 0, 0, std::vector<std::uint8_t>(64, 1)) + ":000000G1FF\n", texts::NOT_HEX, 2,
         "column 8: \"G\" is not a hex digit", false},
        // The reader goes on to the end of the record; the first fault is the one named.
        {"two bad digits in one record",
         record(64, 0, 0, std::vector<std::uint8_t>(64, 1)).replace(11, 1, "G").replace(20, 1, "H"),
         texts::NOT_HEX, 1, "column 12: \"G\" is not a hex digit", false},
        {"record above 64 bytes", long_record + END_RECORD, texts::NOT_HEX, 1,
         "a data record of 65 bytes; a block holds 64", true},
        // Each address record by its own rule: a base beyond the device, one inside it, a count
        // of its own, and a bad digit of its base where it stands.
        {"address record naming other memory",
         record(2, 0, 4, {0, 1}) + record(64, 0, 0, std::vector<std::uint8_t>(64, 1)),
         texts::NOT_HEX, 1,
         "an extended linear address record (type 04) that puts the data at 0x00010000 and up, "
         "beyond the device's 16 KiB",
         false},
        {"a segment base that keeps the data inside the device",
         ":020000020001FB\n" + record(64, 0, 0, ONES), texts::NOT_HEX, 1,
         "an extended segment address record (type 02) that moves the data up by 0x10 bytes; "
         "lptprog takes only a base of 0",
         true},
        {"a segment base beyond the device", ":020000021000EC\n" + record(64, 0, 0, ONES),
         texts::NOT_HEX, 1,
         "an extended segment address record (type 02) that puts the data at 0x10000 and up, "
         "beyond the device's 16 KiB",
         false},
        {"a linear address record of no bytes", ":00000004FC\n" + record(64, 0, 0, ONES),
         texts::NOT_HEX, 1,
         "an extended linear address record (type 04) of 0 bytes, where it holds 2", false},
        {"a bad digit in a linear base", record(64, 0, 0, ONES) + ":02000004000GFA\n",
         texts::NOT_HEX, 2, "column 13: \"G\" is not a hex digit", false},
        {"a line of 249 characters and its line feed",
         record(64, 0, 0, std::vector<std::uint8_t>(64, 1)) +
             padded(record(64, 0x40, 0, std::vector<std::uint8_t>(64, 2)), 249, true) + END_RECORD,
         texts::NOT_HEX, 2, TOO_LONG, true},
        {"a line of 249 characters without a line feed, then more",
         padded(record(64, 0, 0, std::vector<std::uint8_t>(64, 1)), 249, false) + " ",
         texts::NOT_HEX, 1, TOO_LONG, true},
        // A record's bytes would land at the start of its block, not at their address.
        {"a record at 0x0010",
         record(64, 0, 0, std::vector<std::uint8_t>(64, 1)) + record(2, 0x0010, 0, {1, 2}) +
             END_RECORD,
         texts::NOT_HEX, 2, "a data record at 0x0010, off the start of a 64-byte block", true},
        {"a record at 0x0041", record(1, 0x0041, 0, {0x55}) + END_RECORD, texts::NOT_HEX, 1,
         "a data record at 0x0041, off the start of a 64-byte block", true},
        {"a record of 65 bytes at 0x0010",
         record(65, 0x0010, 0, std::vector<std::uint8_t>(65, 1)) + END_RECORD, texts::NOT_HEX, 1,
         "a data record of 65 bytes; a block holds 64", true},
        {"a firmware of 16-byte records", sixteen_byte_records(firmware()), texts::NOT_HEX, 2,
         "a data record at 0x0010, off the start of a 64-byte block", true},
        // Once programmed block 0 forty thousand times, as pieces of 249 zeros.
        {"a colon and ten million zeros", ":" + std::string(10'000'000, '0') + "\n", texts::NOT_HEX,
         1, TOO_LONG, true},
        // Read as one line under the DOS text rule, which drops the carriage returns: only the
        // first record would reach the device.
        // Named where an editor shows it, the line that the tool read them as saying so.
        {"lines joined by lone carriage returns",
         lone_carriage_returns(record(16, 0, 0, std::vector<std::uint8_t>(16, 1)) +
                               record(16, 0x40, 0, std::vector<std::uint8_t>(16, 2)) + END_RECORD),
         texts::NOT_HEX, 2, "a second record mark at column 1" + texts::joined(1, 2), true},
        {"a record and the end record ended by carriage returns alone",
         ":0100000001FE\r:00000001FF\r", texts::NOT_HEX, 2,
         "a second record mark at column 1" + texts::joined(1, 2), true},
        {"a second record mark in the end record", ":00000001:FF\n", texts::NOT_HEX, 1,
         "a second record mark at column 10", true},
        // Every line end that an editor shows counts, and every character of a line: a carriage
        // return alone inside a record begins a line, the one of a CR LF does not.
        {"a bad digit behind a carriage return inside a record",
         record(64, 0, 0, ONES).insert(3, "\r").replace(21, 1, "G"), texts::NOT_HEX, 2,
         "column 18: \"G\" is not a hex digit" + texts::joined(1, 2), false},
        {"a bad digit in a file of CR LF lines",
         record(64, 0, 0, ONES).insert(139, "\r") + record(64, 0x40, 0, ONES).insert(139, "\r") +
             ":000000G1FF\r\n",
         texts::NOT_HEX, 3, "column 8: \"G\" is not a hex digit", false},
        {"a short line of a CR LF file", ":0000\r\n", texts::NOT_HEX, 1,
         "column 6: the line ends where a hex digit is due", false},
        {"a short last line", record(64, 0, 0, ONES) + ":0000", texts::NOT_HEX, 2,
         "column 6: the line ends where a hex digit is due", false},
        // A record that the tool read from two lines is named by its first.
        {"a record off a block boundary behind a carriage return",
         record(64, 0, 0, ONES) +
             record(16, 0x0050, 0, std::vector<std::uint8_t>(16, 2)).insert(3, "\r"),
         texts::NOT_HEX, 2,
         "a data record at 0x0050, off the start of a 64-byte block" + texts::joined(2, 3), true},
        // What stands before the only record mark of a line is named as what it is.
        // lptprog-image, which tells Intel HEX by its first record, is told what it is.
        {"a space before the record mark", " " + record(64, 0, 0, ONES) + END_RECORD,
         texts::NOT_HEX, 1, "a space before the record mark, which is at column 2", false,
         "unseen"},
        {"a tab before the record mark", record(64, 0, 0, ONES) + "\t" + END_RECORD, texts::NOT_HEX,
         2, "a tab before the record mark, which is at column 2", false},
        {"a byte order mark", "\xEF\xBB\xBF" + record(64, 0, 0, ONES) + END_RECORD, texts::NOT_HEX,
         1, "a byte order mark before the record mark", true},
        // A byte of the line is no line end: it is named, and lptprog-image has to be told that
        // a file with it is Intel HEX.
        {"a NUL byte inside a record",
         record(64, 0, 0, ONES).replace(9, 1, std::string(1, '\0')) + END_RECORD, texts::NOT_HEX, 1,
         "column 10: a NUL byte (0x00) is not a hex digit", false, "unseen"},
        {"a control byte inside a record", record(64, 0, 0, ONES).replace(9, 1, "\x01"),
         texts::NOT_HEX, 1, "column 10: byte 0x01 is not a hex digit", false, "unseen"},
        // Another form (the record mark is never looked at) is named by it, whatever the first
        // fault, with the conversion.
        {"S-records", "S1130000" + std::string(32, '0') + "EC\nS9030000FC\n", texts::NOT_HEX, 1, "",
         true, "S-records"},
        {"an ELF file",
         std::string("\x7f"
                     "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\n",
                     17),
         texts::NOT_HEX, 1, "", true, "an ELF file"},
        {"a dump of lptprog -r", texts::PROMPT + READ_ID + dump(erased()), texts::NOT_HEX, 1, "",
         true, "a dump of lptprog -r"},
        {"a binary", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89", texts::NOT_HEX, 1, "", true,
         "a binary"},
    };
    for (const Case& c : CASES) {
        for (const char* command : {"program", "verify"}) {
            for (bool from_pipe : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + command +
                             (from_pipe ? ", from a pipe" : ", from a file"));
                put_image(patterned());
                run::Options options;
                options.fd3_pipe = &c.hex;
                const std::string name = from_pipe ? "/dev/fd/3" : dir + "/in.hex";
                const std::string err =
                    c.form.empty() || c.form == "unseen"
                        ? refused(name, c.line, c.rule, c.convert, c.form == "unseen")
                        : texts::looks_like(name, c.form);
                std::vector<std::string> tool = {from_pipe ? "/dev/fd/3" : file("in.hex", c.hex)};
                if (command == std::string("verify")) tool.insert(tool.begin(), "-v");
                run::Result r = from_pipe ? sim({}, tool, err, options) : sim({}, tool, err);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, c.message);
                EXPECT_TRUE(image() == patterned());
            }
        }
    }
}

TEST_F(Commands, ProgramThatCannotOpenItsFileSaysSoBeforeThePrompt) {
    mkdir((dir + "/folder.hex").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
        std::string err;
    };
    const Case CASES[] = {
        {"missing file", dir + "/missing.hex",
         "lptprog: cannot open " + dir + "/missing.hex: No such file or directory\n"},
        {"directory", dir + "/folder.hex",
         "lptprog: cannot open " + dir + "/folder.hex: Is a directory\n"},
        {"empty name", "", "lptprog: cannot open \"\": No such file or directory\n"},
        // The kernel answers a read of the process's own memory at address 0 with EIO.
        {"a file whose read fails", "/proc/self/mem",
         "lptprog: cannot read /proc/self/mem: Input/output error\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        run::Result r = sim({}, {c.path}, c.err);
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
        std::string err;
    };
    const Case CASES[] = {
        {"no device",
         {"--absent"},
         texts::PROMPT + texts::NO_DEVICE,
         patterned(),
         silent("start-up", ABSENT)},
        {"set-up hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP)},
         texts::PROMPT + texts::NO_DEVICE,
         patterned(),
         silent("set-up", hang(BUSY_SET_UP))},
        {"erase hangs",
         {"--hang-at", std::to_string(BUSY_ERASE)},
         texts::PROMPT + FULL_ID + texts::ERASE + texts::NO_DEVICE,
         erased(),
         silent("erase", hang(BUSY_ERASE))},
        {"erase handshake hangs",
         {"--hang-at", std::to_string(BUSY_ERASE_HANDSHAKE)},
         texts::PROMPT + FULL_ID + texts::ERASE + texts::NO_DEVICE,
         erased(),
         silent("erase", hang(BUSY_ERASE_HANDSHAKE))},
        {"block 0 hangs",
         {"--hang-at", std::to_string(busy_program(0))},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(0) + texts::NO_DEVICE,
         programmed_up_to(0),
         silent("block 0", hang(busy_program(0)))},
        {"block 77 handshake hangs",
         {"--hang-at", std::to_string(busy_program(77) + 1)},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(77) + texts::NO_DEVICE,
         programmed_up_to(77),
         silent("block 77", hang(busy_program(77) + 1))},
        {"block 255 hangs",
         {"--hang-at", std::to_string(busy_program(255))},
         texts::PROMPT + FULL_ID + texts::ERASE + progress_up_to(255) + texts::NO_DEVICE,
         programmed_up_to(255),
         silent("block 255", hang(busy_program(255)))},
    };
    std::string path = file("full.hex", hex);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        run::Result r = sim(c.options, {path}, c.err);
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
    const std::string bad_column = std::to_string(record(64, 0x40, 0, byte10).size() - 19);
    const std::string name = dir + "/in.hex";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string hex;
        int status;
        std::string out;
        std::string err;
    };
    const std::string RAN = texts::PROMPT + FULL_ID;
    const Case CASES[] = {
        {"match",
         {},
         record(64, 0, 0, ff) + record(64, 0x3FC0, 0, ff) + END_RECORD,
         0,
         RAN + verify(0) + verify(255) + "Verify OK!\n",
         ""},
        {"end record only", {}, END_RECORD, 0, RAN + "Verify OK!\n", ""},
        {"empty file", {}, "", 0, RAN + "Verify OK!\n", ""},
        {"byte 10 differs",
         {},
         record(64, 0x0140, 0, byte10) + END_RECORD,
         1,
         RAN + verify(5) + "10 3CH -> FFH\n" + texts::MISMATCH,
         texts::differs(name, 5, 10, 0x3C, 0xFF)},
        {"a short first record is compared with zeros behind it",
         {},
         record(16, 0, 0, sixteen) + END_RECORD,
         1,
         RAN + verify(0) + "16 00H -> FFH\n" + texts::MISMATCH,
         texts::differs(name, 0, 16, 0x00, 0xFF)},
        {"0x4000 names block 0",
         {"--stuck", "3=00"},
         record(64, 0x4000, 0, ff) + END_RECORD,
         1,
         RAN + verify(256) + "3 FFH -> 00H\n" + texts::MISMATCH,
         texts::differs(name, 256, 3, 0xFF, 0x00)},
        {"a stuck byte is the one difference",
         {"--stuck", "0x3FFF=0x7E"},
         record(64, 0x3F80, 0, ff) + record(64, 0x3FC0, 0, ff) + END_RECORD,
         1,
         RAN + verify(254) + verify(255) + "63 FFH -> 7EH\n" + texts::MISMATCH,
         texts::differs(name, 255, 63, 0xFF, 0x7E)},
        // The file is read through before the prompt, as program reads it.
        {"bad digit: refused before the prompt",
         {},
         bad_digit,
         1,
         texts::NOT_HEX,
         refused(name, 2, "column " + bad_column + ": \"X\" is not a hex digit", false)},
        {"count 0 in the middle is not compared",
         {},
         record(64, 0, 0, ff) + record(0, 0x0040, 0, {}) + record(64, 0x0080, 0, ff) + END_RECORD,
         0,
         RAN + verify(0) + verify(2) + "Verify OK!\n",
         ""},
        {"a line that does not fit: refused before the prompt",
         {},
         record(64, 0, 0, ff) + padded(record(64, 0x40, 0, ff), 249, true) + END_RECORD,
         1,
         texts::NOT_HEX,
         refused(name, 2, "a line longer than 248 characters and its line feed", true)},
        {"a last line of 249 characters without a line feed",
         {},
         record(64, 0, 0, ff) + padded(record(64, 0x40, 0, ff), 249, false),
         0,
         RAN + verify(0) + verify(1) + "Verify OK!\n",
         ""},
        {"bad closing line: refused before the prompt",
         {},
         bad_closing,
         1,
         texts::NOT_HEX,
         refused(name, 2, "column 8: \"G\" is not a hex digit", false)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(device);
        run::Result r = sim(c.options, {"-v", file("in.hex", c.hex)}, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(image() == device);
    }
}

// On a device that holds the firmware, the file of 16-byte records that program refuses is
// refused by verify too, before the prompt, and not reported as a difference at byte 16.
TEST_F(Commands, VerifyRefusesA16ByteRecordFileBeforeThePrompt) {
    put_image(firmware());
    run::Result r = sim({}, {"-v", file("in.hex", sixteen_byte_records(firmware()))},
                        refused(dir + "/in.hex", 2,
                                "a data record at 0x0010, off the start of a 64-byte block", true));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, texts::NOT_HEX);
    EXPECT_TRUE(image() == firmware());
}

TEST_F(Commands, VerifyFailuresBeforeAnyBlock) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> tool;
        std::string out;
        std::string err;
    };
    const std::string hex = example("full.hex");
    const Case CASES[] = {
        {"missing file",
         {},
         {"-v", dir + "/missing.hex"},
         texts::NO_FILE,
         "lptprog: cannot open " + dir + "/missing.hex: No such file or directory\n"},
        {"a file whose read fails",
         {},
         {"-v", "/proc/self/mem"},
         texts::NO_FILE,
         "lptprog: cannot read /proc/self/mem: Input/output error\n"},
        {"no device",
         {"--absent"},
         {"-V", hex},
         texts::PROMPT + texts::NO_DEVICE,
         silent("start-up", ABSENT)},
        {"set-up handshake hangs",
         {"--hang-at", std::to_string(BUSY_SET_UP_HANDSHAKE)},
         {"-verify", hex, "ignored"},
         texts::PROMPT + texts::NO_DEVICE,
         silent("set-up", hang(BUSY_SET_UP_HANDSHAKE))},
        {"block 0 hangs",
         {"--hang-at", "5"},
         {"-v", hex},
         texts::PROMPT + FULL_ID + verify(0) + texts::NO_DEVICE,
         silent("read-back of block 0", hang(5))},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(full_example());
        run::Result r = sim(c.options, c.tool, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// ---- the file as it was at the prompt -----------------------------------------------------

TEST_F(Commands, TheHexFileIsReadWholeBeforeThePromptFromAnyKindOfFile) {
    const std::string full_hex = contents(example("full.hex"));
    std::string all_prog, all_verify;
    for (unsigned b = 0; b < BLOCKS; ++b) {
        all_prog += prog(b);
        all_verify += verify(b);
    }
    const std::string programmed = texts::PROMPT + FULL_ID + texts::ERASE + all_prog;
    const std::string verified = texts::PROMPT + FULL_ID + all_verify + "Verify OK!\n";
    // Lines behind the end record are never read, but they count towards the 16 MiB.
    const std::size_t limit = 16 * 1024 * 1024;
    const std::string at_limit = full_hex + std::string(limit - full_hex.size(), '\n');
    const std::string beyond = at_limit + "\n";
    struct Case {
        const char* name;
        std::string hex;
        std::string how;  // "file", "pipe" (the file as /dev/fd/3), "cat" (cat FILE | /dev/stdin)
        bool verify;
        int status;
        std::string out;
        Image after;
        std::string err;  // the file's name stands for FILE
    };
    const std::string LARGE = texts::too_large("FILE", false);
    const Case CASES[] = {
        // The key wait, reading the same standard input, finds its end and takes nothing.
        {"cat FILE | program /dev/stdin", full_hex, "cat", false, 0, programmed, full_example(),
         ""},
        {"cat FILE | verify /dev/stdin", full_hex, "cat", true, 0, verified, full_example(), ""},
        {"program 16 MiB", at_limit, "file", false, 0, programmed, full_example(), ""},
        {"program 16 MiB from a pipe", at_limit, "pipe", false, 0, programmed, full_example(), ""},
        {"verify 16 MiB", at_limit, "file", true, 0, verified, full_example(), ""},
        {"program 16 MiB and a byte", beyond, "file", false, 1, texts::NOT_HEX, patterned(), LARGE},
        {"program 16 MiB and a byte from a pipe", beyond, "pipe", false, 1, texts::NOT_HEX,
         patterned(), LARGE},
        {"verify 16 MiB and a byte", beyond, "file", true, 1, texts::NOT_HEX, full_example(),
         LARGE},
        {"verify 16 MiB and a byte through cat", beyond, "cat", true, 1, texts::NOT_HEX,
         full_example(), LARGE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(c.verify ? full_example() : patterned());
        std::vector<std::string> tool;
        if (c.verify) tool.push_back("-v");
        run::Result r;
        const std::string name = c.how == "cat"    ? "/dev/stdin"
                                 : c.how == "pipe" ? "/dev/fd/3"
                                                   : dir + "/in.hex";
        std::string err = c.err;
        for (std::size_t at; (at = err.find("FILE")) != std::string::npos;)
            err.replace(at, 4, name);
        if (c.how == "cat") {
            tool.push_back("/dev/stdin");
            r = sim_from_cat(file("in.hex", c.hex), tool, err);
        } else if (c.how == "pipe") {
            tool.push_back("/dev/fd/3");
            run::Options options;
            options.fd3_pipe = &c.hex;
            r = sim({}, tool, err, options);
        } else {
            tool.push_back(file("in.hex", c.hex));
            r = sim({}, tool, err);
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 400);
        EXPECT_TRUE(image() == c.after);
    }
}

// The operator may sit at the prompt as long as he likes: what happens to the file meanwhile
// does not reach the run.
TEST_F(Commands, TheRunUsesTheFileAsItWasAtThePrompt) {
    const std::string full_hex = contents(example("full.hex"));
    std::string all_prog, all_verify;
    for (unsigned b = 0; b < BLOCKS; ++b) {
        all_prog += prog(b);
        all_verify += verify(b);
    }
    const std::string path = dir + "/in.hex";
    struct Case {
        const char* name;
        bool verify;
        std::function<void()> meanwhile;
    };
    const Case CASES[] = {
        {"program, the file truncated", false, [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"program, the file rewritten", false,
         [&] { std::ofstream(path, std::ios::binary) << contents(example("bad-digit.hex")); }},
        {"verify, the file truncated", true, [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"verify, the file rewritten", true,
         [&] { std::ofstream(path, std::ios::binary) << contents(example("partial.hex")); }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        file("in.hex", full_hex);
        put_image(c.verify ? full_example() : patterned());
        std::vector<std::string> tool = {path};
        if (c.verify) tool.insert(tool.begin(), "-v");
        run::Result r = sim_holding_the_key(tool, c.meanwhile);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == texts::PROMPT + FULL_ID +
                                 (c.verify ? all_verify + "Verify OK!\n" : texts::ERASE + all_prog))
            << r.out.substr(0, 400);
        EXPECT_TRUE(image() == full_example());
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

// Standard output is flushed before the English line goes out, so that a log of both reads in
// the order the run took.
TEST_F(Commands, OneLogOfBothOutputsReadsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string log;
    };
    const Case CASES[] = {
        {"a failure",
         {"--image", image_path, "--hang-at", "5", "--", "-r"},
         texts::PROMPT + READ_ID + "READ BLOCK #000:- " + texts::NO_DEVICE +
             silent("block 0", hang(5))},
        {"the usage",
         {"--image", image_path, "--", "-x"},
         texts::usage(LPTPROG_SIM) + texts::usage_english(LPTPROG_SIM)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put_image(patterned());
        const std::string log = dir + "/log";
        std::vector<std::string> args = {"sh", "-c", "exec \"$@\" >\"$0\" 2>&1", log, LPTPROG_SIM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run::Result r = run::run("/bin/sh", args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folder::contents(log), c.log);
    }

    // The key from a terminal, both outputs in one pipe: the prompt, then its English line.
    run::Options terminal;
    terminal.input = run::Input::TERMINAL;
    terminal.error_to_output = true;
    run::Child child(LPTPROG_SIM, {"lptprog-sim", "--image", image_path, "--absent", "--", "-r"},
                     terminal);
    ASSERT_TRUE(child.wait_for_key_mode()) << "the key wait did not begin";
    child.write_input("x");
    const run::Result r = child.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, texts::PROMPT +
                         "lptprog: press a key to start (Ctrl-C too); to abandon, run kill " +
                         std::to_string(child.pid()) + " from another terminal\n" +
                         texts::NO_DEVICE + silent("start-up", ABSENT));
}

// A run is abandoned at the prompt, where every key starts it, by a kill from another terminal:
// the terminal is given back as it was, the lines stay at rest and the device is untouched.
TEST_F(Commands, AKillAtThePromptAbandonsTheRunWithTheLinesAtRest) {
    const std::string trace = dir + "/trace";
    const std::string hex = file("in.hex", contents(example("full.hex")));
    for (const std::vector<std::string>& tool :
         {std::vector<std::string>{hex}, {"-v", hex}, {"-r"}}) {
        SCOPED_TRACE(tool[0]);
        put_image(patterned());
        run::Options terminal;
        terminal.input = run::Input::TERMINAL;
        terminal.output_to_terminal = true;
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path,
                                         "--trace",     trace,     "--"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Child child(LPTPROG_SIM, args, terminal);
        ASSERT_TRUE(child.wait_for_key_mode()) << "the key wait did not begin";
        child.signal(SIGTERM);
        const run::Result r = child.finish();
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_TRUE(child.terminal_settings().c_lflag & ICANON) << "the terminal was not restored";
        // The prompt and its English line, which names the ID that ended the run (the terminal
        // ends each line with CR LF), and nothing after them; the one port access, the rest
        // before the prompt.
        const std::string prompt = texts::PROMPT.substr(0, texts::PROMPT.size() - 1) + "\r\n";
        EXPECT_EQ(child.terminal_text(),
                  prompt + "lptprog: press a key to start (Ctrl-C too); to abandon, run kill " +
                      std::to_string(child.pid()) + " from another terminal\r\n");
        EXPECT_EQ(folder.contents("trace"), "W 00\n");
        EXPECT_TRUE(image() == patterned());
    }
}

TEST_F(Commands, UnderAUtf8LocaleTheTextsAreUtf8) {
    put_image(erased());
    run::Options utf8;
    utf8.lc_all = "C.UTF-8";
    run::Result read = sim({}, {"-r"}, "", utf8);
    EXPECT_EQ(read.out, texts::PROMPT_UTF8 + READ_ID + dump(erased()));
    run::Result programmed = sim({}, {file("in.hex", END_RECORD)}, "", utf8);
    EXPECT_EQ(programmed.out, texts::PROMPT_UTF8 + FULL_ID + texts::ERASE_UTF8);
    // The English line is ASCII in every locale.
    run::Result verified =
        sim({"--absent"}, {"-v", file("in.hex", END_RECORD)}, silent("start-up", ABSENT), utf8);
    EXPECT_EQ(verified.out, texts::PROMPT_UTF8 + texts::NO_DEVICE_UTF8);
}

// ---- the simulator's files and the tool's ------------------------------------------------

// The simulator never empties or replaces the tool's own HEX file, and a run that never reaches
// the port (the usage text) makes and replaces no file at all.
TEST_F(Commands, TheSimulatorsFilesLeaveTheToolsFileAndTheUsageAlone) {
    const std::string text = contents(example("partial.hex"));
    const std::string hex = file("fw.hex", text);
    const std::string old_trace = file("old.trace", "old\n");
    const std::string fresh = folder.at("new.vcd");
    put_image(patterned());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case CASES[] = {
        {"--trace names the file to program",
         {"--trace", hex, "--", hex},
         2,
         "",
         "lptprog-sim: --trace " + hex + ": is the same file as the tool's file " + hex + "\n"},
        {"--vcd names the file to verify",
         {"--vcd", hex, "--", "-v", hex},
         2,
         "",
         "lptprog-sim: --vcd " + hex + ": is the same file as -v " + hex + "\n"},
        {"the usage text",
         {"--trace", old_trace, "--vcd", fresh},
         1,
         texts::usage("lptprog-sim"),
         texts::usage_english("lptprog-sim")},
        {"the usage text after -v",
         {"--trace", hex, "--", "-v"},
         1,
         texts::usage("lptprog-sim"),
         texts::usage_english("lptprog-sim")},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run::Options options;
        options.lc_all = "C";
        run::Result r = run::run(LPTPROG_SIM, args, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder::contents(hex), text);
        EXPECT_EQ(folder::contents(old_trace), "old\n");
        EXPECT_EQ(image(), patterned());
        EXPECT_EQ(folder.listing(),
                  (std::vector<std::string>{"device.bin", "fw.hex", "old.trace"}));
    }
}

}  // namespace
