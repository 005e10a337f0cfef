// lptprog-image check: a HEX file read as lptprog will read it and as the format says, one
// finding a line, then the summary, compared whole with the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/companion/image_support.h"
#include "tests/support/texts.h"

namespace {

using namespace image_test;

// The fill values are chosen so that the findings can tell them apart. Where A and C are both
// programmed into block 004 the device holds their AND, A5 & 3C = 24, which is neither value, so
// the expected text shows that the check works out the overlap. A and C each fill one block of 64
// bytes. B16 fills a quarter of one, which leaves bytes 16 to 63 to whatever lptprog has in hand.
const std::vector<std::uint8_t> A(64, 0xA5), C(64, 0x3C), B16(16, 0x11);

// The end of a summary when hex makes a file that lptprog takes; FILE stands for the file's name.
std::string hint(const std::string& options = "") {
    // The options go straight behind FILE, so they must bring their own leading space: " --base
    // 0x8000" gives "lptprog-image hex FILE --base 0x8000 -o device.hex". The tables leave this
    // ending out where the file's own text is damaged, as with a bad digit or a wrong checksum,
    // and where there is nothing to mend.
    return "; lptprog-image hex turns it into a file that lptprog takes: lptprog-image hex FILE" +
           options + " -o device.hex";
}

// Runs the check on the example files, which the test reads but does not write. A change to one of
// them, even a line added near the top, moves the line numbers expected here.
TEST_F(ImageTool, CheckOnEachExample) {
    struct Case {
        const char* name;
        std::vector<std::string> findings;  // behind the file's name
        // Notes alone leave the status at 0, as extended-address.hex shows with two of them, so
        // long as the device ends up holding what the file says.
        int status;
    };
    const Case CASES[] = {
        {"full.hex",
         {": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file says"},
         0},
        {"partial.hex",
         {": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file says"},
         0},
        {"extended-address.hex",
         {":1: note: an extended address record of 0000, which lptprog passes over: the "
          "addresses stay as they are",
          ":10: note: a start address record, which lptprog passes over",
          ": Intel HEX, 0 errors, 2 notes; the device will hold exactly what the file says"},
         0},
        {"bad-digit.hex",
         {":3: error: lptprog refuses the file: column 31: \"G\" is not a hexadecimal digit",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was"},
         1},
    };
    // The loop builds the whole output before it compares, so a finding too many, one missing or
    // two in the wrong order fails the case.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The full path is needed, because the tool repeats the name as it was given at the head
        // of each line.
        const std::string file = example(c.name);
        std::string expected;
        for (const std::string& f : c.findings) expected += file + f + "\n";
        run::Result r = image_tool({"check", file});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, expected);
        // Findings are the result of a check, not a failure of the tool, so they go to standard
        // output and standard error stays empty even with status 1.
        EXPECT_EQ(r.err, "");
    }
}

