// The simulator's own options: where they end, what the tool is handed, and every way they
// and the files they name can be refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sim/run_support.h"

namespace {

using namespace sim_test;

// Prints the fields that differ from their defaults, then a bar and the tool's arguments, so one
// string compares a whole parse. The order is fixed here and not by the command line: "--vcd v
// --judge t --image i --id 1" is expected as "image=i vcd=v id=1 judge=t |". A new option needs a
// line here, or a case that uses it cannot see whether it was parsed.
std::string summary(const sim::Options& o, int argc, char** argv) {
    std::string s;
    if (o.image) s += std::string("image=") + o.image + " ";
    if (o.trace) s += std::string("trace=") + o.trace + " ";
    if (o.vcd) s += std::string("vcd=") + o.vcd + " ";
    // An option given its default value prints nothing, exactly as if it were absent, so a case
    // has to use another value to show that the option was read.
    if (o.id != sim::DEFAULT_ID) s += "id=" + std::to_string(o.id) + " ";
    if (o.absent) s += "absent ";
    if (o.hang_at) s += "hang=" + std::to_string(o.hang_at) + " ";
    if (o.busy != sim::DEFAULT_BUSY_PULSES) s += "busy=" + std::to_string(o.busy) + " ";
    // Accesses are counted from 1, which leaves 0 free to mean that no interrupt was asked for.
    // The signal appears as the C library describes it, so a case with "5:TERM" expects
    // "5:Terminated".
    if (o.interrupt_at) {
        s += "interrupt=" + std::to_string(o.interrupt_at) + ":" + strsignal(o.interrupt_signal) +
             " ";
    }
    if (o.help) s += "help ";
    if (o.judge) s += std::string("judge=") + o.judge + " ";
    // The pairs are expected in order of address, whatever order they were given in: 3, 0x3FFF and
    // 0X10 on the command line come out as 3, 16 and 16383. Both numbers are printed in decimal,
    // so the value Ff reads 255.
    for (const auto& [address, value] : o.stuck)
        s += "stuck=" + std::to_string(address) + ":" + std::to_string(value) + " ";
    // The bar is there even when one side is empty, so options that were wrongly left to the tool
    // show up on its right. A space goes before each tool argument and none after, which makes an
    // empty list end in a bare "|".
    s += "|";
    for (int i = o.tool_first; i < argc; ++i) s += std::string(" ") + argv[i];
    return s;
}

// Covers command lines that are accepted; the refused ones have their own table in the FrontEnd
// test further down. Parsing is called directly, with no files opened, so names such as "i" and
// "t" need not exist.
TEST(Options, EndAtDoubleDashOrTheFirstToolArgument) {
    struct Case {
        const char* name;
        Args args;
        const char* parsed;
    };
    // Besides where the options end, the rows hold the upper limits: 4294967295 is the largest
    // 32-bit count and 18446744073709551615 the largest 64-bit one. The row with "--image
    // --absent" shows that an option takes the next argument as its value without looking at it,
    // so "absent" is not set there and the tool's arguments start at "-v".
    const Case CASES[] = {
        {"nothing", {"sim"}, "|"},
        {"tool arguments only", {"sim", "-r"}, "| -r"},
        {"a value, then the tool", {"sim", "--busy", "3", "-r"}, "busy=3 | -r"},
        {"double dash hands the rest over",
         {"sim", "--absent", "--", "--busy", "3"},
         "absent | --busy 3"},
        {"the first plain argument ends them",
         {"sim", "--id", "0x12", "in.hex", "--absent"},
         "id=18 | in.hex --absent"},
        {"a lone dash is the tool's", {"sim", "-", "--absent"}, "| - --absent"},
        {"double dash alone", {"sim", "--"}, "|"},
        {"a value may begin with dashes",
         {"sim", "--image", "--absent", "-v", "x"},
         "image=--absent | -v x"},
        {"every option",
         {"sim",
          "--image",
          "i",
          "--trace",
          "t",
          "--vcd",
          "v",
          "--id",
          "A",
          "--absent",
          "--hang-at",
          "7",
          "--busy",
          "4294967295",
          "--interrupt-at",
          "18446744073709551615",
          "--stuck",
          "3=00",
          "--stuck",
          "0x3FFF=0x7E",
          "--stuck",
          "0X10=Ff",
          "--",
          "-r"},
         "image=i trace=t vcd=v id=10 absent hang=7 busy=4294967295 "
         "interrupt=18446744073709551615:Interrupt stuck=3:0 stuck=16:255 stuck=16383:126 | -r"},
        {"hex in either case, four digits", {"sim", "--id", "0XaBcD"}, "id=43981 |"},
        {"four digits with leading zeros", {"sim", "--id", "0x0001"}, "id=1 |"},
        {"leading zeros of a decimal", {"sim", "--busy", "007"}, "busy=7 |"},
        {"each signal of an interrupt",
         {"sim", "--interrupt-at", "5:TERM", "--", "x"},
         "interrupt=5:Terminated | x"},
        {"hang-up", {"sim", "--interrupt-at", "1:HUP"}, "interrupt=1:Hangup |"},
        {"quit", {"sim", "--interrupt-at", "2:QUIT"}, "interrupt=2:Quit |"},
        {"a break said in full", {"sim", "--interrupt-at", "3:INT"}, "interrupt=3:Interrupt |"},
        {"a trace judged with what goes with it",
         {"sim", "--vcd", "v", "--judge", "t", "--image", "i", "--id", "1"},
         "image=i vcd=v id=1 judge=t |"},
        {"help first: nothing else is looked at",
         {"sim", "--help", "--bogus", "--busy", "0"},
         "help |"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The parser is given writable char pointers while the table is const, so the strings are
        // copied first. The pointers in argv lead into this copy, which has to stay alive and
        // unchanged until summary has read them.
        std::vector<std::string> kept = c.args;
        std::vector<char*> argv;
        for (std::string& a : kept) argv.push_back(a.data());
        // The list ends in a null pointer as main's does, and argc, taken from kept, does not
        // count it.
        argv.push_back(nullptr);
        sim::Options options;
        std::string error;
        int argc = static_cast<int>(kept.size());
        // A refusal ends the whole test here, since the options would not be worth comparing; the
        // parser's own message is shown with the failure.
        ASSERT_TRUE(sim::parse_options(argc, argv.data(), &options, &error)) << error;
        EXPECT_EQ(summary(options, argc, argv.data()), c.parsed);
    }
}

// Goes one step further than parsing: start_with hands back the argument list made for the tool.
// The program name stays first as it was typed, path included, and the simulator's options and the
// double dash are taken out.
TEST(Options, ToolGetsTheSimulatorsNameAndItsOwnArguments) {
    std::vector<std::string> tool;
    ASSERT_TRUE(start_with({"./lptprog-sim", "--busy", "3", "--", "-v", "in.hex"}, &tool));
    EXPECT_EQ(tool, (std::vector<std::string>{"./lptprog-sim", "-v", "in.hex"}));
    // This start ran in the test process itself and not in a child, so the port it set up has to
    // be dropped by hand before another test runs.
    sim::the_port.reset();
}

// Follows the error line when an option is wrong, but not when a file cannot be used. The help
// text in the last test begins with the same line, so the two have to change together.
const std::string SIM_USAGE = "Usage: lptprog-sim [simulator options] [--] [tool arguments...]\n";

// Each refused command line must give exactly its one line, status 2 and an untouched folder. The
// files are made once and shared by all rows, which works because no row may change them; a row
// that did would be caught by the checks at the end of its own round.
TEST_F(FrontEnd, BadOptionOrFileIsOneLineAndStatus2BeforeAnything) {
    put("device.bin", patterned());
    put("short.bin", Bytes(100));
    put("empty.bin", {});
    // The two records and the closing control character are 31 bytes, and 29 newlines bring the
    // file to 60, the size that the expected message names. The control character at the end must
    // not stop the file from being taken for text.
    const std::string hex = ":0100000001FE\r\n:0100400002BD\r\n\x1a";
    folder.put("device.hex", hex + std::string(60 - hex.size(), '\n'));
    mkdir((dir + "/folder").c_str(), 0755);
    const std::string D = dir;
    // The arguments leave out the program name, which the loop puts in front. The line is the
    // message without its "lptprog-sim: " prefix and newline; an empty one marks a command line
    // that must be accepted.
    struct Case {
        Args args;
        std::string line;
    };
    // These endings are for values that are malformed or zero. A well-formed number beyond the
    // limit gets "too large" instead, and the form is judged first: 99999999999999999999 is too
    // large, but with an x behind it the same digits get this text.
    const std::string BUSY = ": expected a number of clock pulses, decimal from 1";
    // Five digits can be refused in two ways. 00001 would fit the range but has too many digits
    // and gets this text, while 12345 is above FFFF and is reported as too large.
    const std::string ID = ": expected 1 to 4 hex digits";
    const std::string HANG = ": expected a busy period number, decimal from 1";
    const std::string AT = ": expected an access number, decimal from 1";
    // Used when the two halves cannot be read. If both can be read but lie out of range, the
    // address is reported first: 4000=100 is "address too large", though 100 is above FF as well.
    const std::string STUCK = ": expected ADDR=VALUE in hex, ADDR below 4000, VALUE to FF";
    const std::string SIGNAL = ": expected INT, TERM, HUP or QUIT after the colon";
    // An empty value is shown as "" so that the message has something to point at. Repeats are
    // found by meaning where the option can be repeated: 10=01 and 0x0010=02 are the same address,
    // shown as 0010. With --judge the message names the option that does not go with it, whichever
    // of the two came first.
    const Case CASES[] = {
        {{"--bogus", "-r"}, "--bogus: no such simulator option"},
        {{"--busy=3", "-r"}, "--busy=3: no such simulator option"},
        {{"-r", "--bogus"}, ""},  // the tool's argument: not ours to judge
        {{"--busy"}, "--busy: needs a value"},
        {{"--image"}, "--image: needs a value"},
        {{"--busy", "0"}, "--busy 0" + BUSY},
        {{"--busy", "-1"}, "--busy -1" + BUSY},
        {{"--busy", "1x"}, "--busy 1x" + BUSY},
        {{"--busy", ""}, "--busy \"\"" + BUSY},
        {{"--busy", "+1"}, "--busy +1" + BUSY},
        {{"--busy", " 1"}, "--busy  1" + BUSY},
        {{"--busy", "0x10"}, "--busy 0x10" + BUSY},
        {{"--busy", "4294967296"}, "--busy 4294967296: too large, at most 4294967295"},
        {{"--busy", "99999999999999999999"},
         "--busy 99999999999999999999: too large, at most 4294967295"},
        {{"--busy", "99999999999999999999x"}, "--busy 99999999999999999999x" + BUSY},
        {{"--id", ""}, "--id \"\"" + ID},
        {{"--id", "0x"}, "--id 0x" + ID},
        {{"--id", "00001"}, "--id 00001" + ID},
        {{"--id", "12345"}, "--id 12345: too large, at most FFFF"},
        {{"--id", "0x12345"}, "--id 0x12345: too large, at most FFFF"},
        {{"--id", "xyz"}, "--id xyz" + ID},
        {{"--id", "-1"}, "--id -1" + ID},
        {{"--id", "0x0x1"}, "--id 0x0x1" + ID},
        {{"--hang-at", "0"}, "--hang-at 0" + HANG},
        {{"--hang-at", "1.5"}, "--hang-at 1.5" + HANG},
        {{"--hang-at", "18446744073709551616"},
         "--hang-at 18446744073709551616: too large, at most 18446744073709551615"},
        {{"--interrupt-at", "0"}, "--interrupt-at 0" + AT},
        {{"--interrupt-at", "18446744073709551616"},
         "--interrupt-at 18446744073709551616: too large, at most 18446744073709551615"},
        {{"--interrupt-at", "0:TERM"}, "--interrupt-at 0:TERM" + AT},
        {{"--interrupt-at", ":TERM"}, "--interrupt-at :TERM" + AT},
        {{"--interrupt-at", "5:"}, "--interrupt-at 5:" + SIGNAL},
        {{"--interrupt-at", "5:KILL"}, "--interrupt-at 5:KILL" + SIGNAL},
        {{"--interrupt-at", "5:term"}, "--interrupt-at 5:term" + SIGNAL},
        {{"--interrupt-at", "5:SIGTERM"}, "--interrupt-at 5:SIGTERM" + SIGNAL},
        {{"--interrupt-at", "5:15"}, "--interrupt-at 5:15" + SIGNAL},
        {{"--stuck", "4000=00"}, "--stuck 4000=00: address too large, at most 3FFF"},
        {{"--stuck", "3FFF=100"}, "--stuck 3FFF=100: value too large, at most FF"},
        {{"--stuck", "4000=100"}, "--stuck 4000=100: address too large, at most 3FFF"},
        {{"--stuck", "1=2=3"}, "--stuck 1=2=3" + STUCK},
        {{"--stuck", "10"}, "--stuck 10" + STUCK},
        {{"--stuck", "=5"}, "--stuck =5" + STUCK},
        {{"--stuck", "10="}, "--stuck 10=" + STUCK},
        {{"--stuck", "0x10=0xZZ"}, "--stuck 0x10=0xZZ" + STUCK},
        {{"--stuck", "10=01", "--stuck", "0x0010=02"},
         "--stuck 0x0010=02: address 0010 given twice"},
        {{"--image", D + "/device.bin", "--image", D + "/device.bin"},
         "--image " + D + "/device.bin: given twice"},
        {{"--trace", D + "/t", "--trace", D + "/u"}, "--trace " + D + "/u: given twice"},
        {{"--vcd", D + "/t", "--vcd", D + "/u"}, "--vcd " + D + "/u: given twice"},
        {{"--id", "1", "--id", "2"}, "--id 2: given twice"},
        {{"--absent", "--absent"}, "--absent: given twice"},
        {{"--absent", "--help"}, "--help: only as the first argument"},
        {{"--absent", "--version"}, "--version: only as the first argument"},
        {{"--", "--help"}, ""},  // the tool's argument
        {{"--busy", "1", "--busy", "2"}, "--busy 2: given twice"},
        {{"--hang-at", "1", "--hang-at", "2"}, "--hang-at 2: given twice"},
        {{"--interrupt-at", "1", "--interrupt-at", "2"}, "--interrupt-at 2: given twice"},
        {{"--image", ""}, "--image \"\": expected a file name"},
        {{"--judge", ""}, "--judge \"\": expected a file name"},
        {{"--judge", "t", "--judge", "u"}, "--judge u: given twice"},
        // A trace is judged on its own: no fault to set, no tool to run.
        {{"--judge", "t", "--busy", "3"}, "--busy: not with --judge"},
        {{"--trace", "t", "--judge", "u"}, "--trace: not with --judge"},
        {{"--absent", "--judge", "u"}, "--absent: not with --judge"},
        {{"--judge", "t", "--", "-r"}, "--judge t: takes no tool arguments"},
        {{"--judge", "t", "-r"}, "--judge t: takes no tool arguments"},
    };
    // Files that cannot be used: the line alone, no usage.
    const Case FILE_CASES[] = {
        {{"--image", D + "/short.bin"},
         "--image " + D + "/short.bin: is 100 bytes, expected 16384"},
        {{"--image", D + "/empty.bin"}, "--image " + D + "/empty.bin: is 0 bytes, expected 16384"},
        // A HEX file where the image goes: what --image is, and where the HEX file goes.
        {{"--image", D + "/device.hex", "-r"},
         "--image " + D +
             "/device.hex: is 60 bytes of text, expected 16384: --image is the simulated "
             "device's contents, its 16,384 bytes (a missing file is an erased device); a HEX "
             "file to program goes after --, as in lptprog-sim --image device.bin -- " +
             D + "/device.hex"},
        {{"--image", D + "/folder"}, "--image " + D + "/folder: is a directory"},
        {{"--image", D + "/none/device.bin"},
         "--image " + D +
             "/none/device.bin: cannot make a file beside it: No such file or directory"},
        {{"--image", D + "/device.bin/x"}, "--image " + D + "/device.bin/x: Not a directory"},
        {{"--trace", D + "/none/trace"}, "--trace " + D + "/none/trace: No such file or directory"},
        {{"--trace", D + "/folder"}, "--trace " + D + "/folder: Is a directory"},
        {{"--vcd", D + "/none/run.vcd"}, "--vcd " + D + "/none/run.vcd: No such file or directory"},
        // The image's temporary is gone again when a later file fails.
        {{"--image", D + "/device.bin", "--trace", D + "/none/trace"},
         "--trace " + D + "/none/trace: No such file or directory"},
        {{"--image", D + "/device.bin", "--vcd", D + "/folder"},
         "--vcd " + D + "/folder: Is a directory"},
        // A trace made for the run is gone again, and one that was there is not emptied.
        {{"--trace", D + "/new-trace", "--vcd", D + "/folder"},
         "--vcd " + D + "/folder: Is a directory"},
        {{"--trace", D + "/short.bin", "--vcd", D + "/none/run.vcd"},
         "--vcd " + D + "/none/run.vcd: No such file or directory"},
    };
    // Taken once everything is in place. The same names must be there after every row, so a
    // temporary or a freshly made trace that outlives a refused run fails that row.
    const std::vector<std::string> files = listing(dir);
    std::vector<std::pair<Case, bool>> all;  // a bad option is followed by the usage line
    for (const Case& c : CASES) all.push_back({c, true});
    for (const Case& c : FILE_CASES) all.push_back({c, false});
    // Both tables go through the same checks; the flag decides whether the usage line must follow
    // the message.
    for (const auto& [c, usage] : all) {
        // The label shows at most the first two arguments, so rows that differ further on share a
        // label and are told apart by the expected message.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_sim(args, nullptr);
        // Here the option-like word stood behind the point where the simulator's options end, so
        // the run must succeed and say nothing.
        if (c.line.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2);
            // The whole of standard error is compared, so a second message or a missing usage line
            // fails as surely as a wrong text.
            EXPECT_EQ(r.err, "lptprog-sim: " + c.line + "\n" + (usage ? SIM_USAGE : ""));
        }
        EXPECT_EQ(contents(image_path), patterned());
        // The list of names cannot show that a file was emptied, so the contents are checked too.
        // short.bin matters most: one row names it as the trace and then fails on the waveform
        // file, and its 100 bytes must still be there.
        EXPECT_EQ(contents(D + "/short.bin"), Bytes(100));
        EXPECT_EQ(listing(dir), files);
    }
}

// Two simulator files that are one file are refused before anything is made or emptied,
// whichever way they are named; a file not there yet is one file when its folder and name are.
TEST_F(FrontEnd, TwoOptionsNamingOneFileAreRefusedBeforeAnythingIsEmptied) {
    put("device.bin", patterned());
    const std::string D = dir;
    ASSERT_EQ(symlink("device.bin", (D + "/link.bin").c_str()), 0);
    // A hard link has a path of its own and is no link to follow, so comparing names, even
    // resolved ones, cannot find it; the files themselves have to be compared.
    ASSERT_EQ(link((D + "/device.bin").c_str(), (D + "/hard.bin").c_str()), 0);
    mkdir((D + "/sub").c_str(), 0755);
    // The link leads from sub back to the folder above, so sub/up/new.bin and new.bin are one
    // place. As new.bin does not exist, there is no file to compare, and the match has to come
    // from the folder and the last name.
    ASSERT_EQ(symlink("..", (D + "/sub/up").c_str()), 0);
    struct Way {
        const char* name;
        std::string first, second;
    };
    // The first four ways lead to a file that exists and the last three to one that does not. For
    // the new file a stray new.bin in the listing would show that something was made before the
    // comparison.
    const Way WAYS[] = {
        {"one path", D + "/device.bin", D + "/device.bin"},
        {"a link", D + "/device.bin", D + "/link.bin"},
        {"a hard link", D + "/hard.bin", D + "/device.bin"},
        {"another path", D + "/device.bin", D + "/sub/../device.bin"},
        {"a new file, one path", D + "/new.bin", D + "/new.bin"},
        {"a new file, another path", D + "/new.bin", D + "/./new.bin"},
        {"a new file through a linked folder", D + "/sub/up/new.bin", D + "/new.bin"},
    };
    // The order inside a pair counts: the message is expected to complain of the second option and
    // to name the first as the one it collides with.
    const char* const PAIRS[][2] = {
        {"--image", "--trace"}, {"--image", "--vcd"}, {"--trace", "--vcd"}};
    const std::vector<std::string> files = listing(dir);
    for (const auto& pair : PAIRS) {
        for (const Way& w : WAYS) {
            SCOPED_TRACE(std::string(pair[0]) + " and " + pair[1] + ": " + w.name);
            // Either order on the command line: the line names the later option of the two.
            for (bool reversed : {false, true}) {
                Args args = {"lptprog-sim"};
                if (reversed) {
                    args.insert(args.end(), {pair[1], w.second, pair[0], w.first});
                } else {
                    args.insert(args.end(), {pair[0], w.first, pair[1], w.second});
                }
                args.push_back("-r");
                // The tool's work is passed along so that a run that is wrongly let through goes
                // on to use the files, and does not merely end with another status.
                ChildResult r = run_sim(args, read_only);
                EXPECT_EQ(r.status, 2);
                // The same text is expected for both orders. With "--trace X --image Y" it is
                // still --trace that is said to be the same file as --image, so the message
                // follows the order of the pairs above and not that of the command line.
                EXPECT_EQ(r.err, "lptprog-sim: " + std::string(pair[1]) + " " + w.second +
                                     ": is the same file as " + pair[0] + " " + w.first + "\n");
                EXPECT_EQ(contents(image_path), patterned());
                EXPECT_EQ(listing(dir), files);
                // Two of the ways pass through sub, so a file left there by mistake would show
                // here.
                EXPECT_EQ(listing(dir + "/sub"), std::vector<std::string>{"up"});
            }
        }
    }
}

// Two files that are not there yet are two files when their names differ, in one folder: each
// pair of the simulator's files made in an empty folder is written whole.
TEST_F(FrontEnd, TwoNewFilesInOneFolderAreTwoFiles) {
    const std::string D = dir + "/empty";
    struct Pair {
        const char* first;
        const char* first_name;
        const char* second;
        const char* second_name;
    };
    const Pair PAIRS[] = {
        {"--trace", "run.trace", "--vcd", "run.vcd"},
        {"--image", "device.bin", "--trace", "run.trace"},
        {"--image", "device.bin", "--vcd", "run.vcd"},
    };
    for (const Pair& p : PAIRS) {
        SCOPED_TRACE(std::string(p.first) + " and " + p.second);
        // The folder is made anew for each pair. Files left from the pair before would exist
        // already, and the run would no longer test two names that are not there yet.
        std::filesystem::remove_all(D);
        ASSERT_EQ(mkdir(D.c_str(), 0755), 0);
        ChildResult r = in_child([&] {
            // The names are given without a folder, so the child has to stand in the empty one.
            // Changing folder in the child leaves the test process where it was. Status 99 means
            // that the preparation failed, which keeps it apart from 2, a refused start.
            if (chdir(D.c_str()) != 0) return 99;
            if (!start_with(
                    {"lptprog-sim", p.first, p.first_name, p.second, p.second_name, "--", "-r"}))
                return 2;
            erase_and_program();
            // The order is start, work, finish. The files are looked at after the child has ended,
            // and the value finish returns becomes the child's status.
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const char* name : {p.first_name, p.second_name}) {
            SCOPED_TRACE(name);
            const Bytes made = contents(D + "/" + name);
            // Stops the test if a file is nearly empty, which also makes it certain that the first
            // byte read below exists.
            ASSERT_GT(made.size(), 1000u);
            // The names tell the files apart: a d at the start is the image, and the fifth letter
            // is t in run.trace and v in run.vcd. The image had no file, so it must be an erased
            // device with the program in it. A trace starts with a data write, W, and a waveform
            // with a $ keyword.
            if (name[0] == 'd') {
                EXPECT_EQ(made, programmed(erased()));
            } else {
                EXPECT_EQ(made[0], name[4] == 't' ? 'W' : '$');
            }
        }
        // Sorted so that the comparison with the listing does not depend on the order in which a
        // pair names its files.
        std::vector<std::string> both = {p.first_name, p.second_name};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(listing(D), both);
    }
}

// The tool's own file (the program command's or -v's) is never one of the simulator's files,
// however it is named: refused before anything is made, the file as it was.
TEST_F(FrontEnd, TheToolsFileIsNeverOneOfTheSimulatorsFiles) {
    const std::string D = dir;
    put("fw.hex", patterned());  // the image's size, so that only the check can refuse it
    ASSERT_EQ(link((D + "/fw.hex").c_str(), (D + "/hard.hex").c_str()), 0);
    ASSERT_EQ(symlink("fw.hex", (D + "/link.hex").c_str()), 0);
    struct Way {
        const char* name;
        std::string option_file, tool_file;
    };
    // The link may be on either side, the simulator's or the tool's, so both names have to be
    // followed before they are compared.
    const Way WAYS[] = {
        {"one path", D + "/fw.hex", D + "/fw.hex"},
        {"a hard link", D + "/hard.hex", D + "/fw.hex"},
        {"a link", D + "/link.hex", D + "/fw.hex"},
        {"the tool's name a link", D + "/fw.hex", D + "/link.hex"},
    };
    const std::vector<std::string> files = listing(dir);
    for (const char* option : {"--trace", "--vcd", "--image"}) {
        for (const Way& w : WAYS) {
            // The tool uses its file in two ways, to program from it and to verify against it, and
            // the message says which: "-v FILE" for verifying, "the tool's file FILE" otherwise.
            for (bool verify : {false, true}) {
                SCOPED_TRACE(std::string(option) + ", " + w.name + (verify ? ", -v" : ""));
                Args args = {"lptprog-sim", option, w.option_file, "--"};
                if (verify) args.push_back("-v");
                args.push_back(w.tool_file);
                // The work passed here would change the device, so with --image a run that got
                // past the check would alter fw.hex and fail the comparison of contents below.
                ChildResult r = run_sim(args, erase_and_program);
                EXPECT_EQ(r.status, 2);
                const std::string tool =
                    verify ? "-v " + w.tool_file : "the tool's file " + w.tool_file;
                EXPECT_EQ(r.err, "lptprog-sim: " + std::string(option) + " " + w.option_file +
                                     ": is the same file as " + tool + "\n");
                // One look at fw.hex covers every way, as the hard link and the symbolic link both
                // lead to these bytes.
                EXPECT_EQ(contents(D + "/fw.hex"), patterned());
                EXPECT_EQ(listing(dir), files);
            }
        }
    }
}

// A simulator file named by a descriptor is the file open there: the tool's own file on
// standard output or on another descriptor is refused as by its name, before a byte is written,
// and so is one file open for two of the simulator's outputs.
TEST_F(FrontEnd, AFileOpenOnADescriptorIsComparedAsTheFileItIs) {
    const std::string D = dir;
    put("fw.hex", patterned());
    // A link in an ordinary folder whose target is a descriptor's name. It has to be followed to
    // standard output and from there to the file open on it.
    ASSERT_EQ(symlink("/dev/stdout", (D + "/out").c_str()), 0);
    struct Case {
        Args args;  // behind lptprog-sim
        int fd;     // the descriptor that fw.hex is open on, for appending
        std::string line;
    };
    const std::string TOOL = ": is the same file as the tool's file " + D + "/fw.hex";
    // The number must match the descriptor that the arguments lead to, 1 for standard output and
    // its link, 3 for the others. In the last row the tool has no file at all, and the two names
    // of descriptor 1 collide with each other.
    const Case CASES[] = {
        {{"--trace", "/dev/stdout", "--", D + "/fw.hex"}, 1, "--trace /dev/stdout" + TOOL},
        {{"--vcd", "/dev/fd/3", "--", D + "/fw.hex"}, 3, "--vcd /dev/fd/3" + TOOL},
        {{"--trace", "/proc/self/fd/3", "--", D + "/fw.hex"}, 3, "--trace /proc/self/fd/3" + TOOL},
        {{"--trace", D + "/out", "--", D + "/fw.hex"}, 1, "--trace " + D + "/out" + TOOL},
        {{"--vcd", "/dev/fd/3", "--", "-v", D + "/fw.hex"},
         3,
         "--vcd /dev/fd/3: is the same file as -v " + D + "/fw.hex"},
        {{"--trace", "/dev/stdout", "--vcd", "/dev/fd/1", "--", "-r"},
         1,
         "--vcd /dev/fd/1: is the same file as --trace /dev/stdout"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = in_child([&] {
            // Opened without truncating, so that preparing the case leaves the file's contents
            // alone and any change found later comes from the run.
            const int fd = open((D + "/fw.hex").c_str(), O_WRONLY | O_APPEND);
            // Done in the child, because descriptor 1 may be the one replaced and the test's own
            // output must stay where it is. If open already returned the wanted number, dup2
            // leaves it as it is and returns that number.
            if (fd < 0 || dup2(fd, c.fd) != c.fd) return 99;
            if (!start_with(args)) return 2;
            erase_and_program();
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lptprog-sim: " + c.line + "\n");
        EXPECT_EQ(contents(D + "/fw.hex"), patterned());
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"fw.hex", "out"}));
    }
}

// Links are followed where their owner may lead: the caller's own and root's anywhere, another
// user's only into that user's own files. A refused link leaves everything as it was.
TEST_F(FrontEnd, AnotherUsersLinkLeadsOnlyIntoThatUsersOwnFiles) {
    const passwd* nobody = getpwnam("nobody");
    // Root is needed to give files and links to another user and to become that user in the child.
    // Without it the test is skipped, not failed.
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const std::string D = dir;
    // Lets nobody make files here, which an image needs because it is written back through a
    // temporary file beside it.
    chmod(dir.c_str(), 0777);
    // Both files are made with a mode that lets anyone write, so the file modes do not stand in
    // the way and a refusal has to come from the ownership of the link and its target.
    put("roots.bin", patterned(), 0666);
    put("nobodys.bin", patterned(), 0666);
    ASSERT_EQ(chown((D + "/nobodys.bin").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    struct Case {
        const char* name;
        bool as_nobody;      // the caller
        bool link_nobodys;   // the link's owner
        const char* target;  // what it points to
        bool followed;
    };
    const Case CASES[] = {
        {"root's own link to root's file", false, false, "roots.bin", true},
        {"nobody's link to nobody's file, for root", false, true, "nobodys.bin", true},
        {"nobody's link to root's file, for root", false, true, "roots.bin", false},
        {"nobody's own link to nobody's file", true, true, "nobodys.bin", true},
        {"root's link to nobody's file, for nobody", true, false, "nobodys.bin", true},
    };
    const std::string link = D + "/link.bin";
    for (const char* option : {"--image", "--trace"}) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(option) + ": " + c.name);
            // A link that is followed leads to a changed target, so both files get their contents
            // and nobodys.bin its owner again before each case.
            put("roots.bin", patterned(), 0666);
            put("nobodys.bin", patterned(), 0666);
            chown((D + "/nobodys.bin").c_str(), nobody->pw_uid, nobody->pw_gid);
            unlink(link.c_str());
            ASSERT_EQ(symlink(c.target, link.c_str()), 0);
            if (c.link_nobodys) {
                // lchown changes the owner of the link itself; chown would follow the link and
                // change the target, and the case would test something else.
                ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            ChildResult r = in_child([&] {
                // The user is changed before the start, so that the files are opened with the
                // rights of that caller. It happens in the child, which leaves the test process
                // root for the next case.
                if (c.as_nobody && !become_nobody()) return 99;
                if (!start_with({"lptprog-sim", option, link})) return 2;
                erase_and_program();
                return sim::finish(0);
            });
            ASSERT_NE(r.status, 99) << "could not become nobody";
            const Bytes target = contents(D + "/" + c.target);
            if (c.followed) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                // Either option must have reached the target: as an image it holds the newly
                // programmed bytes, as a trace the record of the run.
                EXPECT_NE(target, patterned());
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, std::string("lptprog-sim: ") + option + " " + link +
                                     ": not writing through another user's link to a file that "
                                     "is not theirs\n");
                EXPECT_EQ(target, patterned());
            }
            // Whichever file the link did not point to must be untouched.
            EXPECT_EQ(contents(D + (c.target[0] == 'r' ? "/nobodys.bin" : "/roots.bin")),
                      patterned());
            struct stat st = {};
            // lstat looks at the link and not at its target. Writing an image back must not put a
            // plain file in the link's place.
            EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
            EXPECT_EQ(listing(dir),
                      (std::vector<std::string>{"link.bin", "nobodys.bin", "roots.bin"}));
        }
    }
}

