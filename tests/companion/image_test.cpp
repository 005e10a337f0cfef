// lptprog-image run as a user runs it, against lptprog-sim: what it turns an image or a dump
// into must program the same device back, and the image it computes from a HEX file must be
// the one that the program command leaves. Standard output, standard error and the status are
// compared whole, and a refused input leaves no output file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/companion/image_support.h"
#include "tests/support/texts.h"

namespace {

using namespace image_test;

// Patterned, with every third block erased and one more block erased but for one byte.
Image sparse() {
    Image image = patterned();
    // b runs 0, 3, 6 and so on up to 255, so the first and the last block are both erased.
    // DiffComparesAnyTwoForms relies on that when it expects FF at 0x0000.
    for (std::size_t b = 0; b < BLOCKS; b += 3) std::fill_n(image.begin() + b * 64, 64, 0xFF);
    // Block 10 is no multiple of 3, so the loop above left its pattern in place and it has to be
    // erased separately.
    std::fill_n(image.begin() + 10 * 64, 64, 0xFF);
    // Byte 63 of block 10, at 0x02BF, differs from the erased value in one bit. With --skip-erased
    // this block must still be written; a test for erased blocks that stopped before the last
    // byte, or allowed for a near miss, would drop it.
    image[10 * 64 + 63] = 0xFE;
    return image;
}

// The line between the prompt and block 000 in the output of lptprog -r.
// ADumpIsClonedOntoAFreshDevice asserts it against the simulator, which keeps the dumps put
// together by hand in the other tests true to a real read.
const std::string READ_ID = "ID=003cH\n";

// Compared to the byte in two places: on standard error behind the line that says what is wrong,
// and by itself on standard output for --help and -h. A change to the tool's usage text has to be
// made here too.
const std::string USAGE =
    "usage: lptprog-image hex IN [-o OUT] [--base ADDR] [--skip-erased] [--from FORM] "
    "[--section NAME]...\n"
    "       lptprog-image bin IN.hex [-o OUT]\n"
    "       lptprog-image diff A B [--from FORM] [--base ADDR] [--section NAME]...\n"
    "       lptprog-image check FILE [--base ADDR] [--from FORM] [--section NAME]...\n"
    "       lptprog-image --help | --version\n"
    "hex:   a firmware file (Intel HEX, S-records, ELF, a binary) or a dump of lptprog -r as\n"
    "       the Intel HEX that lptprog programs\n"
    "bin:   the 16,384 bytes that lptprog leaves on the device after programming IN.hex\n"
    "diff:  the bytes in which two dumps, images or firmware files differ, each as the device\n"
    "       holds it once the file is programmed\n"
    "check: what lptprog will do with FILE, line by line, against what the file says\n"
    "FORM:  ihex, srec, elf, bin or dump; without --from the contents tell, and a binary is\n"
    "       taken only when it is no text\n";

// Ends the message when bin turns down a record that lptprog would turn down as well. It is
// missing where the input is another form altogether, such as a dump or a binary, and from the
// messages of hex and diff.
const std::string REFUSED =
    "; lptprog refuses the file with error 3 (not valid HEX for this device)";

// ---- hex: back to a file that the tool programs ---------------------------------------------

TEST_F(ImageTool, AnImageBecomesHexThatProgramsTheSameImage) {
    // Two checks per image: the HEX text must equal what hex_of builds without the tool, and
    // programming that text into the simulator must give the image back. The first pins the
    // format, the second shows that the format is one lptprog takes.
    struct Case {
        const char* name;
        Image image;
        bool skip_erased;
    };
    // The erased image with its blocks left out comes down to the end record alone, so the device
    // gets its 0xFF bytes from the erase. The all-zero image is the opposite case: the option is
    // given, yet all 256 blocks must be written.
    const Case CASES[] = {
        {"patterned", patterned(), false},
        {"sparse", sparse(), false},
        {"sparse, erased blocks left out", sparse(), true},
        {"erased, erased blocks left out", erased(), true},
        {"all zero", filled(0x00), true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The round before left its device here, and the listing further down allows just the
        // image and the HEX file.
        std::filesystem::remove(path("device.bin"));
        std::vector<std::string> args = {"hex", put("image.bin", c.image), "-o", path("copy.hex")};
        if (c.skip_erased) args.push_back("--skip-erased");
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // hex_of is given the same skip_erased as the tool, so a block wrongly kept and a block
        // wrongly dropped both show up as a difference in the text.
        EXPECT_EQ(contents(path("copy.hex")), hex_of(c.image, c.skip_erased));
        EXPECT_EQ(files(), (std::set<std::string>{"image.bin", "copy.hex"}));

        // Programmed into a device that held something else: the erase comes first.
        put("device.bin", filled(0x5A));
        // sim itself expects standard error to be empty, so a complaint from the simulator fails
        // this line even when the status is 0. The old 0x5A bytes matter most for blocks left out
        // of the HEX file, which read 0xFF afterwards only because of the erase.
        EXPECT_EQ(sim(path("device.bin"), {path("copy.hex")}).status, 0);
        EXPECT_TRUE(image_at(path("device.bin")) == c.image);
    }
}

TEST_F(ImageTool, StandardOutputIsTheDefault) {
    // No -o here: the HEX text must come out on standard output, byte for byte what the same run
    // would write to a file, with nothing mixed into it.
    run::Result r = image_tool({"hex", put("image.bin", sparse()), "--skip-erased"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hex_of(sparse(), true));
    EXPECT_EQ(r.err, "");
}

// A round trip: read a device, turn the dump into HEX, program that into another device and read
// it again. The second read must equal the first, whatever was done to the dump's line ends or
// prompt on the way.
TEST_F(ImageTool, ADumpIsClonedOntoAFreshDevice) {
    struct Case {
        const char* name;
        const char* locale;
        bool crlf;
        bool keep_prompt;
    };
    const Case CASES[] = {
        {"Shift-JIS prompt", "C", false, true},
        {"UTF-8 prompt", "C.UTF-8", false, true},
        {"CR LF", "C", true, true},
        {"UTF-8, CR LF", "C.UTF-8", true, true},
        {"without the prompt", "C", false, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("original.bin", sparse());
        // The locale decides the bytes of the prompt, so the captured dump starts with a different
        // first line in the C and the UTF-8 rounds. hex gets no --from and has to recognise both.
        run::Result read = sim(path("original.bin"), {"-r"}, c.locale);
        ASSERT_EQ(read.status, 0);
        // Wrapping one side in std::string makes this a comparison of text. Two bare const char
        // pointers would be compared by address, which need not match for equal strings.
        const std::string prompt =
            c.locale == std::string("C") ? texts::PROMPT : texts::PROMPT_UTF8;
        // ASSERT and not EXPECT: the substr below cuts prompt.size() characters off the front and
        // would cut in the wrong place if the output began differently.
        ASSERT_EQ(read.out, prompt + READ_ID + images::dump(sparse()));
        std::string dump = c.keep_prompt ? read.out : read.out.substr(prompt.size());
        // The conversion comes after the prompt has been cut, and it covers the prompt's own line
        // where that is kept, so the whole file has one kind of line end.
        if (c.crlf) dump = with_crlf(dump);

        run::Result hex = image_tool({"hex", put("dump.txt", dump), "-o", path("copy.hex")});
        EXPECT_EQ(hex.status, 0);
        EXPECT_EQ(hex.err, "");
        std::filesystem::remove(path("copy.bin"));  // a fresh device
        EXPECT_EQ(sim(path("copy.bin"), {path("copy.hex")}, c.locale).status, 0);
        run::Result again = sim(path("copy.bin"), {"-r"}, c.locale);
        EXPECT_EQ(again.status, 0);
        // Compared with read.out, the simulator's own output, and not with dump, which may have
        // lost its prompt or gained carriage returns.
        EXPECT_EQ(again.out, read.out);
    }
}

TEST_F(ImageTool, ADumpMayLoseTheBlankAtTheEndOfEachLine) {
    std::string dump = READ_ID;
    for (unsigned b = 0; b < BLOCKS; ++b) {
        std::string line = dump_line(b, block_of(patterned(), b));
        // A dump line ends in a blank and a line feed. Taking two characters off and putting the
        // line feed back removes the blank alone, so the last byte ends as "XXH" right before the
        // line end.
        dump += line.substr(0, line.size() - 2) + "\n";
    }
    run::Result r = image_tool({"hex", put("dump.txt", dump)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hex_of(patterned(), false));
    EXPECT_EQ(r.err, "");
}

// ---- bin: what programming a file leaves --------------------------------------------------

TEST_F(ImageTool, TheImageOfEachExampleIsWhatTheProgramCommandLeaves) {
    // The expected image is not written down: the simulator programs the example, bin computes its
    // image from the same file, and the two must agree.
    for (const char* name : {"full.hex", "partial.hex", "extended-address.hex"}) {
        SCOPED_TRACE(name);
        // The device starts with data in it, whereas bin is told nothing about a device. The two
        // results can agree only if what the example does not cover ends up erased on the device.
        put("device.bin", patterned());
        ASSERT_EQ(sim(path("device.bin"), {example(name)}).status, 0);
        run::Result r = image_tool({"bin", example(name), "-o", path("image.bin")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(image_at(path("image.bin")) == image_at(path("device.bin")));
    }
}

TEST_F(ImageTool, AnExampleThatTheToolRefusesIsRefused) {
    put("device.bin", patterned());
    const std::string bad = example("bad-digit.hex");
    run::Result program = sim(path("device.bin"), {bad}, "C", {},
                              texts::refused(bad, 3, "column 31: \"G\" is not a hex digit", false));
    EXPECT_EQ(program.status, 1);
    // The pattern is still there, so lptprog refused the file before it erased anything.
    EXPECT_TRUE(image_at(path("device.bin")) == patterned());

    run::Result r = image_tool({"bin", example("bad-digit.hex"), "-o", path("image.bin")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lptprog-image: " + example("bad-digit.hex") +
                         ": line 3: column 31: \"G\" is not a hexadecimal digit" + REFUSED + "\n");
    EXPECT_EQ(files(), (std::set<std::string>{"device.bin"}));
}

TEST_F(ImageTool, TheImageFollowsTheToolsRecordRules) {
    // The fill values are chosen so that each rule leaves its mark. Where a block is named twice,
    // for example, 0xA5 AND 0x3C gives 0x24, which is neither record's own value, so keeping the
    // first or the last record would be noticed.
    const std::vector<std::uint8_t> a(64, 0xA5), b16(16, 0x11), c(64, 0x3C);
    struct Case {
        const char* name;
        std::string hex;
    };
    // Block numbers are the address divided by 64, taken modulo 256: 0x4000 is 256 and lands on
    // block 0, 0xFFC0 is 1023 and lands on block 255. In the first case the 16 bytes at 0x0040 are
    // followed by 48 bytes of 0xA5 left from the record before; a short first record has zero
    // bytes there instead.
    const Case CASES[] = {
        {"a short record keeps the tail of the one before",
         record(64, 0x0000, 0, a) + record(16, 0x0040, 0, b16) + END_RECORD},
        {"a short first record is followed by zero bytes", record(16, 0x0080, 0, b16) + END_RECORD},
        {"block numbers from 256 up name the device's blocks again",
         record(64, 0x4000, 0, a) + record(64, 0xFFC0, 0, c) + END_RECORD},
        {"a block named twice holds the AND of both",
         record(64, 0x0100, 0, a) + record(64, 0x0100, 0, c) + END_RECORD},
        {"a record of no bytes is passed over",
         record(64, 0x0000, 0, a) + record(0, 0x0200, 0, {}) + END_RECORD},
        {"address and start records of no effect are passed over",
         record(2, 0, 4, {0, 0}) + record(2, 0, 2, {0, 0}) + record(4, 0, 5, {0, 0, 1, 0}) +
             record(4, 0, 3, {0, 0, 1, 0}) + record(64, 0x0040, 0, c) + END_RECORD},
        {"the end record ends the input", record(64, 0, 0, a) + END_RECORD + "this is no record\n"},
        {"the end of the file without an end record", record(64, 0x3FC0, 0, c)},
        {"CR LF and a Ctrl-Z", with_crlf(record(64, 0x0040, 0, a)) + "\x1A" + "garbage\n"},
        {"only the end record", END_RECORD},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string hex = put("file.hex", c.hex);
        // Zero bytes are the hardest start: any block the file does not name must turn to 0xFF,
        // which shows the erase, and bin has to assume the same.
        put("device.bin", filled(0x00));
        ASSERT_EQ(sim(path("device.bin"), {hex}).status, 0);
        // Without this, an image from the round before could stand in for one that bin failed to
        // write.
        std::filesystem::remove(path("image.bin"));
        run::Result r = image_tool({"bin", hex, "-o", path("image.bin")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The case names state the rules, but the simulator is what decides: a case added to the
        // table needs no expected image.
        EXPECT_TRUE(image_at(path("image.bin")) == image_at(path("device.bin")));
    }
}

// ---- diff ----------------------------------------------------------------------------------

TEST_F(ImageTool, DiffComparesAnyTwoForms) {
    Image one_off = sparse();
    // 0x0145 is 325, that is 5 * 64 + 5: block 5, index 5. Block 5 is not among the erased ones,
    // so the old value printed is taken from sparse() and not written out as FF.
    one_off[0x0145] = 0x12;
    Image more = sparse();
    more[0] = 0x00;
    // Together with byte 0 this covers both ends of the device, so a comparison that starts late
    // or stops early is caught.
    more[0x3FFF] = 0x00;
    const std::string dump = put("dump.txt", texts::PROMPT + READ_ID + images::dump(sparse()));
    const std::string bin = put("image.bin", sparse());
    // The erased blocks are left out of this file, so it equals the dump and the image only if
    // diff reads a block without a record as 0xFF.
    const std::string hex = put("image.hex", hex_of(sparse(), true));
    const std::string off = put("off.bin", one_off);
    const std::string off_hex = put("off.hex", hex_of(one_off, false));
    const std::string two = put("two.bin", more);
    char line[64];
    std::snprintf(line, sizeof line, "0145 block 005 index 05: %02X 12\n", sparse()[0x0145]);
    const std::string one_line = line;
    std::snprintf(line, sizeof line, "3FFF block 255 index 63: %02X 00\n", sparse()[0x3FFF]);
    const std::string last_line = line;
    struct Case {
        const char* name;
        std::string a, b;
        int status;
        std::string out;
    };
    // The status tells the outcome apart: 0 for no difference, 1 for some. Status 2, for an input
    // that is refused, is covered in the tests further down.
    const Case CASES[] = {
        {"dump and image", dump, bin, 0, "0 bytes differ\n"},
        {"image and HEX", bin, hex, 0, "0 bytes differ\n"},
        {"HEX and dump", hex, dump, 0, "0 bytes differ\n"},
        {"one byte", dump, off, 1, one_line + "1 byte differs\n"},
        {"one byte, from HEX", bin, off_hex, 1, one_line + "1 byte differs\n"},
        {"first and last byte", bin, two, 1,
         "0000 block 000 index 00: FF 00\n" + last_line + "2 bytes differ\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result r = image_tool({"diff", c.a, c.b});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// diff tells the forms apart as hex does: any firmware file stands for what its HEX file leaves
// on an erased device, a text image is a binary only with --from bin, and a failed read's dump
// is refused.
TEST_F(ImageTool, DiffTellsTheFormsApartAsHexDoes) {
    // 16,384 letters A: the right size for a device image, yet every byte is text, so the contents
    // alone do not mark the file as a binary.
    const Image letters = filled('A');
    Image srec_image = erased();
    std::fill_n(srec_image.begin() + 0x100, 32, 0x5A);
    const std::string text_image = put("letters.bin", letters);
    const std::string srec = put("fw.srec", s_records(Image(32, 0x5A), 0x100, 32, 2));
    // Holds srec_image, which has 32 bytes of 0x5A at 0x0100 and 0xFF everywhere else: what the
    // S-records above should leave on an erased device.
    const std::string erased_bin = put("erased.bin", srec_image);
    const std::string failed = put("failed.dump", texts::PROMPT + texts::NO_DEVICE);
    const std::string device = put("device.bin", letters);
    expect_each({
        {"S-records against the image they leave",
         {"diff", srec, erased_bin},
         0,
         "0 bytes differ\n",
         ""},
        {"a text image, --from bin",
         {"diff", text_image, device, "--from", "bin"},
         0,
         "0 bytes differ\n",
         ""},
        {"a text image",
         {"diff", text_image, device},
         2,
         "",
         "lptprog-image: " + text_image +
             ": line 1: not Intel HEX, S-records, ELF or a dump of lptprog -r; --from bin takes "
             "it as a binary\n"},
        {"a failed read",
         {"diff", failed, erased_bin},
         2,
         "",
         "lptprog-image: " + failed +
             ": line 2: the read ended with: no device answered; expected the "
             "\"ID=xxxxH\" line of the dump\n"},
    });
}

// diff compares what the device holds once each file is programmed: a HEX file that lptprog
// takes as the program command leaves it, any other firmware file as the HEX file that hex
// writes of it leaves it, a binary shorter than the device from byte 0 with the rest erased.
TEST_F(ImageTool, DiffComparesWhatTheDeviceHoldsOnceTheFileIsProgrammed) {
    const Image firmware = random_firmware();
    // 306 bytes are four whole blocks and 50 bytes of the fifth, so the firmware ends inside a
    // block and the remaining 14 bytes of it must read as erased.
    const std::vector<std::uint8_t> app = bytes_of(firmware, 0, 306);  // as objcopy -O binary
    Image device_image = erased();
    std::copy(app.begin(), app.end(), device_image.begin());
    Image one_off = device_image;
    // XOR with 0xFF flips all eight bits, so the byte is sure to differ whatever the generator
    // gave. 0x0101 is 257, block 4 index 1, which lies inside the 306 bytes.
    one_off[0x0101] ^= 0xFF;
    const std::string device = put("device.bin", device_image);
    const std::string off = put("off.bin", one_off);
    char line[64];
    // The values are printed in the order of the files on the command line. Here off.bin comes
    // first; the S-record case below names it second and so builds its own line with the two
    // values swapped.
    std::snprintf(line, sizeof line, "0101 block 004 index 01: %02X %02X\n", one_off[0x101],
                  device_image[0x101]);
    const std::string one_line = line;
    const std::string app_bin = put("app.bin", std::string(app.begin(), app.end()));
    const std::string text_bin = put("app.txt", "hello\n");
    Image hello = erased();
    std::copy_n("hello\n", 6, hello.begin());
    const std::string hello_image = put("hello.bin", hello);
    const std::string at_8000 =
        put("app8000.hex", intel_hex(Image(app.begin(), app.end()), 0x8000, 16));
    const std::string srec =
        put("app.srec", s_records(Image(app.begin(), app.end()), 0x08000000, 32, 4));
    // Records of 16 bytes start at 0x0010, 0x0020 and so on, off the block boundaries that lptprog
    // insists on. diff therefore has to compare the file as hex would rewrite it.
    const std::string objcopy_hex = put("app.hex", intel_hex(Image(app.begin(), app.end()), 0, 16));
    // A short record keeps the tail of the block before it, where the program command loads it.
    const std::vector<std::uint8_t> a64(64, 0xA5), b16(16, 0x11);
    // This file is one that lptprog takes, so its own loading rule applies: block 1 gets 16 bytes
    // of 0x11 and keeps 48 bytes of 0xA5 from block 0. Rewritten by address alone, those 48 bytes
    // would be 0xFF and the comparison would fail.
    const std::string short_record =
        put("short.hex", record(64, 0, 0, a64) + record(16, 0x40, 0, b16) + END_RECORD);
    Image as_programmed = erased();
    std::fill_n(as_programmed.begin(), 128, 0xA5);
    // Written over the 128 bytes of 0xA5, so the order of the two fills matters: swapped, the 0x11
    // bytes would be lost.
    std::fill_n(as_programmed.begin() + 64, 16, 0x11);
    const std::string programmed = put("programmed.bin", as_programmed);
    // The record sets the upper half of the address to 0x1234, far beyond the device, but no data
    // record follows it.
    const std::string address_only = put("address.hex", record(2, 0, 4, {0x12, 0x34}) + END_RECORD);
    const std::string dump =
        put("device.txt", texts::PROMPT + READ_ID + images::dump(device_image));
    expect_each({
        {"a short binary", {"diff", device, app_bin}, 0, "0 bytes differ\n", ""},
        {"a short binary, one byte off",
         {"diff", off, app_bin},
         1,
         one_line + "1 byte differs\n",
         ""},
        {"a short text, --from bin",
         {"diff", hello_image, text_bin, "--from", "bin"},
         0,
         "0 bytes differ\n",
         ""},
        {"HEX that lptprog takes, as the program command leaves it",
         {"diff", programmed, short_record},
         0,
         "0 bytes differ\n",
         ""},
        {"HEX of 16-byte records, which lptprog refuses",
         {"diff", dump, objcopy_hex},
         0,
         "0 bytes differ\n",
         ""},
        {"HEX linked at 0x8000, --base",
         {"diff", device, at_8000, "--base", "0x8000"},
         0,
         "0 bytes differ\n",
         ""},
        {"S-records linked at 0x08000000, --base",
         {"diff", srec, off, "--base", "0x08000000"},
         1,
         [&] {
             // The lambda is called on the spot while the table is built, because the expected
             // line needs a buffer to format into.
             char text[64];
             std::snprintf(text, sizeof text, "0101 block 004 index 01: %02X %02X\n",
                           device_image[0x101], one_off[0x101]);
             return std::string(text) + "1 byte differs\n";
         }(),
         ""},
        // What hex writes of it holds no data: programming it leaves the device erased.
        {"HEX that lptprog refuses for an address record alone",
         {"diff", address_only, put("erased.bin", erased())},
         0,
         "0 bytes differ\n",
         ""},
        {"HEX linked at 0x8000 without --base",
         {"diff", device, at_8000},
         2,
         "",
         "lptprog-image: " + at_8000 +
             ": line 1: data at 0x8000, outside the device's 16 KiB at 0x0000 to 0x3FFF; it fits "
             "the device from 0x8000: lptprog-image diff " +
             device + " " + at_8000 + " --base 0x8000\n"},
        {"--section of two files that have none",
         {"diff", device, at_8000, "--section", ".text"},
         2,
         "",
         "lptprog-image: " + device +
             ": --section .text: a binary has no sections; --section takes those of an ELF "
             "file\n"},
    });
}

// ---- bad input ------------------------------------------------------------------------------

TEST_F(ImageTool, BadInputIsOneLineAndNoOutput) {
    const std::string good_dump = READ_ID + images::dump(patterned());
    std::string bad_byte = good_dump;
    bad_byte[READ_ID.size() + 275 * 7 + 18 + 4 * 12 + 1] = 'x';  // block 7, byte 12: "Fx"
    std::string message_line =
        READ_ID + images::dump(patterned(), 100) + "READ BLOCK #100:- " + texts::NO_DEVICE;
    std::string long_line = good_dump;
    // A full line is 18 + 64 * 4 characters and a line feed, 275 in all. The insertion point is
    // the line feed that ends block 3, so the extra byte starts at column 275.
    long_line.insert(READ_ID.size() + 275 * 4 - 1, "00H ");  // block 3 gets a 65th byte
    // One character too many at the end of block 5's line, behind its last blank or in its place.
    std::string stray_after_blank = good_dump;
    stray_after_blank.insert(READ_ID.size() + 275 * 6 - 1, "x");
    std::string stray_for_blank = good_dump;
    // The same position less one is the last blank itself. Replacing it keeps the line's length,
    // and the error moves from column 275 to 274.
    stray_for_blank.replace(READ_ID.size() + 275 * 6 - 2, 1, "x");
    // Twenty digits are ten bytes, where the record's count of 0x10 promises sixteen. With the
    // nine characters before them the line has 29, so it ends at column 30.
    const std::string ten_bytes = std::string(20, '0');
    struct Case {
        const char* name;
        std::string command;
        std::string input;    // written to in.txt
        std::string problem;  // behind "lptprog-image: DIR/in.txt: "
    };
    const Case CASES[] = {
        // What hex takes: a dump.
        {"hex: no ID line", "hex", images::dump(patterned()),
         "line 1: expected the \"ID=xxxxH\" line of the dump"},
        {"hex: a line before the ID line that is no prompt", "hex", "hello\n" + good_dump,
         "line 1: expected the \"ID=xxxxH\" line of the dump"},
        {"hex: the prompt, then no ID line", "hex", texts::PROMPT_UTF8 + "READ BLOCK #000:- \n",
         "line 2: expected the \"ID=xxxxH\" line of the dump"},
        {"hex: a block missing", "hex", READ_ID + images::dump(patterned(), 255),
         "line 257: the dump ends before block 255; it has 256 blocks"},
        {"hex: blocks out of order", "hex", READ_ID + dump_line(1, block_of(patterned(), 1)),
         "line 2: expected the line of block 000, beginning \"READ BLOCK #000:- \""},
        {"hex: a bad byte", "hex", bad_byte,
         "line 9: column 67: byte 12 of block 007 is not written \"XXH \""},
        {"hex: the dump of a read that failed", "hex", message_line,
         "line 102: the read ended with: no device answered; column 19: byte 0 "
         "of block 100 is not written \"XXH \""},
        {"hex: a block cut short", "hex", READ_ID + "READ BLOCK #000:- 00H 01H \n",
         "line 2: block 000 ends after 2 of its 64 bytes"},
        {"hex: 65 bytes in a block", "hex", long_line,
         "line 5: column 275: block 003 has more than 64 bytes"},
        {"hex: a stray character behind the last blank", "hex", stray_after_blank,
         "line 7: column 275: block 005 has more than 64 bytes"},
        {"hex: a stray character for the last blank", "hex", stray_for_blank,
         "line 7: column 274: block 005 has more than 64 bytes"},
        {"hex: more after the last block", "hex", good_dump + "\nVerify OK!\n",
         "line 259: more than the dump after block 255"},
        // What the tool refuses in a HEX file, and says so with code 3.
        {"bin: a data record of more than 64 bytes", "bin",
         record(65, 0, 0, std::vector<std::uint8_t>(65)),
         "line 1: a data record of 65 bytes; a block holds 64" + REFUSED},
        {"bin: a data record off a block boundary", "bin",
         record(64, 0, 0, std::vector<std::uint8_t>(64)) + record(6, 0x0013, 0, {1, 2, 3, 4, 5, 6}),
         "line 2: a data record at 0x0013, off the start of a block (a multiple of 64)" + REFUSED},
        {"bin: an address beyond the device", "bin",
         record(64, 0, 0, std::vector<std::uint8_t>(64)) + record(2, 0, 4, {0, 1}),
         "line 2: extended address 0001 (type 04) puts the data beyond the device's 16 KiB" +
             REFUSED},
        {"bin: a segment record of the wrong length", "bin", record(3, 0, 2, {0, 0, 0}),
         "line 1: an extended address record (type 02) of 3 bytes; it has 2" + REFUSED},
        {"bin: an unknown record type", "bin", END_RECORD.substr(0, 7) + "06FF\n",
         "line 1: record type 06, which the tool does not know" + REFUSED},
        {"bin: a record cut short", "bin", ":10000000" + ten_bytes + "\n",
         "line 1: the line ends at column 30, short of the 16 data bytes that its count gives" +
             REFUSED},
        {"bin: an empty line", "bin", record(16, 0, 0, std::vector<std::uint8_t>(16)) + "\n",
         "line 2: the line is empty" + REFUSED},
        {"bin: a bad digit in the closing line", "bin", ":0000000X\n",
         "line 1: column 9: \"X\" is not a hexadecimal digit" + REFUSED},
        // Intel HEX is text; the tool reads no other form as it is meant.
        {"bin: a byte that is no text", "bin",
         ":02000000\x80"
         "000\n",
         "a binary, not Intel HEX: lptprog-image hex turns it into the HEX file that lptprog "
         "takes"},
        {"bin: a dump", "bin", good_dump,
         "a dump of lptprog -r, not Intel HEX: lptprog-image hex turns it into the HEX file "
         "that lptprog takes"},
        {"bin: an empty file", "bin", "", "empty: no firmware, image or dump"},
        {"diff: a binary larger than the device", "diff", std::string(16385, '\x80'),
         "offset 16384: a binary of 16385 bytes; the device holds 16384"},
        // Neither lptprog nor lptprog-image reads it.
        {"diff: a bad HEX file", "diff",
         ":10000000A5G5" + record(16, 0, 0, std::vector<std::uint8_t>(16, 0xA5)).substr(13),
         "line 1: column 12: \"G\" is not a hexadecimal digit"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("in.txt", c.input);
        put("out", "old");
        std::vector<std::string> args = {c.command, in};
        // diff has no -o, so it gets a sound second file in its place. The problem must then be
        // reported for in.txt, the first of the two.
        if (c.command == "diff") {
            args.push_back(put("good.bin", patterned()));
        } else {
            args.insert(args.end(), {"-o", path("out")});
        }
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + in + ": " + c.problem + "\n");
        // The old contents show that a refused input neither empties nor replaces an output file
        // that was there before.
        EXPECT_EQ(contents(path("out")), "old");
        std::set<std::string> left = {"in.txt", "out"};
        if (c.command == "diff") left.insert("good.bin");
        EXPECT_EQ(files(), left);
        // good.bin exists after a diff case alone; otherwise remove finds nothing and reports no
        // error. Left in place, it would spoil the listing of the next round.
        std::filesystem::remove(path("good.bin"));
    }
}

TEST_F(ImageTool, FilesThatCannotBeHad) {
    const std::string dir_name = path("folder");
    std::filesystem::create_directory(dir_name);
    const std::string image = put("image.bin", patterned());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // The output is written by way of a temporary file beside its target, so a missing folder
    // shows when that file is created and the message speaks of it.
    const Case CASES[] = {
        {"a missing input",
         {"bin", path("none.hex")},
         path("none.hex") + ": cannot open: No such file or directory"},
        {"a folder for an input",
         {"diff", image, dir_name},
         dir_name + ": cannot read: Is a directory"},
        {"a missing output folder",
         {"hex", image, "-o", path("none/copy.hex")},
         path("none/copy.hex") +
             ": cannot create a temporary file beside it: No such file or directory"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result r = image_tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + c.err + "\n");
        // The listing is the same after each case: the input image and the empty folder, with no
        // trace of an output or a temporary file.
        EXPECT_EQ(files(), (std::set<std::string>{"folder", "image.bin"}));
    }
}

TEST_F(ImageTool, AWrongCommandLineSaysWhatIsWrongThenGivesTheUsage) {
    const std::string image = put("image.bin", patterned());
    struct Case {
        std::vector<std::string> args;
        std::string wrong;
    };
    // Options belong to their command: --skip-erased is known to hex but not to bin, and -o is
    // unknown to diff. An option cut short, such as --skip, is not completed. image.bin exists, so
    // none of these errors can come from a missing file.
    const Case CASES[] = {
        {{}, "no command given"},
        {{"dump", image}, "dump: no such command; it takes hex, bin, diff or check"},
        {{"--hex", image}, "--hex: no such command; it takes hex, bin, diff or check"},
        {{"hex"}, "hex: the file is missing"},
        {{"hex", image, image}, "hex: one file too many: " + image},
        {{"hex", image, "-o"}, "-o needs a value"},
        {{"hex", image, "-o", path("a"), "-o", path("b")}, "-o given twice"},
        {{"hex", image, "--skip"}, "hex: no option --skip"},
        {{"bin", image, "--skip-erased"}, "bin: no option --skip-erased"},
        {{"diff", image}, "diff: takes two files"},
        {{"diff", image, image, "-o", path("out")}, "diff: no option -o"},
        {{"check", image, "--base"}, "--base needs a value"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.wrong);
        run::Result r = image_tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + c.wrong + "\n" + USAGE);
        // Two of the cases name output files. None may appear, since the command line is turned
        // down before anything is written.
        EXPECT_EQ(files(), std::set<std::string>{"image.bin"});
    }
}

// Asked for, the usage is the answer: on standard output, status 0, nothing else done.
TEST_F(ImageTool, HelpAndVersionGoToStandardOutput) {
    const std::string image = put("image.bin", patterned());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The request for help wins over the rest of the line: -o out.hex writes nothing, and check
    // without a file is no error. LPT_VERSION has to be a string literal, as it is joined to its
    // neighbours by the compiler.
    const Case CASES[] = {
        {{"--help"}, USAGE},
        {{"-h"}, USAGE},
        {{"hex", image, "--help", "-o", path("out.hex")}, USAGE},
        {{"check", "-h"}, USAGE},
        {{"--version"}, "lptprog-image " LPT_VERSION "\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        run::Result r = image_tool(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), std::set<std::string>{"image.bin"});
    }
}

}  // namespace
