// lptprog-image hex on the firmware files that users have: Intel HEX of any record length,
// S-records and binaries, each byte at its own address. What it writes must program the
// firmware itself into the device, and what it cannot place is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/companion/image_support.h"
#include "tests/support/texts.h"

namespace {

using namespace image_test;

// The records of a file in the other order, the end record still last.
std::string backwards(const std::string& text) {
    std::vector<std::string> lines;
    // Cuts the text behind each newline, so a line keeps its own ending, be it LF or CR LF. The
    // last line must end in a newline too: find would otherwise give npos, npos + 1 is 0, and the
    // loop would begin again at the first line.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    std::string out;
    // rbegin() + 1 passes over the end record, which is appended last: lines A, B, C, END become
    // C, B, A, END. This needs at least one line. The turned file means the same only while the
    // records' own 16 bits give their full address, since an extended address record would end up
    // behind the data it governs; the callers here pass firmware placed at 0.
    for (auto line = lines.rbegin() + 1; line != lines.rend(); ++line) out += *line;
    return out + lines.back();
}

// Each case holds the same 16 KiB in another form, so one text, hex_of(firmware), is right for
// them all. The result is checked twice: as the text that hex writes, and as what the simulated
// device holds after being programmed with it.
TEST_F(ImageTool, AnyFirmwareFileProgramsTheFirmware) {
    const Image firmware = random_firmware();
    const std::string binary(firmware.begin(), firmware.end());
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
    };
    // --base is the file's address that lands at device address 0: with 0x8000, the byte at 0x8123
    // goes to 0x0123. It is given here with and without 0x, and with digits in either case.
    // 0x1C000 does not fit in 16 bits, so HEX needs an address record and S-records a third
    // address byte; the firmware there ends at 0x1FFFF, within one 64 KiB stretch. 0x08000000 lies
    // above what a segment record can reach, which is why those cases use linear addresses or S3.
    const Case CASES[] = {
        {"HEX of 16-byte records", intel_hex(firmware, 0, 16), {}},
        {"HEX of 32-byte records", intel_hex(firmware, 0, 32), {}},
        {"HEX of 255-byte records", intel_hex(firmware, 0, 255), {}},
        {"HEX with CR LF", with_crlf(intel_hex(firmware, 0, 16)), {}},
        {"HEX, the records backwards", backwards(intel_hex(firmware, 0, 16)), {}},
        {"S-records", s_records(firmware, 0, 32, 2), {}},
        {"a binary", binary, {}},
        {"a binary that looks like nothing else, --from bin", binary, {"--from", "bin"}},
        {"HEX linked at 0x8000", intel_hex(firmware, 0x8000, 16), {"--base", "0x8000"}},
        {"S-records linked at 0x8000", s_records(firmware, 0x8000, 16, 2), {"--base", "8000"}},
        {"HEX with linear addresses at 0x08000000",
         intel_hex(firmware, 0x08000000, 32),
         {"--base", "0x08000000"}},
        {"HEX with segment addresses at 0x1C000",
         intel_hex(firmware, 0x1C000, 32, Upper::segment),
         {"--base", "0x1C000"}},
        {"S2 records at 0x1C000", s_records(firmware, 0x1C000, 32, 3), {"--base", "0x1c000"}},
        {"S-records counted by S6", s_records(firmware, 0, 32, 2, 6), {}},
        {"S3 records counted by S6",
         s_records(firmware, 0x08000000, 16, 4, 6),
         {"--base", "0x08000000"}},
        {"S3 records at 0x08000000",
         s_records(firmware, 0x08000000, 64, 4),
         {"--base", "0x08000000"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"hex", put("firmware", c.file), "-o", path("device.hex")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(path("device.hex")), hex_of(firmware));

        // Written anew for each case: all cases expect the same firmware, so a device left over
        // from the case before would pass even if this one programmed nothing.
        put("device.bin", filled(0x5A));
        EXPECT_EQ(sim(path("device.bin"), {path("device.hex")}).status, 0);
        EXPECT_TRUE(image_at(path("device.bin")) == firmware);
    }
}

// The output is made of whole blocks of 64 bytes: a block with even one byte from the file is
// written in full, its other bytes erased, and a block with none has no record. The cases look at
// the edges of that rule: part of a block, a block given as erased bytes, overlapping records and
// a record that runs across 64 KiB.
TEST_F(ImageTool, OnlyTheBlocksThatTheFileTouchesAreWritten) {
    const Image firmware = random_firmware();
    Image short_binary = erased();
    std::copy_n(firmware.begin(), 1000, short_binary.begin());
    // Eight bytes in block 2, and a block 7 of erased bytes.
    const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0x0090 is 144, byte 16 of block 2 (0x0080 to 0x00BF); 0x01C0 is 448, the start of block 7.
    // Block 7 holds what an erased device holds anyway, yet it counts as touched because the file
    // names it, so it stays in the output unless --skip-erased is given.
    const std::string sparse_hex = record(8, 0x0090, 0, eight) +
                                   record(64, 0x01C0, 0, std::vector<std::uint8_t>(64, 0xFF)) +
                                   END_RECORD;
    Image sparse = erased();
    std::copy(eight.begin(), eight.end(), sparse.begin() + 0x90);
    std::vector<std::uint8_t> across(128);
    // 7 is odd, so the 128 values all differ in their low eight bits: the first is 1, the last 127
    // * 7 + 1 = 890, kept as 122. Halves swapped or laid over each other at the 64 KiB border
    // would therefore show.
    for (unsigned i = 0; i < 128; ++i) across[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Image across_image = erased();
    std::copy(across.begin(), across.end(), across_image.begin());
    // A binary is ELF only when all four bytes of the magic say so.
    Image elf_like = firmware;
    // The literal is in two parts because a hexadecimal escape takes as many digits as follow, and
    // the E would be read as one of them. The count of 4 leaves out the terminating zero.
    std::copy_n(
        "\x7F"
        "ELG",
        4, elf_like.begin());
    // Builds the expected text from block numbers, in the order given, with the contents taken
    // from the whole image: block 7 becomes a record of 64 bytes at 0x01C0. Callers list the
    // blocks in ascending order, as hex is expected to write them.
    auto records_of = [](const Image& image, std::vector<unsigned> blocks) {
        std::string out;
        for (unsigned b : blocks) out += record(64, b * 64, 0, block_of(image, b));
        return out + END_RECORD;
    };
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        // Kept apart from the device's contents because two texts can program the same device:
        // with --skip-erased the record of block 7 is gone from the text, while the device is the
        // same.
        std::string hex;
        Image device;
    };
    // 1000 bytes end inside block 15, which begins at 960: 16 blocks are expected, the last with
    // 40 bytes of firmware and 24 erased ones. Bytes given twice are taken when their values
    // agree. The record at 0xFFC0 puts 64 bytes up to 0xFFFF and 64 from 0x10000 on; with the base
    // at 0xFFC0 they fill blocks 0 and 1.
    const Case CASES[] = {
        {"a binary of 1000 bytes",
         std::string(firmware.begin(), firmware.begin() + 1000),
         {},
         hex_of(short_binary, false, 16),
         short_binary},
        {"HEX of two blocks", sparse_hex, {}, records_of(sparse, {2, 7}), sparse},
        {"HEX of two blocks, erased ones left out",
         sparse_hex,
         {"--skip-erased"},
         records_of(sparse, {2}),
         sparse},
        {"a byte given twice with one value",
         record(4, 0x0090, 0, {1, 2, 3, 4}) + record(8, 0x0090, 0, eight) + END_RECORD,
         {},
         records_of(sparse, {2}),
         sparse},
        // With no address record the addresses go on past 0xFFFF, as after a linear one of 0.
        {"a record across 64 KiB with no address record",
         record(128, 0xFFC0, 0, across) + END_RECORD,
         {"--base", "0xFFC0"},
         records_of(across_image, {0, 1}),
         across_image},
        {"16 KiB that begin with three bytes of the ELF magic",
         std::string(elf_like.begin(), elf_like.end()),
         {},
         hex_of(elf_like),
         elf_like},
        {"a binary that begins with a colon, --from bin",
         ":fw",
         {"--from", "bin"},
         records_of(
             [] {
                 Image image = erased();
                 std::copy_n(":fw", 3, image.begin());
                 return image;
             }(),
             {0}),
         [] {
             Image image = erased();
             std::copy_n(":fw", 3, image.begin());
             return image;
         }()},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"hex", put("firmware", c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.hex);
        EXPECT_EQ(r.err, "");

        // Without -o the HEX goes to standard output, so it is saved here for the simulated
        // programmer to read.
        put("device.hex", r.out);
        // The device does not begin erased, and c.device is erased wherever the file says nothing.
        // The comparison thus also requires that blocks without a record come out erased, not
        // merely untouched.
        put("device.bin", filled(0x00));
        EXPECT_EQ(sim(path("device.bin"), {path("device.hex")}).status, 0);
        EXPECT_TRUE(image_at(path("device.bin")) == c.device);
    }
}

// A refusal is the same in every case: status 2, nothing on standard output, one message that
// names the file and the place in it, and the output file as it was before.
TEST_F(ImageTool, WhatCannotBePlacedIsRefused) {
    const std::vector<std::uint8_t> a(16, 0xA5), b(16, 0x3C);
    // 43 characters and a newline, which the cases below cut by position: 1 for the colon, 8 for
    // count, address and type, 32 for data and 2 for the checksum. The bytes add up to 0x10 + 16 *
    // 0xA5 = 0xA60, and the checksum is the negative of the low byte 0x60, A0. So substr(0, 41)
    // drops the checksum, substr(13) goes on behind the second data byte, and ":100000" with
    // substr(9) leaves out the type, giving 41 characters.
    const std::string good = record(16, 0, 0, a);
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        std::string problem;  // behind "lptprog-image: DIR/firmware: "; FILE and OUT the names
    };
    // An address in a message is that of the first byte at fault, not of its record: 16 bytes at
    // 0x3FF8 first leave the device at 0x4000. The base offered is the lowest data address rounded
    // down to a block, here 0x3FC0. None is offered where --base was given, nor where the data
    // span more than 16 KiB, as with bytes at both 0 and 0x10000.
    const Case CASES[] = {
        {"HEX: two values for one byte",
         record(16, 0x0000, 0, a) + record(16, 0x0008, 0, b),
         {},
         "line 2: 0x0008 given 3C here and A5 on line 1"},
        // With the command that places the data where they fit, as check gives it.
        {"HEX: data beyond the device",
         record(16, 0x3FF8, 0, a),
         {},
         "line 1: data at 0x4000, outside the device's 16 KiB at 0x0000 to 0x3FFF; it fits the "
         "device from 0x3FC0: lptprog-image hex FILE --base 0x3FC0 -o OUT"},
        {"HEX linked at 0x8000 without --base",
         record(16, 0x8000, 0, a),
         {},
         "line 1: data at 0x8000, outside the device's 16 KiB at 0x0000 to 0x3FFF; it fits the "
         "device from 0x8000: lptprog-image hex FILE --base 0x8000 -o OUT"},
        {"HEX below the base",
         record(16, 0x7FF8, 0, a),
         {"--base", "0x8000"},
         "line 1: data at 0x7FF8, outside the device's 16 KiB at 0x8000 to 0xBFFF"},
        {"HEX beyond the device through a linear address",
         good + record(2, 0, 4, {0, 1}) + record(16, 0, 0, a),
         {},
         "line 3: data at 0x10000, outside the device's 16 KiB at 0x0000 to 0x3FFF"},
        {"S-records: two values for one byte",
         s_record(1, 0x0100, 2, a) + s_record(1, 0x010F, 2, b),
         {},
         "line 2: 0x010F given 3C here and A5 on line 1"},
        {"S-records: data beyond the device",
         s_record(3, 0x00004000, 4, a),
         {},
         "line 1: data at 0x4000, outside the device's 16 KiB at 0x0000 to 0x3FFF; it fits the "
         "device from 0x4000: lptprog-image hex FILE --base 0x4000 -o OUT"},
        // The formats' own rules.
        {"HEX: a bad checksum",
         good.substr(0, 41) + "00\n",
         {},
         "line 1: checksum 00, where the record's bytes give A0"},
        {"HEX: a line without the record mark",
         good + good.substr(1),
         {},
         "line 2: the line does not begin with the record mark \":\""},
        {"HEX: a bad digit",
         ":10000000A5G5" + good.substr(13),
         {},
         "line 1: column 12: \"G\" is not a hexadecimal digit"},
        {"HEX: a line shorter than its count",
         ":100000" + good.substr(9),
         {},
         "line 1: 41 characters, where a record with a count of 16 has 43"},
        {"HEX: a line too short for any record",
         ":0000\n",
         {},
         "line 1: 5 characters, too short for an Intel HEX record, which has at least 11"},
        {"HEX: an unknown record type",
         record(0, 0, 6, {}),
         {},
         "line 1: record type 06, which Intel HEX does not have"},
        {"HEX: an address record of three bytes",
         record(3, 0, 4, {0, 0, 0}),
         {},
         "line 1: an extended address record (type 04) of 3 bytes; it has 2"},
        {"HEX: an end record with data",
         record(1, 0, 1, {0}),
         {},
         "line 1: an end record (type 01) of 1 bytes; it has 0"},
        {"HEX: a binary that begins with a colon",
         ":fw",
         {},
         "line 1: 3 characters, too short for an Intel HEX record, which has at least 11"},
        {"S-records: a bad checksum",
         "S1030000FF\n",
         {},
         "line 1: checksum FF, where the record's bytes give FC"},
        {"S-records: a count record that does not match",
         s_record(1, 0, 2, a) + s_record(5, 2, 2, {}),
         {},
         "line 2: the count record gives 2 data records; the file has 1 before it"},
        {"S-records: an S6 count record that does not match",
         s_record(2, 0, 3, a) + s_record(1, 0x10, 2, b) + s_record(6, 3, 3, {}),
         {},
         "line 3: the count record gives 3 data records; the file has 2 before it"},
        {"S-records: an S5 count record that does not match",
         s_record(3, 0, 4, a) + s_record(2, 0x10, 3, b) + s_record(5, 1, 2, {}),
         {},
         "line 3: the count record gives 1 data records; the file has 2 before it"},
        // A segment address wraps within its 64 KiB, so the rest of the record lands at 0.
        {"HEX: a record across 64 KiB after a segment address record",
         record(2, 0, 2, {0, 0}) + record(128, 0xFFC0, 0, std::vector<std::uint8_t>(128, 0x11)),
         {"--base", "0xFFC0"},
         "line 2: data at 0x0000, outside the device's 16 KiB at 0xFFC0 to 0x13FBF"},
        {"S-records: S4", s_record(4, 0, 2, {}), {}, "line 1: record type S4, which is reserved"},
        {"S-records: a count too short for the address",
         "S30200FD\n",
         {},
         "line 1: a count of 2; an S3 record has at least 5 bytes"},
        {"S-records: a termination record with data",
         s_record(9, 0, 2, {1}),
         {},
         "line 1: an S9 record with 1 data bytes; it has none"},
        {"S-records: a line that is no record",
         s_record(1, 0, 2, a) + "hello\n",
         {},
         "line 2: the line does not begin with \"S\""},
        {"a binary of more than 16 KiB",
         std::string(16385, '\0'),
         {},
         "offset 16384: a binary of 16385 bytes; the device holds 16384"},
        {"a HEX file read as a dump",
         good,
         {"--from", "dump"},
         "line 1: expected the \"ID=xxxxH\" line of the dump"},
        // Empty is no form: hex would write a file that erases the device.
        {"an empty file", "", {}, "empty: no firmware, image or dump"},
        {"an empty file, --from ihex", "", {"--from", "ihex"}, "empty: no firmware, image or dump"},
        {"an input of more than 16 MiB",
         std::string((16 << 20) + 1, '\0'),
         {},
         "longer than 16 MiB, too long for any form of the device's contents"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware", c.file);
        // An output file that already exists shows whether hex opens or empties it before the
        // input has proved good: it must still read "old" afterwards.
        put("out", "old");
        std::vector<std::string> args = {"hex", in, "-o", path("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + in + ": " + named(c.problem, in, path("out")) + "\n");
        EXPECT_EQ(contents(path("out")), "old");
        // The directory may hold just the two files that the test put there, so a temporary file
        // left behind by a refused run fails the case.
        EXPECT_EQ(files(), (std::set<std::string>{"firmware", "out"}));
    }
}

// The message names the option and its value but no file, and the output file is not created. The
// bases fail for different reasons: nine digits, no digit behind 0x, and a sign, which must also
// be read as the value of --base and not as another option.
TEST_F(ImageTool, ABadBaseOrFormIsOneLine) {
    const std::string in = put("firmware", END_RECORD);
    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    const Case CASES[] = {
        {{"--base", "0x123456789"},
         "--base 0x123456789: not an address of 1 to 8 hexadecimal digits (0x allowed)"},
        {{"--base", "0x"}, "--base 0x: not an address of 1 to 8 hexadecimal digits (0x allowed)"},
        {{"--base", "-1"}, "--base -1: not an address of 1 to 8 hexadecimal digits (0x allowed)"},
        {{"--from", "hex"}, "--from hex: not one of ihex, srec, elf, bin, dump"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {"hex", in, "-o", path("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run::Result r = image_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + c.err + "\n");
        EXPECT_EQ(files(), (std::set<std::string>{"firmware"}));
    }
}

}  // namespace

namespace {

using namespace image_test;

const std::string READ_ID = "ID=003cH\n";

// Every form is told apart by its contents: what is firmware is taken, at its addresses, and
// whatever else is refused with its line, so that nothing but firmware reaches the device.
TEST_F(ImageTool, EachFormIsToldApartAndOnlyFirmwareIsTaken) {
    const Image firmware = random_firmware();
    const std::string hex16 = intel_hex(firmware, 0, 16);
    struct Taken {
        const char* name;
        std::string file;
    };
    const Taken TAKEN[] = {
        {"a byte order mark", "\xEF\xBB\xBF" + hex16},
        {"blank leading lines", "\n \t\r\n\r\n" + hex16},
        {"lone carriage returns", lone_carriage_returns(hex16)},
        {"S-records after a byte order mark and a blank line",
         "\xEF\xBB\xBF\n" + s_records(firmware, 0, 32, 2)},
        {"blank lines between the records", with_crlf(backwards(intel_hex(firmware, 0, 64)))},
    };
    for (const Taken& c : TAKEN) {
        SCOPED_TRACE(c.name);
        run::Result r = image_tool({"hex", put("firmware", c.file), "-o", path("device.hex")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(path("device.hex")), hex_of(firmware));
    }

    // What a read leaves where the dump should be, when it fails: its real output.
    put("device.bin", patterned());
    // Taken from a real run, once in each locale, so that the cases below test what lptprog prints
    // and not a copy of it.
    const std::string no_device_c =
        sim(path("device.bin"), {"-r"}, "C", {"--absent"}, texts::silent("start-up", texts::ABSENT))
            .out;
    const std::string no_device_utf8 = sim(path("device.bin"), {"-r"}, "C.UTF-8", {"--absent"},
                                           texts::silent("start-up", texts::ABSENT))
                                           .out;
    // ASSERT, not EXPECT: the cases below count lines in these texts, so with other texts their
    // failures would only mislead.
    ASSERT_EQ(no_device_c, texts::PROMPT + texts::NO_DEVICE);
    ASSERT_EQ(no_device_utf8, texts::PROMPT_UTF8 + texts::NO_DEVICE_UTF8);
    const std::string FAILED = "the read ended with: no device answered; ";
    const std::string ID_LINE = "expected the \"ID=xxxxH\" line of the dump";
    const std::string NO_FORM =
        "not Intel HEX, S-records, ELF or a dump of lptprog -r; --from bin takes it as a binary";
    struct Refused {
        const char* name;
        std::string file;
        std::string problem;  // behind "lptprog-image: DIR/firmware: "
    };
    const Refused REFUSED[] = {
        {"a failed read, C locale", no_device_c, "line 2: " + FAILED + ID_LINE},
        {"a failed read, UTF-8 locale", no_device_utf8, "line 2: " + FAILED + ID_LINE},
        {"a failed read without the prompt", texts::NO_DEVICE, "line 1: " + FAILED + ID_LINE},
        // What a program or verify run prints in place of the dump.
        {"a program's missing file", texts::NO_FILE,
         "line 1: lptprog ended with: the HEX file could not be opened, which no read says; " +
             ID_LINE},
        {"a program's bad file, UTF-8", texts::NOT_HEX_UTF8,
         "line 1: lptprog ended with: the HEX file is no valid HEX for the device, which no read "
         "says; " +
             ID_LINE},
        {"a verify's mismatch alone", texts::MISMATCH,
         "line 1: lptprog ended with: the device differs from the HEX file, which no read says; " +
             ID_LINE},
        {"a port line", "lptprog: /dev/parport0: cannot open: No such file or directory\n",
         "line 1: the read ended with: the port could not be used; " + ID_LINE},
        {"a read that failed inside the dump",
         texts::PROMPT + READ_ID + dump(patterned(), 100) + "READ BLOCK #100:- " + texts::NO_DEVICE,
         "line 103: " + FAILED + "column 19: byte 0 of block 100 is not written \"XXH \""},
        {"a dump cut short", texts::PROMPT_UTF8 + READ_ID + dump(patterned(), 100),
         "line 103: the dump ends before block 100; it has 256 blocks"},
        {"the prompt alone", texts::PROMPT, "line 2: " + ID_LINE},
        {"empty", "", "empty: no firmware, image or dump"},
        {"leading spaces", "  " + hex16, "line 1: " + NO_FORM},
        {"a comment line", "; built for the board\n" + hex16, "line 1: " + NO_FORM},
        {"no colon", hex16.substr(1), "line 1: " + NO_FORM},
        {"text in no form after blank lines", "\n\nhello, world\n", "line 3: " + NO_FORM},
        {"nothing but blank lines", "\n \r\n\t\n", "nothing but blank lines: " + NO_FORM},
    };
    for (const Refused& c : REFUSED) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware", c.file);
        put("out", "old");
        run::Result r = image_tool({"hex", in, "-o", path("out")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + in + ": " + c.problem + "\n");
        EXPECT_EQ(contents(path("out")), "old");
    }
}

// A binary is what is no text, or what --from bin says is one.
TEST_F(ImageTool, ABinaryIsWhatIsNoTextOrWhatFromBinSays) {
    struct Case {
        const char* name;
        std::string file;
        // True when hex must take the file as a binary by itself; false when it must refuse it as
        // text and point to --from bin.
        bool binary;
    };
    // The explicit lengths keep zero bytes in the file, where a string made from a plain literal
    // ends at the first. Bytes above 0x7F count as text only in well-formed UTF-8: E3 opens a
    // sequence of three bytes, so E3 83 alone is cut short; C0 AF spells 0x2F, which needs one
    // byte; ED A0 80 would be U+D800, a surrogate.
    const Case CASES[] = {
        {"a zero byte", std::string("AB\0CD", 5), true},
        {"a byte of 0x80", "AB\x80", true},
        {"a UTF-8 sequence cut short", "AB\xE3\x83", true},
        {"an overlong UTF-8 form", "AB\xC0\xAF", true},
        {"a UTF-8 surrogate", "AB\xED\xA0\x80", true},
        {"an escape", "AB\x1B[0m", true},
        {"tabs, form feeds, CR LF and UTF-8", "A\tB\f\r\n\xE3\x83\x87\n", false},
        {"text behind a Ctrl-Z is not looked at", "AB\x1A\x80\x00", false},
        // ELF only when all four bytes of its magic say so.
        {"0x7F alone", std::string("\x7F\0\0\0", 4), true},
        {"0x7F and an E",
         std::string("\x7F"
                     "E\0\0",
                     4),
         true},
        {"three bytes of the ELF magic",
         std::string("\x7F"
                     "EL\0",
                     4),
         true},
        {"the ELF magic in lower case",
         std::string("\x7F"
                     "elf\0",
                     5),
         true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = put("firmware", c.file);
        run::Result r = image_tool({"hex", in});
        if (c.binary) {
            // The file's bytes go to address 0 on and the rest stays erased. Each file is shorter
            // than 64 bytes, so a single block is expected.
            Image image = erased();
            std::copy(c.file.begin(), c.file.end(), image.begin());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, hex_of(image, false, 1));
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "lptprog-image: " + in +
                                 ": line 1: not Intel HEX, S-records, ELF or a dump of lptprog -r; "
                                 "--from bin takes it as a binary\n");
        }
        // Run for every case: with --from bin the contents are not judged, so text is taken too,
        // and a file already known as a binary gives the same output as without the option.
        run::Result forced = image_tool({"hex", in, "--from", "bin"});
        Image image = erased();
        std::copy(c.file.begin(), c.file.end(), image.begin());
        EXPECT_EQ(forced.status, 0);
        EXPECT_EQ(forced.out, hex_of(image, false, 1));
    }
}

}  // namespace