// The same rule part-way along the path: another user's link to a folder, in a folder anyone
// can write, leads only into that user's own folders, the caller's own and root's anywhere.
TEST_F(FrontEnd, AnotherUsersLinkToAFolderLeadsOnlyIntoThatUsersOwnFolders) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const std::string D = dir;
    chmod(dir.c_str(), 0777);
    struct Case {
        const char* name;
        bool as_nobody;      // the caller
        bool link_nobodys;   // the link's owner
        const char* folder;  // what it points to: "roots" or "nobodys"
        bool followed;
    };
    const Case CASES[] = {
        {"root's own link to root's folder", false, false, "roots", true},
        {"nobody's link to nobody's folder, for root", false, true, "nobodys", true},
        {"nobody's link to root's folder, for root", false, true, "roots", false},
        {"nobody's own link to nobody's folder", true, true, "nobodys", true},
        {"root's link to nobody's folder, for nobody", true, false, "nobodys", true},
    };
    const std::string link = D + "/via";
    for (const char* option : {"--image", "--trace"}) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(option) + ": " + c.name);
            // Both folders are set up again before each case, with the folder and the file in it
            // owned by the same user. From the second case on mkdir finds the folder there and
            // fails without harm; chmod and chown then restore the rest, and chmod also gives the
            // full mode that the umask may have cut from mkdir's.
            for (const char* folder : {"roots", "nobodys"}) {
                const std::string sub = D + "/" + folder;
                mkdir(sub.c_str(), 0777);
                chmod(sub.c_str(), 0777);
                put(std::string(folder) + "/device.bin", patterned(), 0666);
                const bool nobodys = folder[0] == 'n';
                chown(sub.c_str(), nobodys ? nobody->pw_uid : 0, nobodys ? nobody->pw_gid : 0);
                chown((sub + "/device.bin").c_str(), nobodys ? nobody->pw_uid : 0,
                      nobodys ? nobody->pw_gid : 0);
            }
            unlink(link.c_str());
            ASSERT_EQ(symlink(c.folder, link.c_str()), 0);
            if (c.link_nobodys) {
                ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            // The link stands in the middle of the path and the last part is an ordinary file, so
            // a check of the last part alone would find nothing to refuse.
            const std::string file = link + "/device.bin";
            ChildResult r = in_child([&] {
                if (c.as_nobody && !become_nobody()) return 99;
                if (!start_with({"lptprog-sim", option, file})) return 2;
                erase_and_program();
                return sim::finish(0);
            });
            ASSERT_NE(r.status, 99) << "could not become nobody";
            const Bytes target = contents(D + "/" + c.folder + "/device.bin");
            if (c.followed) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_NE(target, patterned());
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, std::string("lptprog-sim: ") + option + " " + file +
                                     ": not writing through another user's link to a file that "
                                     "is not theirs\n");
                EXPECT_EQ(target, patterned());
            }
            const std::string other = c.folder[0] == 'r' ? "/nobodys" : "/roots";
            EXPECT_EQ(contents(D + other + "/device.bin"), patterned());
            // Both folders must hold just their one file. An image's temporary belongs beside the
            // real file, so it could be left in the folder behind the link, where a listing of the
            // link's own folder might not show it.
            EXPECT_EQ(listing(D + "/roots"), std::vector<std::string>{"device.bin"});
            EXPECT_EQ(listing(D + "/nobodys"), std::vector<std::string>{"device.bin"});
        }
    }
}

