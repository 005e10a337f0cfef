// The simulator's own options: where they end, what the tool is handed, and every way they
// and the files they name can be refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/sim/run_support.h"

namespace {

using namespace sim_test;

std::string summary(const sim::Options& o, int argc, char** argv) {
    std::string s;
    if (o.image) s += std::string("image=") + o.image + " ";
    if (o.trace) s += std::string("trace=") + o.trace + " ";
    if (o.vcd) s += std::string("vcd=") + o.vcd + " ";
    if (o.id_given) s += "id=" + std::to_string(o.id) + " ";
    if (o.absent) s += "absent ";
    if (o.hang_at) s += "hang=" + std::to_string(o.hang_at) + " ";
    if (o.busy_given) s += "busy=" + std::to_string(o.busy) + " ";
    if (o.interrupt_at) s += "interrupt=" + std::to_string(o.interrupt_at) + " ";
    for (const auto& [address, value] : o.stuck)
        s += "stuck=" + std::to_string(address) + ":" + std::to_string(value) + " ";
    s += "|";
    for (int i = o.tool_first; i < argc; ++i) s += std::string(" ") + argv[i];
    return s;
}

TEST(Options, EndAtDoubleDashOrTheFirstToolArgument) {
    struct Case {
        const char* name;
        Args args;
        const char* parsed;
    };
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
         "interrupt=18446744073709551615 stuck=3:0 stuck=16:255 stuck=16383:126 | -r"},
        {"hex in either case, four digits", {"sim", "--id", "0XaBcD"}, "id=43981 |"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> kept = c.args;
        std::vector<char*> argv;
        for (std::string& a : kept) argv.push_back(a.data());
        argv.push_back(nullptr);
        sim::Options options;
        std::string error;
        int argc = static_cast<int>(kept.size());
        ASSERT_TRUE(sim::parse_options(argc, argv.data(), &options, &error)) << error;
        EXPECT_EQ(summary(options, argc, argv.data()), c.parsed);
    }
}

TEST(Options, ToolGetsTheSimulatorsNameAndItsOwnArguments) {
    std::vector<std::string> tool;
    ASSERT_TRUE(start_with({"./lptprog-sim", "--busy", "3", "--", "-v", "in.hex"}, &tool));
    EXPECT_EQ(tool, (std::vector<std::string>{"./lptprog-sim", "-v", "in.hex"}));
    sim::the_port.reset();
}

TEST_F(FrontEnd, BadOptionOrFileIsOneLineAndStatus2BeforeAnything) {
    put("device.bin", patterned());
    put("short.bin", Bytes(100));
    mkdir((dir + "/folder").c_str(), 0755);
    const std::string D = dir;
    struct Case {
        Args args;
        std::string line;
    };
    const std::string BUSY = ": expected a number of clock pulses, decimal from 1";
    const std::string ID = ": expected 1 to 4 hex digits";
    const std::string HANG = ": expected a busy period number, decimal from 1";
    const std::string AT = ": expected an access number, decimal from 1";
    const std::string STUCK = ": expected ADDR=VALUE in hex, ADDR below 4000, VALUE to FF";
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
        {{"--busy", "4294967296"}, "--busy 4294967296" + BUSY},
        {{"--id", ""}, "--id \"\"" + ID},
        {{"--id", "0x"}, "--id 0x" + ID},
        {{"--id", "12345"}, "--id 12345" + ID},
        {{"--id", "0x12345"}, "--id 0x12345" + ID},
        {{"--id", "xyz"}, "--id xyz" + ID},
        {{"--id", "-1"}, "--id -1" + ID},
        {{"--hang-at", "0"}, "--hang-at 0" + HANG},
        {{"--hang-at", "1.5"}, "--hang-at 1.5" + HANG},
        {{"--interrupt-at", "0"}, "--interrupt-at 0" + AT},
        {{"--interrupt-at", "18446744073709551616"}, "--interrupt-at 18446744073709551616" + AT},
        {{"--stuck", "4000=00"}, "--stuck 4000=00" + STUCK},
        {{"--stuck", "3FFF=100"}, "--stuck 3FFF=100" + STUCK},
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
        {{"--busy", "1", "--busy", "2"}, "--busy 2: given twice"},
        {{"--hang-at", "1", "--hang-at", "2"}, "--hang-at 2: given twice"},
        {{"--interrupt-at", "1", "--interrupt-at", "2"}, "--interrupt-at 2: given twice"},
        {{"--image", ""}, "--image \"\": expected a file name"},
        {{"--image", D + "/short.bin"},
         "--image " + D + "/short.bin: is 100 bytes, expected 16384"},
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
    };
    const std::vector<std::string> files = listing(dir);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_sim(args, nullptr);
        if (c.line.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "lptprog-sim: " + c.line + "\n");
        }
        EXPECT_EQ(contents(image_path), patterned());
        EXPECT_EQ(listing(dir), files);
    }
}

TEST_F(FrontEnd, FilesThatTheUserMayNotUse) {
    if (geteuid() != 0 || getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root to drop to user nobody";
    mkdir((dir + "/locked").c_str(), 0755);
    put("locked/device.bin", patterned(), 0666);
    put("read-only.bin", patterned(), 0444);
    put("unreadable.bin", patterned(), 0222);
    put("no-access.bin", patterned(), 0000);
    put("trace", {}, 0444);
    chmod((dir + "/locked").c_str(), 0555);
    chmod(dir.c_str(), 0777);
    const std::string D = dir;
    struct Case {
        Args args;
        std::string line;
    };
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

}  // namespace
