// The command front end: which command line takes which road, the usage text in each locale,
// the failure exit, and how the process meets a Ctrl-C, a closed pipe, standard output that
// cannot be written and closed standard descriptors.
// Every case runs the tool's entry in a child, since all roads but one end the process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "link/link.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "tests/cli/child.h"
#include "tests/support/folder.h"
#include "tests/support/small_fs.h"
#include "tests/support/texts.h"

namespace {

using cli_test::Outcome;
using Entries = std::vector<std::string>;

// Runs the entry with args (the program's name first) in a child whose commands do body.
Outcome run(const std::vector<std::string>& args, const char* locale,
            std::function<int()> body = {}, std::function<void()> before_entry = {}) {
    cli_test::journal_reset();
    cli_test::command_body = std::move(body);
    cli_test::PipeChild child([&] {
        if (before_entry) before_entry();
        cli_test::run_tool(args, locale);
    });
    Outcome outcome = child.finish();
    cli_test::command_body = {};
    return outcome;
}

// Journals of the roads: nothing at all happens on a usage road but its end.
const Entries USAGE_ROAD = {"exit 1"};
const Entries READ_ROAD = {"acquire", "read", "exit 0"};

Entries program_road(const std::string& file) {
    // main closes the file and puts the lines to rest once the command has returned.
    return {"acquire", "program [" + file + "]", "hex_file closed", "W 00", "returned 0", "exit 0"};
}

Entries verify_road(const std::string& file) {
    return {"acquire", "verify [" + file + "]", "exit 0"};
}

const std::string USAGE = texts::usage("lptprog");

TEST(CliFrontEnd, EachCommandLineTakesItsRoad) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        Entries journal;
        const char* status;
    };
    const Case CASES[] = {
        {"no argument", {}, USAGE, USAGE_ROAD, "exit 1"},
        {"a file name", {"image.hex"}, "program image.hex\n", program_road("image.hex"), "exit 0"},
        {"an empty file name", {""}, "program \n", program_road(""), "exit 0"},
        {"a file name and more",
         {"a.hex", "-r", "b.hex"},
         "program a.hex\n",
         program_road("a.hex"),
         "exit 0"},
        {"a file named r", {"r"}, "program r\n", program_road("r"), "exit 0"},
        {"-v and a file", {"-v", "b.hex"}, "verify b.hex\n", verify_road("b.hex"), "exit 0"},
        {"-V and a file", {"-V", "b.hex"}, "verify b.hex\n", verify_road("b.hex"), "exit 0"},
        {"-verify and two files",
         {"-verify", "b.hex", "c.hex"},
         "verify b.hex\n",
         verify_road("b.hex"),
         "exit 0"},
        {"-v and an empty file name", {"-v", ""}, "verify \n", verify_road(""), "exit 0"},
        {"-v alone", {"-v"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-Verify alone", {"-Verify"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-r", {"-r"}, "read\n", READ_ROAD, "exit 0"},
        {"-R", {"-R"}, "read\n", READ_ROAD, "exit 0"},
        {"-read and more", {"-read", "x.hex", "-v"}, "read\n", READ_ROAD, "exit 0"},
        {"- alone", {"-"}, USAGE, USAGE_ROAD, "exit 1"},
        {"- alone before -r", {"-", "-r"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-x", {"-x"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-p and a file", {"-p", "a.hex"}, USAGE, USAGE_ROAD, "exit 1"},
        {"--r", {"--r"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-x before -r", {"-x", "-r"}, USAGE, USAGE_ROAD, "exit 1"},
        // Asked for as the companions take them: the usage and the version are on standard
        // error.
        {"--help", {"--help"}, USAGE, USAGE_ROAD, "exit 1"},
        {"--version", {"--version"}, USAGE, USAGE_ROAD, "exit 1"},
        {"-h", {"-h"}, USAGE, USAGE_ROAD, "exit 1"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome got = run(args, "C");
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.journal, c.journal);
        EXPECT_EQ(got.status, c.status);
        // Every usage road says it in English too; a command says nothing of its own.
        EXPECT_EQ(got.err, c.journal == USAGE_ROAD ? texts::usage_english("lptprog") : "");
    }
}

TEST(CliFrontEnd, UsageTextShowsTheProgramNameInTheLocalesCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* locale;
        std::string out;
        std::string err;  // the name as the English lines show it, escaped and cut
    };
    const std::string ENGLISH = texts::usage_english("lptprog");
    const Case CASES[] = {
        {"no argument, C", {"lptprog"}, "C", texts::usage("lptprog"), ENGLISH},
        {"no argument, C.UTF-8", {"lptprog"}, "C.UTF-8", texts::usage_utf8("lptprog"), ENGLISH},
        {"-x, C", {"lptprog", "-x"}, "C", texts::usage("lptprog"), ENGLISH},
        {"-x, C.UTF-8", {"lptprog", "-x"}, "C.UTF-8", texts::usage_utf8("lptprog"), ENGLISH},
        {"-v alone, C", {"lptprog", "-v"}, "C", texts::usage("lptprog"), ENGLISH},
        {"-v alone, C.UTF-8", {"lptprog", "-v"}, "C.UTF-8", texts::usage_utf8("lptprog"), ENGLISH},
        {"a full path as the name",
         {"/usr/local/bin/lptprog", "-q"},
         "C.UTF-8",
         texts::usage_utf8("/usr/local/bin/lptprog"),
         texts::usage_english("/usr/local/bin/lptprog")},
        {"per cent signs in the name",
         {"./a%sb%n", "-"},
         "C",
         texts::usage("./a%sb%n"),
         texts::usage_english("./a%sb%n")},
        // The usage text shows the name as it is; the English lines escape it.
        {"control bytes in the name",
         {"a\x1b[2Jb", "-"},
         "C",
         texts::usage("a\x1b[2Jb"),
         texts::usage_english("a\\x1B[2Jb")},
        {"a name of 81 characters",
         {std::string(81, 'x')},
         "C",
         texts::usage(std::string(81, 'x')),
         texts::usage_english(std::string(81, 'x'))},
        // With no name of its own, or none at all, the English usage names the tool.
        {"an empty name", {""}, "C", texts::usage(""), ENGLISH},
        {"no argument vector", {}, "C", texts::usage("lptprog"), ENGLISH},
        {"POSIX", {"lptprog"}, "POSIX", texts::usage("lptprog"), ENGLISH},
        // A UTF-8 locale that is not installed still names the terminal's character set.
        {"a UTF-8 locale that is not installed",
         {"lptprog"},
         "xx_XX.UTF-8",
         texts::usage_utf8("lptprog"),
         ENGLISH},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run(c.args, c.locale);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.journal, USAGE_ROAD);
        EXPECT_EQ(got.status, "exit 1");
        EXPECT_EQ(got.err, c.err);
    }
}

TEST(CliLocale, ALocaleThatIsNotInstalledGivesUtf8WhenItsNameSaysSo) {
    // nullptr: not set at all; "": set and empty, which names nothing.
    struct Case {
        const char* name;
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const Case CASES[] = {
        {"utf8 with a modifier", "xx_YY.utf8@euro", nullptr, nullptr, true},
        {"UTF-8 in mixed case", "xx_YY.UtF-8", nullptr, nullptr, true},
        {"UTF8 with a language alone", "xx.UTF8", nullptr, nullptr, true},
        {"ISO-8859-1 with a modifier", "xx_YY.ISO-8859-1@euro", nullptr, nullptr, false},
        {"ISO-8859-15", "xx_YY.iso885915", nullptr, nullptr, false},
        {"no character set, a modifier", "xx_YY@euro", nullptr, nullptr, false},
        {"no character set", "xx_YY", nullptr, nullptr, false},
        {"an empty character set", "xx_YY.@euro", nullptr, nullptr, false},
        {"UTF-16", "xx_YY.UTF-16", nullptr, nullptr, false},
        {"more behind UTF-8", "xx_YY.UTF-8x", nullptr, nullptr, false},
        {"UTF-8 inside the modifier", "xx_YY@euro.UTF-8", nullptr, nullptr, false},
        {"LC_CTYPE when LC_ALL is empty", "", "xx_YY.utf8@euro", "xx_YY.ISO-8859-1", true},
        {"LANG when the others are empty", "", "", "xx_YY.UTF-8", true},
        {"LC_ALL before LANG", "xx_YY.ISO-8859-1", nullptr, "xx_YY.UTF-8", false},
        {"LC_CTYPE before LANG", "", "xx_YY@euro", "xx_YY.utf8", false},
        // Only a locale that cannot be set is read by its name.
        {"an installed C before LANG", "", "C", "xx_YY.UTF-8", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run({"lptprog"}, c.lc_all, {}, [&c] {
            for (auto [variable, value] : {std::pair{"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}}) {
                if (value == nullptr) {
                    unsetenv(variable);
                } else {
                    setenv(variable, value, 1);
                }
            }
        });
        EXPECT_EQ(got.out, c.utf8 ? texts::usage_utf8("lptprog") : texts::usage("lptprog"));
        EXPECT_EQ(got.status, "exit 1");
        // English in every locale.
        EXPECT_EQ(got.err, texts::usage_english("lptprog"));
    }
}

TEST(CliFailureExit, EachCodeRestsThePortClosesTheFileAndPrintsItsMessage) {
    struct Case {
        const char* name;
        const char* locale;
        std::uint8_t code;
        bool port_used;  // the command had put the lines to use before it failed
        bool file_open;
        std::string message;
    };
    const Case CASES[] = {
        {"1, C", "C", 1, true, false, texts::message(1)},
        {"2 before any port write, C", "C", 2, false, false, texts::message(2)},
        {"3 with the file open, C", "C", 3, true, true, texts::message(3)},
        {"4 with the file open, C", "C", 4, true, true, texts::message(4)},
        {"1 with the file open, C.UTF-8", "C.UTF-8", 1, true, true, texts::message_utf8(1)},
        {"2, C.UTF-8", "C.UTF-8", 2, false, false, texts::message_utf8(2)},
        {"3, C.UTF-8", "C.UTF-8", 3, true, false, texts::message_utf8(3)},
        {"4 before any port write, C.UTF-8", "C.UTF-8", 4, false, true, texts::message_utf8(4)},
    };
    // The English line of each code, whatever the locale; its reasons have a table of their own.
    const std::string ENGLISH[] = {
        "",
        "lptprog: start-up: the device did not answer within 100000 polls on the test's port; "
        "no device on it\n",
        "lptprog: cannot open in.hex: No such file or directory\n",
        "lptprog: in.hex line 1: column 2: \"G\" is not a hex digit; lptprog-image check in.hex "
        "shows every finding\n",
        "lptprog: in.hex: block 5, byte 10: the file has 3C, the device FF; program it again "
        "(lptprog in.hex), or read the device to see it (lptprog -r)\n",
    };
    const Failure REASONS[] = {
        {},
        {REASON_NOT_READY, {STEP_START_UP, 0}, 0, FORM_INTEL_HEX, 0, 100000, 0},
        {REASON_NOT_OPENED, {}, 0, FORM_INTEL_HEX, 0, ENOENT, 0},
        {REASON_NOT_A_DIGIT, {}, 1, FORM_INTEL_HEX, 2, 'G', 0},
        {REASON_DIFFERENT_BYTE, {STEP_READ_BACK, 5}, 0, FORM_INTEL_HEX, 10, 0x3C, 0xFF},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run({"lptprog", "-r"}, c.locale, [&c, &REASONS]() -> int {
            std::fputs("0000: FF FF FF\n", stdout);
            if (c.port_used) port_write_data(0x11);
            if (c.file_open) cli_test::open_recorded_hex_file(true);
            hex_file_name = "in.hex";
            error_code = c.code;
            failure = REASONS[c.code];
            report_error_and_exit();
        });
        Entries journal = {"acquire", "read"};
        if (c.port_used) journal.push_back("W 11");
        journal.push_back("W 00");
        if (c.file_open) journal.push_back("hex_file closed");
        journal.push_back("exit 1");
        // What was printed before the failure stays ahead of the message, and the file is
        // closed before the message is printed.
        const std::string closed = c.file_open ? cli_test::CLOSE_MARK : "";
        EXPECT_EQ(got.out, "0000: FF FF FF\n" + closed + c.message);
        EXPECT_EQ(got.journal, journal);
        EXPECT_EQ(got.status, "exit 1");
        EXPECT_EQ(got.err, ENGLISH[c.code]);
    }
}

// Every reason's line: what happened, where, and the next step. The file's name is shown as the
// port lines show a value: escaped and cut.
TEST(CliFailureExit, TheEnglishLineNamesTheCauseAndTheNextStep) {
    const std::string CHECK = "; lptprog-image check in.hex shows every finding\n";
    const std::string CONVERT =
        "; lptprog-image hex in.hex -o device.hex writes a file the "
        "device takes\n";
    const std::string AGAIN =
        "; program it again (lptprog in.hex), or read the device to see it (lptprog -r)\n";
    const std::string NOT_READY =
        ": the device did not answer within 100000 polls on the test's "
        "port; no device on it\n";
    struct Case {
        const char* name;
        std::uint8_t code;
        Failure failure;
        std::string file;
        std::string err;
    };
    const Case CASES[] = {
        {"start-up",
         1,
         {REASON_NOT_READY, {STEP_START_UP, 0}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: start-up" + NOT_READY},
        {"set-up",
         1,
         {REASON_NOT_READY, {STEP_SET_UP, 0}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: set-up" + NOT_READY},
        {"erase",
         1,
         {REASON_NOT_READY, {STEP_ERASE, 0}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: erase" + NOT_READY},
        {"programming a block",
         1,
         {REASON_NOT_READY, {STEP_PROGRAM, 77}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: block 77" + NOT_READY},
        {"reading a block",
         1,
         {REASON_NOT_READY, {STEP_READ, 255}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: block 255" + NOT_READY},
        {"reading a block back",
         1,
         {REASON_NOT_READY, {STEP_READ_BACK, 256}, 0, FORM_INTEL_HEX, 0, 100000, 0},
         "in.hex",
         "lptprog: read-back of block 256" + NOT_READY},
        {"not opened",
         2,
         {REASON_NOT_OPENED, {}, 0, FORM_INTEL_HEX, 0, EISDIR, 0},
         "in.hex",
         "lptprog: cannot open in.hex: Is a directory\n"},
        {"not read",
         2,
         {REASON_NOT_READ, {}, 0, FORM_INTEL_HEX, 0, EIO, 0},
         "in.hex",
         "lptprog: cannot read in.hex: Input/output error\n"},
        {"an empty name",
         2,
         {REASON_NOT_OPENED, {}, 0, FORM_INTEL_HEX, 0, ENOENT, 0},
         "",
         "lptprog: cannot open \"\": No such file or directory\n"},
        {"a name with control bytes",
         2,
         {REASON_NOT_OPENED, {}, 0, FORM_INTEL_HEX, 0, ENOENT, 0},
         "a\x1b[2Jb\n.hex",
         "lptprog: cannot open a\\x1B[2Jb\\x0A.hex: No such file or directory\n"},
        {"a name of 81 characters",
         2,
         {REASON_NOT_OPENED, {}, 0, FORM_INTEL_HEX, 0, ENOENT, 0},
         std::string(81, 'x'),
         "lptprog: cannot open " + std::string(80, 'x') + "...: No such file or directory\n"},
        {"a bad digit",
         3,
         {REASON_NOT_A_DIGIT, {}, 12, FORM_INTEL_HEX, 31, 'G', 0},
         "in.hex",
         "lptprog: in.hex line 12: column 31: \"G\" is not a hex digit" + CHECK},
        {"a byte that is no character",
         3,
         {REASON_NOT_A_DIGIT, {}, 2, FORM_INTEL_HEX, 9, 0x82, 0},
         "in.hex",
         "lptprog: in.hex line 2: column 9: byte 0x82 is not a hex digit" + CHECK},
        {"a line too short",
         3,
         {REASON_NOT_A_DIGIT, {}, 3, FORM_INTEL_HEX, 8, '\n', 0},
         "in.hex",
         "lptprog: in.hex line 3: column 8: the line ends where a hex digit is due" + CHECK},
        {"a last line too short",
         3,
         {REASON_NOT_A_DIGIT, {}, 3, FORM_INTEL_HEX, 8, VALUE_LINE_END, 0},
         "in.hex",
         "lptprog: in.hex line 3: column 8: the line ends where a hex digit is due" + CHECK},
        // A byte of the line is no line end, whatever its value; the zero byte behind it is.
        {"a NUL byte in the line",
         3,
         {REASON_NOT_A_DIGIT, {}, 4, FORM_INTEL_HEX, 12, 0, 0},
         "in.hex",
         "lptprog: in.hex line 4: column 12: a NUL byte (0x00) is not a hex digit" + CHECK},
        // Lines that the tool read as one, their lone carriage returns dropped.
        {"a bad digit on the second of two lines read as one",
         3,
         {REASON_NOT_A_DIGIT, {}, 2, FORM_INTEL_HEX, 3, 'G', 0, 0, 1, 2},
         "in.hex",
         "lptprog: in.hex line 2: column 3: \"G\" is not a hex digit (lines 1 and 2 are one line "
         "to lptprog, which drops carriage returns)" +
             CHECK},
        {"a second record mark on the third of three lines read as one",
         3,
         {REASON_SECOND_MARK, {}, 7, FORM_INTEL_HEX, 1, 0, 0, 0, 5, 7},
         "in.hex",
         "lptprog: in.hex line 7: a second record mark at column 1 (lines 5 to 7 are one line to "
         "lptprog, which drops carriage returns)" +
             CONVERT},
        // What stands before the record mark, by what it is.
        {"a space before the record mark",
         3,
         {REASON_BEFORE_MARK, {}, 3, FORM_INTEL_HEX, 2, ' ', 0},
         "in.hex",
         "lptprog: in.hex line 3: a space before the record mark, which is at column 2" + CHECK},
        {"a tab before the record mark",
         3,
         {REASON_BEFORE_MARK, {}, 1, FORM_INTEL_HEX, 3, '\t', 0},
         "in.hex",
         "lptprog: in.hex line 1: a tab before the record mark, which is at column 3" + CHECK},
        {"a letter before the record mark",
         3,
         {REASON_BEFORE_MARK, {}, 1, FORM_INTEL_HEX, 2, 'x', 0},
         "in.hex",
         "lptprog: in.hex line 1: \"x\" before the record mark, which is at column 2" + CHECK},
        {"a NUL byte before the record mark",
         3,
         {REASON_BEFORE_MARK, {}, 2, FORM_INTEL_HEX, 2, 0, 0},
         "in.hex",
         "lptprog: in.hex line 2: a NUL byte (0x00) before the record mark, which is at column 2" +
             CHECK},
        {"a byte from 0x80 up before the record mark",
         3,
         {REASON_BEFORE_MARK, {}, 2, FORM_INTEL_HEX, 2, 0xA0, 0},
         "in.hex",
         "lptprog: in.hex line 2: byte 0xA0 before the record mark, which is at column 2" + CHECK},
        // The converters read behind a byte order mark at the very start, and only there.
        {"a byte order mark at the start",
         3,
         {REASON_BEFORE_MARK, {}, 1, FORM_INTEL_HEX, 4, VALUE_BYTE_ORDER_MARK, 0},
         "in.hex",
         "lptprog: in.hex line 1: a byte order mark before the record mark" + CONVERT},
        {"a byte order mark further down",
         3,
         {REASON_BEFORE_MARK, {}, 9, FORM_INTEL_HEX, 4, VALUE_BYTE_ORDER_MARK, 0},
         "in.hex",
         "lptprog: in.hex line 9: a byte order mark before the record mark" + CHECK},
        // Bytes that lptprog-image would take for a binary or a dump: it is told the form.
        {"a file with a control byte somewhere, to convert",
         3,
         {REASON_OFF_BLOCK, {}, 2, FORM_INTEL_HEX_UNSEEN, 0, 0x0010, 0},
         "in.hex",
         "lptprog: in.hex line 2: a data record at 0x0010, off the start of a 64-byte block; "
         "lptprog-image hex in.hex --from ihex -o device.hex writes a file the device takes\n"},
        {"a file with a control byte somewhere, to check",
         3,
         {REASON_NOT_A_DIGIT, {}, 2, FORM_INTEL_HEX_UNSEEN, 9, 'G', 0},
         "in.hex",
         "lptprog: in.hex line 2: column 9: \"G\" is not a hex digit; lptprog-image check in.hex "
         "--from ihex shows every finding\n"},
        // A file of another form is named by it, whatever its first fault.
        {"S-records",
         3,
         {REASON_NOT_A_DIGIT, {}, 1, FORM_S_RECORDS, 2, 'S', 0},
         "in.hex",
         "lptprog: in.hex looks like S-records, not Intel HEX" + CONVERT},
        {"ELF",
         3,
         {REASON_NOT_A_DIGIT, {}, 1, FORM_ELF, 2, 'E', 0},
         "in.hex",
         "lptprog: in.hex looks like an ELF file, not Intel HEX" + CONVERT},
        {"a dump",
         3,
         {REASON_NOT_A_DIGIT, {}, 1, FORM_DUMP, 2, 0x83, 0},
         "in.hex",
         "lptprog: in.hex looks like a dump of lptprog -r, not Intel HEX; lptprog-image hex in.hex "
         "-o device.hex turns a whole dump into a file the device takes\n"},
        {"a binary",
         3,
         {REASON_UNKNOWN_TYPE, {}, 1, FORM_BINARY, 0, 0x20, 0},
         "in.hex",
         "lptprog: in.hex looks like a binary, not Intel HEX; lptprog-image hex in.hex -o "
         "device.hex turns a binary of up to 16 KiB into a file the device takes\n"},
        {"off a block boundary",
         3,
         {REASON_OFF_BLOCK, {}, 2, FORM_INTEL_HEX, 0, 0x0010, 0},
         "in.hex",
         "lptprog: in.hex line 2: a data record at 0x0010, off the start of a 64-byte block" +
             CONVERT},
        {"over a block",
         3,
         {REASON_OVER_A_BLOCK, {}, 4, FORM_INTEL_HEX, 0, 65, 0},
         "in.hex",
         "lptprog: in.hex line 4: a data record of 65 bytes; a block holds 64" + CONVERT},
        {"a line too long",
         3,
         {REASON_LINE_TOO_LONG, {}, 5, FORM_INTEL_HEX, 0, 248, 0},
         "in.hex",
         "lptprog: in.hex line 5: a line longer than 248 characters and its line feed" + CONVERT},
        {"a second record mark",
         3,
         {REASON_SECOND_MARK, {}, 6, FORM_INTEL_HEX, 44, 0, 0},
         "in.hex",
         "lptprog: in.hex line 6: a second record mark at column 44" + CONVERT},
        // Each address record by its own rule: its count, its base, and where that puts the
        // data.
        {"a linear base beyond the device",
         3,
         {REASON_ADDRESS_BASE, {}, 1, FORM_INTEL_HEX, 0, 4, 0, 0x0001},
         "in.hex",
         "lptprog: in.hex line 1: an extended linear address record (type 04) that puts the data "
         "at 0x00010000 and up, beyond the device's 16 KiB" +
             CHECK},
        {"the highest linear base",
         3,
         {REASON_ADDRESS_BASE, {}, 1, FORM_INTEL_HEX, 0, 4, 0, 0xFFFF},
         "in.hex",
         "lptprog: in.hex line 1: an extended linear address record (type 04) that puts the data "
         "at 0xFFFF0000 and up, beyond the device's 16 KiB" +
             CHECK},
        {"a segment base inside the device",
         3,
         {REASON_ADDRESS_BASE, {}, 1, FORM_INTEL_HEX, 0, 2, 0, 0x0001},
         "in.hex",
         "lptprog: in.hex line 1: an extended segment address record (type 02) that moves the "
         "data up by 0x10 bytes; lptprog takes only a base of 0" +
             CONVERT},
        {"the last segment base inside the device",
         3,
         {REASON_ADDRESS_BASE, {}, 1, FORM_INTEL_HEX, 0, 2, 0, 0x03FF},
         "in.hex",
         "lptprog: in.hex line 1: an extended segment address record (type 02) that moves the "
         "data up by 0x3FF0 bytes; lptprog takes only a base of 0" +
             CONVERT},
        {"the first segment base beyond the device",
         3,
         {REASON_ADDRESS_BASE, {}, 1, FORM_INTEL_HEX, 0, 2, 0, 0x0400},
         "in.hex",
         "lptprog: in.hex line 1: an extended segment address record (type 02) that puts the data "
         "at 0x04000 and up, beyond the device's 16 KiB" +
             CHECK},
        {"a linear address record of no bytes",
         3,
         {REASON_ADDRESS_COUNT, {}, 1, FORM_INTEL_HEX, 0, 4, 0, 0},
         "in.hex",
         "lptprog: in.hex line 1: an extended linear address record (type 04) of 0 bytes, where it "
         "holds 2" +
             CHECK},
        {"a segment address record of three bytes",
         3,
         {REASON_ADDRESS_COUNT, {}, 6, FORM_INTEL_HEX, 0, 2, 0, 3},
         "in.hex",
         "lptprog: in.hex line 6: an extended segment address record (type 02) of 3 bytes, where "
         "it holds 2" +
             CHECK},
        {"an unknown type",
         3,
         {REASON_UNKNOWN_TYPE, {}, 7, FORM_INTEL_HEX, 0, 0x0A, 0},
         "in.hex",
         "lptprog: in.hex line 7: record type 0A, which the device's files do not hold" + CHECK},
        {"too large",
         3,
         {REASON_FILE_TOO_LARGE, {}, 0, FORM_INTEL_HEX, 0, 0, 0},
         "in.hex",
         "lptprog: in.hex: more than 16 MiB, too long for a HEX file of the device" + CHECK},
        {"too large, of another form",
         3,
         {REASON_FILE_TOO_LARGE, {}, 0, FORM_ELF, 0, 0, 0},
         "in.hex",
         "lptprog: in.hex looks like an ELF file, not Intel HEX" + CONVERT},
        {"a byte differs",
         4,
         {REASON_DIFFERENT_BYTE, {STEP_READ_BACK, 0}, 0, FORM_INTEL_HEX, 63, 0xFF, 0x7E},
         "in.hex",
         "lptprog: in.hex: block 0, byte 63: the file has FF, the device 7E" + AGAIN},
        {"a byte of a block from 256 up differs",
         4,
         {REASON_DIFFERENT_BYTE, {STEP_READ_BACK, 256}, 0, FORM_INTEL_HEX, 3, 0xFF, 0x00},
         "in.hex",
         "lptprog: in.hex: block 256 (the device's block 0), byte 3: the file has FF, the device "
         "00" +
             AGAIN},
        // Programmed by that name it would be an option; behind "./" it is the file.
        {"a byte differs in a file whose name begins with a dash",
         4,
         {REASON_DIFFERENT_BYTE, {STEP_READ_BACK, 1}, 0, FORM_INTEL_HEX, 0, 0x00, 0x01},
         "-r.hex",
         "lptprog: -r.hex: block 1, byte 0: the file has 00, the device 01; program it again "
         "(lptprog ./-r.hex), or read the device to see it (lptprog -r)\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run({"lptprog", "-r"}, "C", [&c]() -> int {
            hex_file_name = c.file.c_str();
            error_code = c.code;
            failure = c.failure;
            report_error_and_exit();
        });
        EXPECT_EQ(got.out, texts::message(c.code));
        EXPECT_EQ(got.status, "exit 1");
        EXPECT_EQ(got.err, c.err);
    }
}

// A ready wait that goes on for more than 2 s on the port's clock says so once in the run, with
// its step, the polls so far and the run's ID; the clock of the tests' seam moves on by a given
// step at each read, which the wait makes once at its start and once a round of 1000 polls.
TEST(CliLongWait, AWaitOfMoreThanTwoSecondsSaysSoOnceWithItsStepAndTheRunsId) {
    struct Case {
        const char* name;
        std::uint64_t step_ms;
        Step step;
        int waits;       // each of them runs out: the device never answers
        std::string at;  // the step and the polls of the line, "" for none
    };
    const Case CASES[] = {
        {"a clock that stands still", 0, {STEP_START_UP, 0}, 1, ""},
        // 20 ms a round: the hundredth round ends at 2 s, which is not more.
        {"2 s in all", 20, {STEP_START_UP, 0}, 1, ""},
        {"a second a round",
         1000,
         {STEP_START_UP, 0},
         1,
         "start-up: no answer from the device for "
         "more than 2 s (3000 of 100000 polls"},
        {"just over 2 s after two rounds",
         1001,
         {STEP_ERASE, 0},
         1,
         "erase: no answer from the device for more than 2 s (2000 of 100000 polls"},
        {"a second long wait",
         1000,
         {STEP_READ_BACK, 7},
         2,
         "read-back of block 7: no answer from the device for more than 2 s (3000 of 100000 "
         "polls"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run({"lptprog", "-r"}, "C", [&c]() -> int {
            std::printf("%ld\n", static_cast<long>(getpid()));
            // No device: only the line rules hold, and the return line stays high.
            sim::the_port.model().set_absent(true);
            cli_test::clock_step_ms = c.step_ms;
            device_step = c.step;
            for (int i = 0; i < c.waits; ++i) {
                error_code = 0;
                wait_ready();
            }
            return error_code == ERROR_NO_DEVICE ? 0 : 1;
        });
        EXPECT_EQ(got.status, "exit 0");
        const std::string pid = got.out.substr(0, got.out.find('\n'));
        EXPECT_EQ(got.err, c.at.empty() ? ""
                                        : "lptprog: " + c.at +
                                              " so far); the run ends by itself after the last "
                                              "poll, or at once with kill " +
                                              pid + "\n");
    }
}

TEST(CliSignals, CtrlCOutsideTheKeyWaitEndsTheRunAtOnce) {
    // Standard input at its end: the prompt's wait ends at once, and the prompt is flushed
    // before it; the dump line after it is still in the buffer when the break comes.
    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [] {
            operator_prompt();
            port_write_data(0x11);
            std::fputs("0000: FF FF", stdout);
            kill(getpid(), SIGINT);
            std::fputs("after the break\n", stdout);
            return 0;
        },
        [] {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            close(null);
        });
    EXPECT_EQ(got.out, texts::PROMPT);
    EXPECT_EQ(got.journal,
              (Entries{"acquire", "read", "W 00", "W 01", "W 11", "exit 1 from signal"}));
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_EQ(got.err, "");
}

TEST(CliSignals, BreakIgnoredWhenTheToolStartedStaysIgnored) {
    // A background job of a script starts with the break ignored; Ctrl-C is then meant for
    // the script's other work, not for a run at the device.
    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [] {
            port_write_data(0x11);
            kill(getpid(), SIGINT);
            cli_test::journal("went on");
            port_write_data(0x00);
            return 0;
        },
        [] { std::signal(SIGINT, SIG_IGN); });
    EXPECT_EQ(got.journal, (Entries{"acquire", "read", "W 11", "went on", "W 00", "exit 0"}));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, "");
}

TEST(CliSignals, ClosedPipeOnStandardOutputDoesNotStopTheRun) {
    // Nobody reads the output any more: every print fails, and the command still runs to its
    // end, so that the device is never left half programmed.
    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [] {
            operator_prompt();
            std::fputs("0000: FF FF\n", stdout);
            std::fflush(stdout);
            cli_test::journal("went on");
            port_write_data(0x00);
            return 0;
        },
        [] {
            int p[2];
            if (pipe(p) != 0) return;
            dup2(p[1], 1);
            close(p[0]);
            close(p[1]);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            close(null);
        });
    EXPECT_EQ(got.journal,
              (Entries{"acquire", "read", "W 00", "W 01", "went on", "W 00", "exit 0"}));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, "");
}

// ---- standard output that cannot be written ----------------------------------------------

const std::string NO_SPACE = "lptprog: standard output: No space left on device\n";

// Standard output on a device that is always full, opened as it stands.
void output_to_full_device() {
    int full = open("/dev/full", O_WRONLY);
    if (full == -1) _exit(125);
    dup2(full, 1);
    close(full);
}

TEST(CliOutput, AFullDeviceIsOneLineOnStandardErrorOnceTheRunHasEnded) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<int()> body;
        Entries journal;
        const char* status;
        std::string err;
    };
    const Case CASES[] = {
        {"read", {"lptprog", "-r"}, {}, READ_ROAD, "exit 1", NO_SPACE},
        // The program road is the one that returns from the entry.
        {"program", {"lptprog", "a.hex"}, {}, program_road("a.hex"), "exit 1", NO_SPACE},
        {"verify", {"lptprog", "-v", "b.hex"}, {}, verify_road("b.hex"), "exit 1", NO_SPACE},
        // The usage in English goes to standard error first, whole, ahead of the failed write.
        {"usage",
         {"lptprog"},
         {},
         USAGE_ROAD,
         "exit 1",
         texts::usage_english("lptprog") + NO_SPACE},
        {"the failure exit",
         {"lptprog", "-r"},
         [] {
             device_step = {STEP_START_UP, 0};
             fail(ERROR_NO_DEVICE, REASON_NOT_READY)->value = 100000;
             report_error_and_exit();
             return 0;
         },
         {"acquire", "read", "W 00", "exit 1"},
         "exit 1",
         "lptprog: start-up: the device did not answer within 100000 polls on the test's port; "
         "no device on it\n" +
             NO_SPACE},
        // Nothing is flushed on the way out of a signal handler, and nothing is said.
        {"Ctrl-C after a failed write",
         {"lptprog", "-r"},
         [] {
             std::fputs("0000: FF FF\n", stdout);
             std::fflush(stdout);
             kill(getpid(), SIGINT);
             return 0;
         },
         {"acquire", "read", "exit 1 from signal"},
         "exit 1",
         ""},
        // No write, no failure.
        {"a run that prints nothing", {"lptprog", "-r"}, [] { return 0; }, READ_ROAD, "exit 0", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run(c.args, "C", c.body, output_to_full_device);
        EXPECT_EQ(got.journal, c.journal);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, "");
    }
}

TEST(CliOutput, TheFirstFailureIsTheOneNamed) {
    const folder::Folder folder("lptprog-cli-out");
    const std::string dir = folder.path();
    std::string problem = small_fs::mount_on(dir);
    if (!problem.empty()) GTEST_SKIP() << "no small file system to fill: " << problem;
    const std::string filler = dir + "/filler", output = dir + "/out";
    std::ofstream(filler) << std::string(small_fs::SIZE, 'x');
    std::ofstream{output};

    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [&] {
            std::fputs("lost\n", stdout);
            std::fflush(stdout);  // the file system is full
            unlink(filler.c_str());
            // A later call that fails, as the refused real-time window of every block does.
            errno = EPERM;
            std::fputs("kept\n", stdout);
            std::fflush(stdout);  // room again
            close(STDOUT_FILENO);
            std::fputs("after\n", stdout);
            std::fflush(stdout);  // a failure of another kind
            return 0;
        },
        [&] {
            int out = open(output.c_str(), O_WRONLY);
            dup2(out, 1);
            close(out);
        });
    const std::string written = folder::contents(output);
    small_fs::unmount(dir);

    EXPECT_EQ(written, "kept\n");
    EXPECT_EQ(got.journal, READ_ROAD);
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_EQ(got.err, NO_SPACE);
}

TEST(CliOutput, AFileSizeLimitIsAWriteErrorAndNotTheEndOfTheRun) {
    const folder::Folder folder("lptprog-cli-limit");
    const std::string output = folder.at("out");
    std::ofstream{output};
    constexpr rlim_t LIMIT = 4096;

    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [] {
            std::fputs(std::string(2 * LIMIT, 'x').c_str(), stdout);
            std::fflush(stdout);
            cli_test::journal("went on");
            return 0;
        },
        [&] {
            int out = open(output.c_str(), O_WRONLY);
            dup2(out, 1);
            close(out);
            // The limit's signal at its default, which ends a process that does not ignore it.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit = {LIMIT, LIMIT};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    const std::string written = folder::contents(output);

    EXPECT_EQ(written, std::string(LIMIT, 'x'));
    EXPECT_EQ(got.journal, (Entries{"acquire", "read", "went on", "exit 0"}));
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_EQ(got.err, "lptprog: standard output: File too large\n");
}

TEST(CliOutput, ANonBlockingOutputIsWaitedForAndNothingIsLost) {
    // Another program on the same pipe or terminal can leave it non-blocking; a reader slower
    // than the tool then only makes it wait.
    const std::string dump(256 * 1024, 'x');
    Outcome got = run(
        {"lptprog", "-r"}, "C",
        [&dump] {
            std::fputs(dump.c_str(), stdout);
            return 0;
        },
        [] { fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK); });
    EXPECT_TRUE(got.out == dump) << got.out.size() << " bytes of " << dump.size();
    EXPECT_EQ(got.journal, READ_ROAD);
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, "");
}

// On a terminal each line goes out as it is printed, so that the operator sees each block of
// a dump as it is read; into a pipe the output is gathered. A write of the entry's own that
// goes past the stream shows where the lines stood at that moment.
TEST(CliOutput, OnATerminalEachLineIsWrittenAsItIsPrinted) {
    struct Case {
        const char* name;
        cli_test::PtyChild::Output output;
        std::string out;
    };
    const Case CASES[] = {
        {"a terminal", cli_test::PtyChild::Output::TERMINAL, "0000: FF\r\n|0040: FF\r\n"},
        {"a pipe", cli_test::PtyChild::Output::PIPE, "|0000: FF\n0040: FF\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        cli_test::journal_reset();
        cli_test::command_body = [] {
            std::fputs("0000: FF\n", stdout);
            if (write(STDOUT_FILENO, "|", 1) != 1) return 1;
            std::fputs("0040: FF\n", stdout);
            return 0;
        };
        cli_test::PtyChild child([] { cli_test::run_tool({"lptprog", "-r"}, "C"); }, c.output);
        Outcome got = child.finish();
        cli_test::command_body = {};
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.journal, READ_ROAD);
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.err, "");
    }
}

bool is_dev_null(int fd) {
    struct stat seen, null;
    return fstat(fd, &seen) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(seen.st_mode) &&
           seen.st_rdev == null.st_rdev;
}

TEST(CliDescriptors, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case CASES[] = {
        {"standard input", {0}},      {"standard output", {1}}, {"standard error", {2}},
        {"output and error", {1, 2}}, {"all three", {0, 1, 2}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Outcome got = run(
            {"lptprog", "-r"}, "C",
            [] {
                for (int fd = 0; fd <= 2; ++fd) {
                    bool readable_and_writable =
                        fcntl(fd, F_GETFL) != -1 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
                    cli_test::journal(std::to_string(fd) + (is_dev_null(fd) && readable_and_writable
                                                                ? " /dev/null"
                                                                : " as it was"));
                }
                // The HEX file that a command opens now can never become a standard stream.
                int file = open("/dev/zero", O_RDONLY);
                cli_test::journal(file > 2 ? "a file opens above 2" : "a file opens on 0 to 2");
                close(file);
                return 0;
            },
            [&c] {
                for (int fd : c.closed) close(fd);
            });
        Entries journal = {"acquire", "read"};
        for (int fd = 0; fd <= 2; ++fd) {
            bool closed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
            journal.push_back(std::to_string(fd) + (closed ? " /dev/null" : " as it was"));
        }
        journal.insert(journal.end(), {"a file opens above 2", "exit 0"});
        EXPECT_EQ(got.journal, journal);
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "");
    }
}

}  // namespace