// A link to a descriptor's name follows the same rule as a link to a file: another user's link
// leads only to that user's own file behind the descriptor, and to no closed descriptor.
TEST_F(FrontEnd, AnotherUsersLinkToADescriptorLeadsOnlyToThatUsersFile) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    struct Case {
        const char* name;
        bool link_nobodys;  // the link's owner
        bool file_nobodys;  // the file open on descriptor 3
        const char* target;
        bool followed;
    };
    // In the last row descriptor 9 is one that the test does not open. The file on 3 belongs to
    // nobody there, so its owner cannot be the reason for the refusal.
    const Case CASES[] = {
        {"root's link to root's file", false, false, "/dev/fd/3", true},
        {"nobody's link to nobody's file", true, true, "/dev/fd/3", true},
        {"nobody's link to nobody's file, /proc", true, true, "/proc/self/fd/3", true},
        {"nobody's link to root's file", true, false, "/dev/fd/3", false},
        {"nobody's link to root's file, /proc", true, false, "/proc/self/fd/3", false},
        {"nobody's link to a closed descriptor", true, true, "/dev/fd/9", false},
    };
    const std::string link = dir + "/link", out = dir + "/out";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The file is removed and not just rewritten, because one given to nobody in the case
        // before would otherwise keep that owner.
        unlink(out.c_str());
        put("out", {'o', 'l', 'd', '\n'});
        if (c.file_nobodys) {
            ASSERT_EQ(chown(out.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target, link.c_str()), 0);
        if (c.link_nobodys) {
            ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ChildResult r = in_child([&] {
            // Opened as root, whoever owns the file, and for appending. The run keeps root's
            // rights in all these cases; what varies is who owns the link and who owns the file.
            const int fd = open(out.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, 3) != 3) return 99;
            if (!start_with({"lptprog-sim", "--trace", link})) return 2;
            read_only();
            return sim::finish(0);
        });
        const Bytes now = contents(out);
        if (c.followed) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_GT(now.size(), 6u);
            // The old line must still be in front, with the first data write of the trace right
            // behind it: writing to a descriptor's file adds to it and does not empty it first.
            // The size check above makes sure that there are six bytes to take.
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), (Bytes{'o', 'l', 'd', '\n', 'W', ' '}));
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "lptprog-sim: --trace " + link +
                                 ": not writing through another user's link to a file that is "
                                 "not theirs\n");
            EXPECT_EQ(now, (Bytes{'o', 'l', 'd', '\n'}));
        }
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"link", "out"}));
    }
}