// Each case sets two readings of one text side by side: what the format says, with FF for a byte
// that no record gives, and what lptprog would leave in the device. The second keeps its quirks: a
// short record leaves the rest of its block as the record before had it, or zero if there was
// none, and an address wraps at 16 KiB, so 0x4040 lands at 0x0040, in block 001. The summary
// counts the bytes where the two differ.
TEST_F(ImageTool, CheckFindsEachFinding) {
    // Starts from a good record so that the checksum is its one fault. The length 40 and 64 bytes
    // of A5 add up to 0x2980, whose low byte is 80, and the two's complement of that is 80 again,
    // the value the finding names.
    std::string bad_sum = record(64, 0, 0, A);
    // A record ends in two checksum digits and a line feed, so the digits begin three characters
    // from the end. Replacing two characters keeps the length, and the line is still read as a
    // record.
    bad_sum.replace(bad_sum.size() - 3, 2, "00");
    struct Case {
        const char* name;
        std::string hex;
        // Passed to the tool along with the file. The same record at 0x4040 is outside the device
        // without options and a clean file with --base 0x4000, which moves the window to 0x4000 to
        // 0x7FFF.
        std::vector<std::string> options;
        std::vector<std::string> findings;  // behind "DIR/file.hex"
        // The status follows what the device will hold as well as the errors: data at 0x4040
        // brings 0 errors and 1 note, yet status 1, because the device would not hold what the
        // file says. Status 0 goes with "will hold exactly" in every case of the table.
        int status;
    };
    const Case CASES[] = {
        // Errors.
        {"a bad checksum",
         bad_sum + END_RECORD,
         {},
         {":1: error: checksum 00, where the record's bytes give 80",
          ": Intel HEX, 1 error, 0 notes; the device will hold what lptprog reads in the file, "
          "but its text may be damaged, as the errors say"},
         1},
        // lptprog takes the line as a record all the same: it does not look at the mark.
        {"a line without the record mark",
         record(64, 0, 0, A) + ";" + record(64, 0x40, 0, C).substr(1) + END_RECORD,
         {},
         {":2: error: the line does not begin with the record mark \":\"",
          ": Intel HEX, 1 error, 0 notes; the device will not hold what the file says: 64 bytes "
          "differ, the first at 0x0040 (the file says FF, the device will hold 3C)"},
         1},
        {"a record over 64 bytes",
         record(65, 0, 0, std::vector<std::uint8_t>(65)) + END_RECORD,
         {},
         {":1: error: lptprog refuses the file: a data record of 65 bytes; a block holds 64",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"a bad digit",
         record(64, 0, 0, A) + ":10004000G" + record(16, 0x40, 0, B16).substr(10) + END_RECORD,
         {},
         {":2: error: lptprog refuses the file: column 10: \"G\" is not a hexadecimal digit",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was"},
         1},
        {"an address record that the tool does not take",
         record(2, 0, 4, {0, 1}) + record(64, 0, 0, A) + END_RECORD,
         {},
         {":1: error: lptprog refuses the file: extended address 0001 (type 04) puts the data "
          "beyond the device's 16 KiB",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was" +
              hint(" --base 0x10000")},
         1},
        {"a record type that neither knows",
         record(0, 0, 6, {}) + END_RECORD,
         {},
         {":1: error: lptprog refuses the file: record type 06, which the tool does not know",
          ":1: error: record type 06, which Intel HEX does not have",
          ": Intel HEX, 2 errors, 0 notes; lptprog refuses the file, and the device stays as it "
          "was"},
         1},
        {"a record off a block boundary",
         record(64, 0, 0, A) + record(16, 0x0050, 0, B16) + END_RECORD,
         {},
         {":2: error: lptprog refuses the file: a data record at 0x0050, off the start of a "
          "block (a multiple of 64)",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"a line too long for the tool",
         record(255, 0, 0, std::vector<std::uint8_t>(255, 0x42)) + END_RECORD,
         {},
         {":1: error: lptprog refuses the file: a line longer than the 248 characters and line "
          "feed that lptprog reads",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"a short record's block from the record before",
         record(64, 0, 0, A) + record(16, 0x40, 0, B16) + END_RECORD,
         {},
         {":2: error: a record of 16 bytes: lptprog programs bytes 16 to 63 of block 001 from "
          "the record on line 1",
          ": Intel HEX, 1 error, 0 notes; the device will not hold what the file says: 48 bytes "
          "differ, "
          "the first at 0x0050 (the file says FF, the device will hold A5)" +
              hint()},
         1},
        {"a short first record",
         record(16, 0x80, 0, B16) + END_RECORD,
         {},
         {":1: error: a record of 16 bytes: lptprog programs bytes 16 to 63 of block 002 as zero "
          "bytes",
          ": Intel HEX, 1 error, 0 notes; the device will not hold what the file says: 48 bytes "
          "differ, "
          "the first at 0x0090 (the file says FF, the device will hold 00)" +
              hint()},
         1},
        {"a block named twice",
         record(64, 0x100, 0, A) + record(64, 0x100, 0, C) + END_RECORD,
         {},
         {":2: error: block 004 is programmed again, first by line 1: the device holds the AND "
          "of both",
          ": Intel HEX, 1 error, 0 notes; the device will not hold what the file says: 64 bytes "
          "differ, "
          "the first at 0x0100 (the file says 3C, the device will hold 24)"},
         1},
        // Notes.
        {"an address from 0x4000 up",
         record(64, 0x4040, 0, A) + END_RECORD,
         {},
         {":1: note: data at 0x4040 is outside the device's 16 KiB at 0x0000 to 0x3FFF: lptprog "
          "programs it into block 001",
          ": Intel HEX, 0 errors, 1 note; the device will not hold what the file says: 64 bytes "
          "differ, "
          "the first at 0x0040 (the file says FF, the device will hold A5); 64 bytes of the file "
          "lie outside the device's 16 KiB at 0x0000 to 0x3FFF" +
              hint(" --base 0x4040")},
         1},
        {"an address from 0x4000 up, the device's place with --base",
         record(64, 0x4040, 0, A) + END_RECORD,
         {"--base", "0x4000"},
         {": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file says"},
         0},
        {"an address below the base",
         record(64, 0x0040, 0, A) + END_RECORD,
         {"--base", "0x8000"},
         {":1: note: data at 0x0040 is outside the device's 16 KiB at 0x8000 to 0xBFFF: lptprog "
          "programs it into block 001",
          ": Intel HEX, 0 errors, 1 note; the device will not hold what the file says: 64 bytes "
          "differ, "
          "the first at 0x0040 (the file says FF, the device will hold A5); 64 bytes of the file "
          "lie outside the device's 16 KiB at 0x8000 to 0xBFFF"},
         1},
        {"a record of no bytes",
         record(64, 0, 0, A) + record(0, 0x0200, 0, {}) + END_RECORD,
         {},
         {":2: note: a data record of no bytes, which lptprog passes over",
          ": Intel HEX, 0 errors, 1 note; the device will hold exactly what the file says"},
         0},
        {"records passed over",
         record(2, 0, 4, {0, 0}) + record(2, 0, 2, {0, 0}) + record(64, 0, 0, A) +
             record(4, 0, 5, {0, 0, 1, 0}) + END_RECORD,
         {},
         {":1: note: an extended address record of 0000, which lptprog passes over: the "
          "addresses stay as they are",
          ":2: note: an extended address record of 0000, which lptprog passes over: the "
          "addresses stay as they are",
          ":4: note: a start address record, which lptprog passes over",
          ": Intel HEX, 0 errors, 3 notes; the device will hold exactly what the file says"},
         0},
        {"anything after the end record",
         record(64, 0, 0, A) + END_RECORD + "\n" + record(64, 0x40, 0, C),
         {},
         {":4: note: lptprog reads nothing after the end record on line 2",
          ": Intel HEX, 0 errors, 1 note; the device will hold exactly what the file says"},
         0},
        // The note names the first line behind the end record that holds anything.
        {"two records after the end record",
         record(64, 0, 0, A) + END_RECORD + record(64, 0x40, 0, C) + record(64, 0x80, 0, C),
         {},
         {":3: note: lptprog reads nothing after the end record on line 2",
          ": Intel HEX, 0 errors, 1 note; the device will hold exactly what the file says"},
         0},
        {"blank lines, then records after the end record",
         record(64, 0, 0, A) + record(64, 0x40, 0, C) + END_RECORD + "\n\n" +
             record(64, 0x80, 0, C) + "\n" + record(64, 0xC0, 0, C),
         {},
         {":6: note: lptprog reads nothing after the end record on line 3",
          ": Intel HEX, 0 errors, 1 note; the device will hold exactly what the file says"},
         0},
        {"no end record",
         record(64, 0, 0, A) + record(64, 0x40, 0, C),
         {},
         {":2: note: the file ends without an end record",
          ": Intel HEX, 0 errors, 1 note; the device will hold exactly what the file says"},
         0},
        {"an empty file",
         "",
         {},
         {": error: the file is empty",
          ": Intel HEX, 1 error, 0 notes; lptprog erases the device and programs nothing"},
         1},
        // What is no finding at all.
        {"CR LF and the Ctrl-Z of a DOS file",
         with_crlf(record(64, 0, 0, A) + END_RECORD) + "\x1A",
         {},
         {": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file says"},
         0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Every case is written under the same name, so the file of the case before is replaced
        // and the findings need only the part behind that name.
        expect_check(put("file.hex", c.hex), c.options, c.findings, c.status);
    }
}

// The workflow of the README: the compiler's HEX file is refused, hex makes one of it that the
// device takes, and that one programs the firmware.
TEST_F(ImageTool, CheckSendsAFileOf16ByteRecordsThroughHex) {
    // Random contents fill the whole device, 16384 bytes, so that a block left out, shifted or
    // programmed twice would show in the comparison at the end.
    const Image firmware = random_firmware();
    std::string objcopy;
    // Steps through the image in the record size, which must divide its length, or the last record
    // would reach past the end. The 16384 bytes give 1024 records, four to a block.
    for (std::size_t at = 0; at < firmware.size(); at += 16) {
        // The inner braces hold two iterators, so they build the record's bytes as a range of 16
        // and not as a list of two values.
        objcopy += record(16, static_cast<unsigned>(at), 0,
                          {firmware.begin() + static_cast<std::ptrdiff_t>(at),
                           firmware.begin() + static_cast<std::ptrdiff_t>(at + 16)});
    }
    const std::string built = put("firmware.hex", objcopy + END_RECORD);
    run::Result before = image_tool({"check", built});
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(
        before.out,
        built +
            ":1: error: a record of 16 bytes: lptprog programs bytes 16 to 63 of block 000 "
            "as zero bytes\n" +
            built +
            ":2: error: lptprog refuses the file: a data record at 0x0010, off the start of "
            "a block (a multiple of 64)\n" +
            built +
            ": Intel HEX, 2 errors, 0 notes; lptprog refuses the file, and the device stays as "
            "it was; lptprog-image hex turns it into a file that lptprog takes: "
            "lptprog-image hex " +
            built + " -o device.hex\n");

    // An assertion that ends the test, because the steps below all read device.hex and would only
    // repeat the failure if it had not been written.
    ASSERT_EQ(image_tool({"hex", built, "-o", path("device.hex")}).status, 0);
    run::Result after = image_tool({"check", path("device.hex")});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out,
              path("device.hex") +
                  ": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file "
                  "says\n");
    // The device starts with every bit at 0. Programming can only clear bits, as the AND of a
    // block programmed twice shows, so the firmware can appear in it only if lptprog erases the
    // device first.
    put("device.bin", filled(0x00));
    EXPECT_EQ(sim(path("device.bin"), {path("device.hex")}).status, 0);
    // Compared inside EXPECT_TRUE, so a failure says that the images differ but not where.
    EXPECT_TRUE(image_at(path("device.bin")) == firmware);
}

// Every form that hex takes, read the same way: the form is named, the status says whether
// lptprog takes the file as it stands, and the summary gives the command that makes it one.
TEST_F(ImageTool, CheckOnEachForm) {
    const Image firmware = random_firmware();
    // The cases below cut and count in this text, so its layout matters. A record of 64 bytes is
    // 139 characters and a line feed, 140 in all; 256 of them and the end record of 12 make the
    // 35852 bytes that the binary case reports. Dropping the line feed at index 139 puts the
    // second mark at column 140, while a lone carriage return in its place leaves the mark at
    // column 141.
    const std::string hex64 = intel_hex(firmware, 0, 64);
    put("device.bin", patterned());
    // The dump is made by running the read itself, not written out here, so the check is tested
    // against the text that lptprog really prints.
    const std::string dump = sim(path("device.bin"), {"-r"}).out;
    const std::string failed_read = sim(path("device.bin"), {"-r"}, "C.UTF-8", {"--absent"},
                                        texts::silent("start-up", texts::ABSENT))
                                        .out;
    // The name of the form is added behind this. Being in another form counts as an error of its
    // own, so sound S-records already have 1 error, and one more fault makes 2.
    const std::string FORMS_ONLY = ": error: lptprog reads only Intel HEX, not ";
    // Begins behind the comma that follows the form's name. It fits only files whose form is their
    // one error; the cases with a second error write the summary out with their own count.
    const std::string CANNOT = " 1 error, 0 notes; lptprog cannot take the file as it stands";
    struct Case {
        const char* name;
        std::string file;
        // With --from bin the contents are not used to tell the form. The hint for "hello" has to
        // repeat the option, since hex run without it would not take such text as a binary.
        std::vector<std::string> options;
        std::vector<std::string> findings;  // behind the file's name; FILE stands for it
        // Status 0 is left to the one file that lptprog can take unchanged, Intel HEX of whole
        // blocks; a sound file in another form still gives 1.
        int status;
    };
    // The checksums differ between the forms: an S-record's is the ones' complement of the sum, so
    // S1030000 gives FF - 03 = FC, where Intel HEX takes the two's complement. The byte order mark
    // takes three bytes, which puts the first record mark at column 4. A file whose data starts at
    // 0x8000 gets that address as --base in its hint, which makes it the device's byte 0.
    const Case CASES[] = {
        {"Intel HEX of whole blocks",
         hex64,
         {},
         {": Intel HEX, 0 errors, 0 notes; the device will hold exactly what the file says"},
         0},
        {"Intel HEX of 16-byte records linked at 0x8000",
         intel_hex(firmware, 0x8000, 16),
         {},
         {":1: note: data at 0x8000 is outside the device's 16 KiB at 0x0000 to 0x3FFF: lptprog "
          "programs it into block 000",
          ":1: error: a record of 16 bytes: lptprog programs bytes 16 to 63 of block 000 as zero "
          "bytes",
          ":2: error: lptprog refuses the file: a data record at 0x8010, off the start of a block "
          "(a multiple of 64)",
          ": Intel HEX, 2 errors, 1 note; lptprog refuses the file, and the device stays as it "
          "was" +
              hint(" --base 0x8000")},
         1},
        {"Intel HEX behind a byte order mark",
         "\xEF\xBB\xBF" + hex64,
         {},
         // The mark behind the byte order mark is no longer the line's first character.
         {":1: error: lptprog refuses the file: a second record mark at column 4",
          ":1: note: a UTF-8 byte order mark, which lptprog-image passes over and lptprog reads "
          "as part of the first record",
          ": Intel HEX, 1 error, 1 note; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"Intel HEX behind a blank line",
         "\n" + hex64,
         {},
         {":1: error: lptprog refuses the file: the line is empty",
          ": Intel HEX, 1 error, 0 notes; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"Intel HEX whose lines end in lone carriage returns",
         lone_carriage_returns(hex64),
         {},
         {":1: error: lptprog refuses the file: a second record mark at column 141, behind a "
          "lone carriage return: lptprog reads lines that end in carriage returns alone as one "
          "line",
          ":1: note: lines that end in a carriage return alone: lptprog-image takes each as a "
          "line of its own",
          ": Intel HEX, 1 error, 1 note; lptprog refuses the file, and the device stays as it "
          "was" +
              hint()},
         1},
        {"two records on one line",
         hex64.substr(0, 139) + hex64.substr(140),
         {},
         {":1: error: lptprog refuses the file: a second record mark at column 140",
          ":1: error: column 140: \":\" is not a hexadecimal digit",
          ": Intel HEX, 2 errors, 0 notes; lptprog refuses the file, and the device stays as it "
          "was"},
         1},
        {"S-records",
         s_records(firmware, 0, 32, 2),
         {},
         {FORMS_ONLY + "S-records", ": S-records," + CANNOT + hint()},
         1},
        {"S-records linked at 0x8000",
         s_records(firmware, 0x8000, 32, 2),
         {},
         {FORMS_ONLY + "S-records",
          ":2: error: data at 0x8000, outside the device's 16 KiB at 0x0000 to 0x3FFF",
          ": S-records, 2 errors, 0 notes; lptprog cannot take the file as it stands" +
              hint(" --base 0x8000")},
         1},
        // Rounded down to the start of a block, where hex puts the device's byte 0.
        {"S-records from 0x8010",
         s_records(Image(firmware.begin(), firmware.begin() + 1000), 0x8010, 32, 2),
         {},
         {FORMS_ONLY + "S-records",
          ":2: error: data at 0x8010, outside the device's 16 KiB at 0x0000 to 0x3FFF",
          ": S-records, 2 errors, 0 notes; lptprog cannot take the file as it stands" +
              hint(" --base 0x8000")},
         1},
        {"S-records with a bad checksum",
         "S1030000FF\n",
         {},
         {FORMS_ONLY + "S-records", ":1: error: checksum FF, where the record's bytes give FC",
          ": S-records, 2 errors, 0 notes; lptprog cannot take the file as it stands"},
         1},
        {"a binary",
         std::string(firmware.begin(), firmware.end()),
         {},
         {FORMS_ONLY + "a binary", ": a binary," + CANNOT + hint()},
         1},
        {"Intel HEX taken as a binary",
         hex64,
         {"--from", "bin"},
         {FORMS_ONLY + "a binary", ": error: a binary of 35852 bytes; the device holds 16384",
          ": a binary, 2 errors, 0 notes; lptprog cannot take the file as it stands"},
         1},
        {"text taken as a binary",
         "hello\n",
         {"--from", "bin"},
         {FORMS_ONLY + "a binary", ": a binary," + CANNOT + hint(" --from bin")},
         1},
        {"a dump",
         dump,
         {},
         {FORMS_ONLY + "a dump of lptprog -r", ": a dump of lptprog -r," + CANNOT + hint()},
         1},
        {"a failed read",
         failed_read,
         {},
         {FORMS_ONLY + "a dump of lptprog -r",
          ":2: error: the read ended with: no device answered; expected the "
          "\"ID=xxxxH\" line of the dump",
          ": a dump of lptprog -r, 2 errors, 0 notes; lptprog cannot take the file as it stands"},
         1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The name has no extension and is the same for every form, so the form reported can come
        // only from the contents or from --from.
        expect_check(put("firmware", c.file), c.options, c.findings, c.status);
    }
}

// The command in the summary can be pasted as it stands, whatever the file's name.
TEST_F(ImageTool, CheckQuotesTheNameInTheCommandItGives) {
    // One block of data is enough, as only the name matters here. The records are sound S-records,
    // so the one error is the form and the summary does give a command.
    const std::string srec = s_records(Image(64, 0x11), 0, 32, 2);
    // One name has a space, at which the shell would split it, and the other an apostrophe, which
    // would end a quoted string early.
    for (const std::string name : {"my firmware.srec", "it's.srec"}) {
        SCOPED_TRACE(name);
        const std::string file = put(name, srec);
        std::string quoted = "'";
        // Nothing can be escaped inside single quotes, so an apostrophe closes the string, stands
        // escaped outside it and opens a new one: it's.srec becomes 'it'\''s.srec', with the
        // folder's path in front.
        for (char ch : file) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        quoted += "'";
        run::Result r = image_tool({"check", file});
        EXPECT_EQ(r.status, 1);
        // Only the command quotes the name; at the head of the findings it stands as it is. The
        // test with firmware.hex expects its path bare in the command too, so quotes appear only
        // where the name needs them.
        EXPECT_EQ(r.out, file + ": error: lptprog reads only Intel HEX, not S-records\n" + file +
                             ": S-records, 1 error, 0 notes; lptprog cannot take the file as it "
                             "stands; lptprog-image hex turns it into a file that lptprog takes: "
                             "lptprog-image hex " +
                             quoted + " -o device.hex\n");
        // And run as it is printed, by the shell, it writes the file.
        run::Result shell = run::run(
            "/bin/sh", {"sh", "-c", LPTPROG_IMAGE " hex " + quoted + " -o " + path("device.hex")});
        // On the second name device.hex is still there from the first, with the same contents
        // expected, so the status is what shows that this run succeeded. The shell's own message
        // is printed if it did not.
        EXPECT_EQ(shell.status, 0) << shell.err;
        EXPECT_EQ(contents(path("device.hex")), hex_of(
                                                    [&] {
                                                        // The S-records cover 64 bytes only, so the image
                                                        // expected is an erased one with its first block
                                                        // filled in.
                                                        Image image = erased();
                                                        std::fill_n(image.begin(), 64, 0x11);
                                                        return image;
                                                    }(),
                                                    false, 1));
    }
}

// Status 2 is kept for files on which the check can give no verdict, apart from the 1 of a file
// with findings. Then standard output stays empty, with no summary, and one line on standard error
// gives the reason.
TEST_F(ImageTool, CheckOnAFileThatCannotBeReadIsStatus2) {
    // Opening a folder for reading works and the first read fails, so this case reaches "cannot
    // read", while the missing file stops at "cannot open".
    std::filesystem::create_directory(path("folder"));
    struct Case {
        const char* name;
        std::string file;
        std::string err;  // behind "lptprog-image: FILE: "
    };
    // The files are written while the table is built, and none.hex is never made. The long file
    // has (16 << 20) + 1 = 16777217 bytes, one more than the limit, so it also fixes where the
    // limit lies.
    const Case CASES[] = {
        {"a missing file", path("none.hex"), "cannot open: No such file or directory"},
        {"a folder", path("folder"), "cannot read: Is a directory"},
        // Text in no form is no file that check can answer for.
        {"a comment line first", put("comment.hex", "; firmware\n" + END_RECORD),
         "line 1: not Intel HEX, S-records, ELF or a dump of lptprog -r; --from bin takes it as a "
         "binary"},
        {"more than 16 MiB", put("long.hex", std::string((16 << 20) + 1, '\n')),
         "longer than 16 MiB, too long for a HEX file of the device; lptprog refuses the file "
         "with error 3 (not valid HEX for this device)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result r = image_tool({"check", c.file});
        EXPECT_EQ(r.status, 2);
        // Empty output matters to a caller that reads the findings: a file that could not be
        // judged must not look like one without errors.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + c.file + ": " + c.err + "\n");
    }
}

}  // namespace