// A device node, a FIFO and the like are not compared: trace and waveform may share one.
TEST_F(FrontEnd, ADeviceNodeTakesTheTraceAndTheWaveformBoth) {
    const std::string null = dir + "/null";
    // The node lies in the test's own folder, so whatever a run does to it, the system's own nodes
    // are not touched.
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ChildResult r = run_sim({"lptprog-sim", "--trace", null, "--vcd", null}, read_only);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    struct stat st = {};
    ASSERT_EQ(lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The device number shows that it is still the same node, not emptied into a plain file or
    // replaced by one.
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

// What the kernel says a process waits for, or "ended".
std::string waiting_in(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = folder::contents(proc + "/stat");
    // The state letter comes two places after the last closing parenthesis: in "123 (sim) S 1" the
    // match is at 8 and the S at 10. The search runs from the end because the command name in the
    // parentheses may contain ") " itself.
    const std::size_t state = stat.rfind(") ");
    // No match means that the process is gone and its file could not be read. Z is a child that
    // has ended but has not been waited for, the usual sight here since the caller asks before it
    // collects the result.
    if (state == std::string::npos || stat[state + 2] == 'Z') return "ended";
    // The name of the kernel function that the process sleeps in, which is how the caller
    // recognises an open that waits for a FIFO's other end.
    return folder::contents(proc + "/wchan");
}

// Everything a FIFO's reader gets until its last writer closes it, from a descriptor opened
// without waiting (no hang-up is seen before a writer has come).
std::string read_until_hang_up(int fd) {
    std::string got;
    // A limit, so that a run that never closes its end cannot hold the test for ever. What was
    // read by then is returned, and the caller's comparison fails on it. The steady clock does not
    // jump when the system's time is set.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        pollfd ready = {fd, POLLIN, 0};
        // Waits a tenth of a second at most, so the limit is looked at again even when nothing
        // comes. A hang-up wakes poll without being asked for.
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        // Zero bytes mean that the last writer has closed and everything is read. An empty FIFO or
        // an interrupted call is no end, and the loop goes round again; any other error ends it.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    return got;
}

// A FIFO at a simulator output waits for its reader only when it is the caller's own: another
// user's FIFO that nobody reads ends the run before the tool starts, with one line and status 2,
// and one that is read takes the whole record.
TEST_F(FrontEnd, OnlyTheCallersOwnFifoIsWaitedFor) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    // NONE has no reader at all, BEFORE has one before the run starts, and with ONCE_WAITED_FOR it
    // comes when the run is seen to be waiting in its open.
    enum Reading { NONE, BEFORE, ONCE_WAITED_FOR };
    struct Case {
        const char* name;
        bool fifo_nobodys;
        bool as_nobody;  // the caller
        Reading reading;
    };
    const Case CASES[] = {
        {"another user's FIFO that nobody reads", true, false, NONE},
        {"root's FIFO that nobody reads, for nobody", false, true, NONE},
        {"another user's FIFO that is read", true, false, BEFORE},
        {"the caller's own FIFO, read once the run waits", false, false, ONCE_WAITED_FOR},
        {"nobody's own FIFO, read once the run waits", true, true, ONCE_WAITED_FOR},
    };
    chmod(dir.c_str(), 0777);
    put("device.bin", patterned(), 0666);
    const std::string fifo = dir + "/fifo";
    for (const char* option : {"--trace", "--vcd"}) {
        // The record that the run makes, from a run into a file.
        const std::string recorded = dir + "/recorded";
        // The same reading run, from the same image, into a plain file gives the bytes that a
        // FIFO's reader must get. The file is removed afterwards so that it does not count in the
        // listings below.
        ASSERT_EQ(
            run_sim({"lptprog-sim", option, recorded, "--image", image_path}, read_only).status, 0);
        const Bytes expected = contents(recorded);
        unlink(recorded.c_str());
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(option) + ": " + c.name);
            unlink(fifo.c_str());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
            // The mode given to mkfifo is cut by the umask, and this sets it in full. The other
            // user can then open the FIFO, so a refusal cannot come from its mode.
            chmod(fifo.c_str(), 0666);
            if (c.fifo_nobodys) {
                ASSERT_EQ(chown(fifo.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            int reader = -1;
            // A reader that opens without blocking succeeds at once, even with no writer yet; a
            // plain open would hold the test here before the run had started.
            if (c.reading == BEFORE) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            // The run goes on beside the test, which has to watch it and read from it meanwhile.
            // The port inherited from the test process is dropped first, so that the start begins
            // without one.
            run::Child run([&] {
                sim::the_port.reset();
                if (c.as_nobody && !become_nobody()) return 99;
                if (!start_with({"lptprog-sim", option, fifo, "--image", dir + "/device.bin"}))
                    return 2;
                read_only();
                return sim::finish(0);
            });
            if (c.reading != BEFORE) {
                // Until the run ends, or waits in the open for a reader; one comes then.
                std::string waiting;
                while ((waiting = waiting_in(run.pid())) != "wait_for_partner" &&
                       waiting != "ended")
                    poll(nullptr, 0, 2);
                EXPECT_EQ(waiting, c.reading == NONE ? "ended" : "wait_for_partner");
                // A reader is opened in the NONE case too if the run waits although it should not.
                // The check above has failed by then, and the reader lets the run go on, so the
                // test fails and does not hang.
                if (waiting != "ended") reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            }
            // Reading comes before finish. A FIFO holds a limited amount, and a longer record
            // would leave the run stuck in its write while the test waited for it to end.
            const std::string got = reader >= 0 ? read_until_hang_up(reader) : "";
            if (reader >= 0) close(reader);
            const run::Result r = run.finish();
            ASSERT_NE(r.status, 99) << "could not become nobody";
            if (c.reading == NONE) {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err, "lptprog-sim: " + std::string(option) + " " + fifo +
                                     ": another user's FIFO that nobody reads; not waiting for a "
                                     "reader\n");
            } else {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                // Compared as a plain truth value, so that a failure prints the two sizes and not
                // two whole records.
                EXPECT_TRUE(Bytes(got.begin(), got.end()) == expected)
                    << got.size() << " bytes of " << expected.size();
            }
            // The image is left as it was and its temporary gone, the FIFO a FIFO.
            EXPECT_EQ(contents(image_path), patterned());
            EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "fifo"}));
            struct stat st = {};
            EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
    }
}

// A link to nothing is never written through: the file it names is not made.
TEST_F(FrontEnd, ADanglingLinkIsRefused) {
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(symlink("sub/nothing.bin", (dir + "/dangling").c_str()), 0);
    // Into a folder that is not there either.
    ASSERT_EQ(symlink("none/nothing.bin", (dir + "/nowhere").c_str()), 0);
    // One link lacks just the file, the other its folder as well. Both must get the same message,
    // not a system error for the missing folder.
    for (const char* name : {"dangling", "nowhere"}) {
        const std::string link = dir + "/" + name;
        for (const char* option : {"--image", "--trace", "--vcd"}) {
            SCOPED_TRACE(std::string(option) + " " + name);
            ChildResult r = run_sim({"lptprog-sim", option, link}, read_only);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string("lptprog-sim: ") + option + " " + link +
                                 ": not writing through a dangling link\n");
            EXPECT_EQ(listing(dir), (std::vector<std::string>{"dangling", "nowhere", "sub"}));
            // An open that creates files would follow the link and make nothing.bin in here.
            EXPECT_EQ(listing(dir + "/sub"), std::vector<std::string>{});
        }
    }
}

// Root sets up files that the run may not use, and the run then drops to nobody, because root
// itself is not held back by file modes. Each refusal must name what stood in the way and leave
// both folders as they were.
TEST_F(FrontEnd, FilesThatTheUserMayNotUse) {
    if (geteuid() != 0 || getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root to drop to user nobody";
    mkdir((dir + "/locked").c_str(), 0755);
    put("locked/device.bin", patterned(), 0666);
    put("read-only.bin", patterned(), 0444);
    put("unreadable.bin", patterned(), 0222);
    put("no-access.bin", patterned(), 0000);
    put("trace", {}, 0444);
    // Closed after its file has been put in, so that no user but root can make or remove files in
    // it. The folder around it is opened to everyone, and the files directly in it are then
    // refused for their own modes and not for want of room for a temporary.
    chmod((dir + "/locked").c_str(), 0555);
    chmod(dir.c_str(), 0777);
    const std::string D = dir;
    struct Case {
        Args args;
        std::string line;
    };
    // An image has to be both readable and writable, so either mode alone is refused.
    // locked/device.bin may be read and written by anyone, yet it fails because no temporary can
    // be made beside it, and that is found at the start and not when the image is to be written
    // back.
    const Case CASES[] = {
        {{"--image", D + "/read-only.bin"}, "--image " + D + "/read-only.bin: Permission denied"},
        {{"--image", D + "/unreadable.bin"}, "--image " + D + "/unreadable.bin: Permission denied"},
        {{"--image", D + "/no-access.bin"}, "--image " + D + "/no-access.bin: Permission denied"},
        {{"--image", D + "/locked/device.bin"},
         "--image " + D + "/locked/device.bin: cannot make a file beside it: Permission denied"},
        {{"--image", D + "/locked/new.bin"},
         "--image " + D + "/locked/new.bin: cannot make a file beside it: Permission denied"},
        {{"--trace", D + "/trace"}, "--trace " + D + "/trace: Permission denied"},
        {{"--vcd", D + "/locked/run.vcd"}, "--vcd " + D + "/locked/run.vcd: Permission denied"},
    };
    const std::vector<std::string> files = listing(dir), locked = listing(dir + "/locked");
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.args[1]);
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = in_child([&] {
            // The user changes before the start; done later, root would already have opened the
            // files.
            if (!become_nobody()) return 99;
            if (!start_with(args)) return 2;
            return sim::finish(0);
        });
        ASSERT_NE(r.status, 99) << "could not become nobody";
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lptprog-sim: " + c.line + "\n");
        EXPECT_EQ(listing(dir), files);
        EXPECT_EQ(listing(dir + "/locked"), locked);
    }
    EXPECT_EQ(contents(dir + "/read-only.bin"), patterned());
    EXPECT_EQ(contents(dir + "/locked/device.bin"), patterned());
}

// Help and version end the process from inside the start. Standard output is sent to a file, or to
// a node that refuses writes, and the listing shows that nothing else was made on the way.
TEST_F(FrontEnd, HelpAndVersionGoToStandardOutputWithStatus0) {
    // The whole text is compared byte for byte, so a change of wording, default or spacing in the
    // help has to be made here as well. Its first line is the usage line that also follows a bad
    // option.
    const std::string HELP =
        "Usage: lptprog-sim [simulator options] [--] [tool arguments...]\n"
        "\n"
        "Runs lptprog on a simulated adapter and device. The tool arguments are those\n"
        "of lptprog (-r, -v FILE, or FILE). Simulator options end at \"--\" or at the\n"
        "first argument that does not begin with \"--\".\n"
        "\n"
        "  --image FILE         the device's 16,384 bytes; a missing file is an erased\n"
        "                       device; written back, through a temporary file beside it,\n"
        "                       when they changed\n"
        "  --id HEX             the identifier the device answers, 1 to 4 hex digits\n"
        "                       (default a53c)\n"
        "  --absent             no device in the adapter\n"
        "  --hang-at N          from its N-th busy period on (from 1), the device never\n"
        "                       becomes ready\n"
        "  --stuck ADDR=VALUE   the byte at ADDR (hex, below 4000) always reads VALUE\n"
        "                       (hex, to FF) over the wire; repeatable\n"
        "  --busy N             clock pulses each command keeps the device busy\n"
        "                       (default 8)\n"
        "  --interrupt-at N[:SIGNAL]\n"
        "                       the signal INT (the default), TERM, HUP or QUIT arrives\n"
        "                       just before port access N\n"
        "  --trace FILE         every port access, one line each: W xx a data write,\n"
        "                       D a data read, S xx a status read, I 0 / I 1 interrupts\n"
        "                       masked / unmasked\n"
        "  --vcd FILE           the port lines as a VCD waveform, one time step per port\n"
        "                       access\n"
        "  --judge FILE         judges FILE, a trace of a simulated or real run: its\n"
        "                       steps, waits, timing, violations and differences from\n"
        "                       the model, on standard output; status 0 when clean, 1\n"
        "                       when not, 2 when unreadable; with only --vcd (its\n"
        "                       waveform), --id and --image (what the device holds)\n"
        "  --help               this text (only as the first argument)\n"
        "  --version            the version (only as the first argument)\n"
        "\n"
        "Everything the simulator says of its own goes to standard error. Exit status:\n"
        "3 when the tool broke the adapter's protocol (one line per violation), else 2\n"
        "when a simulator option or file could not be used or written, else the\n"
        "tool's own. TERM, HUP and QUIT end the run as Ctrl-C does, the image written\n"
        "back and the trace flushed, and then the simulator with that signal.\n";
    // A full disk is a device node of our own, never the system's.
    const std::string full = dir + "/full";
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    // out_path is where standard output goes and out what must arrive there, which is checked when
    // the status is 0. The arguments include the program name here.
    struct Case {
        const char* name;
        Args args;
        std::string out_path;
        int status;
        std::string err;
        std::string out;
    };
    const Case CASES[] = {
        {"alone", {"lptprog-sim", "--help"}, dir + "/out", 0, "", HELP},
        {"the version",
         {"lptprog-sim", "--version", "-r"},
         dir + "/out",
         0,
         "",
         "lptprog-sim " LPT_VERSION "\n"},
        {"before anything else",
         {"lptprog-sim", "--help", "--image", image_path, "-r"},
         dir + "/out",
         0,
         "",
         HELP},
        {"output that cannot be written",
         {"lptprog-sim", "--help"},
         full,
         2,
         "lptprog-sim: standard output: No space left on device\n",
         ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so that the listing at the end tells whether this case made
        // it. The last case writes to the node and must leave no such file.
        unlink((dir + "/out").c_str());
        ChildResult r = in_child([&] {
            int out = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) != 1) return 99;
            start_with(c.args);
            // The start is expected never to return here, so 98 matches no case's status and fails
            // the comparison below; 99 again means that the preparation failed.
            return 98;  // start came back: the help did not end the process
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(contents(dir + "/out"), Bytes(c.out.begin(), c.out.end()));
        }
        // Nothing was made for the image.
        const std::vector<std::string> left = c.status == 0
                                                  ? std::vector<std::string>{"full", "out"}
                                                  : std::vector<std::string>{"full"};
        EXPECT_EQ(listing(dir), left);
    }
}

}  // namespace
