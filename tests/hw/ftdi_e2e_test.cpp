// The real build/lptprog on FTDI chips faked in front of libftdi (fake_ftdi.cpp, loaded with
// LD_PRELOAD): on each chip, program, verify and read give the output, the bytes on the wire and
// the end image of lptprog-sim on the same device, with the chip set up as the driver must set
// it and no stall; the two interfaces of an FT2232H at once; a refusal table of ftdi: values;
// each way of not getting the chip; a floor the chip cannot keep; and the chip unplugged at
// several transfers. The floor is the default one throughout: the chip clocks the accesses, so
// the host adds no time of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

// lptprog-sim's trace as the bytes on the chip's bits: every access is one byte there, a write
// its value and a read the value already on the lines; the interrupt lines are no accesses.
void write_wire_trace(const std::string& sim_trace, const std::string& wire_trace) {
    std::ifstream in(sim_trace);
    std::ofstream out(wire_trace);
    std::string on_the_lines = "W 00";
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == 'I') continue;
        if (line[0] == 'W') on_the_lines = line;
        out << on_the_lines << '\n';
    }
}

// "" when two traces agree, else the first line where they part.
std::string wire_difference(const std::string& actual, const std::string& expected) {
    if (same_bytes(actual, expected)) return "";
    std::ifstream a(actual), e(expected);
    std::string a_line, e_line;
    for (unsigned long line = 1;; ++line) {
        const bool have_a = static_cast<bool>(std::getline(a, a_line));
        const bool have_e = static_cast<bool>(std::getline(e, e_line));
        if (!have_a && !have_e) return "";
        if (!have_a || !have_e || a_line != e_line)
            return "traces part at byte " + std::to_string(line) + ": " +
                   (have_a ? a_line : "(end)") + " where the simulator has " +
                   (have_e ? e_line : "(end)");
    }
}

// The fake's counts, "name value" a line.
std::string stat_of(const std::string& path, const std::string& name) {
    for (const std::string& line : lines_of(path)) {
        if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
    }
    return "(none)";
}

// How the driver finds, opens and sets up a chip, as the fake notes it.
Lines found_by_default(bool interface_b = false) {
    if (interface_b) return {"ftdi_usb_find_all 0403:6010"};
    return {"ftdi_usb_find_all 0403:6014", "ftdi_usb_find_all 0403:6010",
            "ftdi_usb_find_all 0403:6001"};
}
Lines set_up(const std::string& outputs, unsigned rate) {
    return {"ftdi_set_latency_timer 1", "ftdi_tcioflush", "ftdi_write_data_set_chunksize 4096",
            "ftdi_set_bitmode " + outputs + " SYNCBB", "ftdi_set_baudrate " + std::to_string(rate)};
}
const Lines CLOSED = {"ftdi_usb_close"};

const std::string FT232H = "232h:FT1";
const std::string FT2232H = "2232h:FT4XYZ12";
const std::string FT232R = "232r:A9R3";

class FtdiBuild : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return folder.at(name); }

    // lptprog-sim on sim.bin, its trace as the bytes on the wire in wire.trace.
    run::Result simulator(const Image& device, const std::vector<std::string>& tool,
                          const std::vector<std::string>& sim_options = {}) const {
        folder.put("sim.bin", device);
        std::vector<std::string> args = {"lptprog", "--image", path("sim.bin"), "--trace",
                                         path("sim.trace")};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        run::Result result = run::run(LPTPROG_SIM, args, {});
        write_wire_trace(path("sim.trace"), path("wire.trace"));
        return result;
    }

    // What puts build/lptprog on the faked chips, the device holding the image, its trace,
    // the calls and the counts in files of their own; then the settings of the case.
    Settings fake_settings(const std::string& chips, const Settings& settings,
                           const std::string& name = "hw") const {
        Settings all = {{"LD_PRELOAD", FAKE_FTDI},
                        {"LPT_FAKE_DIR", dir},
                        {"LPT_FAKE_FTDI_CHIPS", chips},
                        {"LPT_FAKE_IMAGE", dir + "/" + name + ".bin"},
                        {"LPT_FAKE_IMAGE_OUT", dir + "/" + name + ".bin"},
                        {"LPT_FAKE_TRACE", dir + "/" + name + ".trace"},
                        {"LPT_FAKE_LOG", dir + "/" + name + ".log"},
                        {"LPT_FAKE_FTDI_STATS", dir + "/" + name + ".stats"},
                        {"LPTPROG_PORT", "ftdi:"}};
        return all + settings;
    }

    run::Result hardware(const Image& device, const std::vector<std::string>& tool,
                         const std::string& chips, const Settings& settings = {}) const {
        folder.put("hw.bin", device);
        for (const char* file : {"hw.log", "hw.trace", "hw.stats"})
            std::filesystem::remove(path(file));
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.environment = fake_settings(chips, settings);
        return run::run_on_fake(LPTPROG, args, options);
    }

    // A run that went as on a real chip: nothing stalled, nothing libftdi would do otherwise.
    void expect_clean_transfers(const std::string& stats) const {
        EXPECT_EQ(stat_of(stats, "stalls"), "0");
        EXPECT_EQ(stat_of(stats, "violations"), "0");
    }

    folder::Folder folder{"lptprog-ftdi"};
    const std::string dir = folder.path();
};

// ---- whole runs ---------------------------------------------------------------------------

TEST_F(FtdiBuild, RunsLikeTheSimulator) {
    const std::vector<std::string> program = {example("full.hex")};
    const std::vector<std::string> verify = {"-v", example("full.hex")};
    const std::vector<std::string> read = {"-r"};
    const Lines ft232h = found_by_default() + Lines{"ftdi_usb_open_dev 232h FT1 A"};
    const Lines ft232r = found_by_default() + Lines{"ftdi_usb_open_dev 232r A9R3 A"};
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        Image device;
        Image after;
        std::string chips;
        Settings settings;
        Lines opened;
        Lines setting_up;
        std::vector<std::string> sim_options = {};
    };
    const Case CASES[] = {
        {"program on an FT232H",
         program,
         patterned(),
         full_example(),
         FT232H,
         {},
         ft232h,
         set_up("17", 1000000)},
        {"verify on an FT232H",
         verify,
         full_example(),
         full_example(),
         FT232H,
         {},
         ft232h,
         set_up("17", 1000000)},
        {"verify finds a mismatch",
         verify,
         erased(),
         erased(),
         FT232H,
         {},
         ft232h,
         set_up("17", 1000000)},
        {"read on an FT232H",
         read,
         patterned(),
         patterned(),
         FT232H,
         {},
         ft232h,
         set_up("17", 1000000)},
        {"read another identifier",
         read,
         erased(),
         erased(),
         FT232H,
         {{"LPT_FAKE_ID", "1234"}},
         ft232h,
         set_up("17", 1000000),
         {"--id", "1234"}},
        {"program on an FT232R",
         program,
         patterned(),
         full_example(),
         FT232R,
         {},
         ft232r,
         set_up("17", 250000)},
        {"verify on an FT232R",
         verify,
         full_example(),
         full_example(),
         FT232R,
         {},
         ft232r,
         set_up("17", 250000)},
        {"read on an FT232R",
         read,
         patterned(),
         patterned(),
         FT232R,
         {},
         ft232r,
         set_up("17", 250000)},
        {"interface B of an FT2232H, wired to other bits",
         verify,
         erased(),
         erased(),
         FT2232H,
         {{"LPTPROG_PORT", "ftdi:0403:6010:FT4XYZ12/B:7,6,5,0,1"},
          {"LPT_FAKE_FTDI_WIRING", "7,6,5,0,1"}},
         {"ftdi_usb_find_all 0403:6010", "ftdi_usb_open_dev 2232h FT4XYZ12 B"},
         set_up("e1", 1000000)},
        {"a board with IDs of its own, in a setuid run",
         read,
         patterned(),
         patterned(),
         "232h:BOARD7@0403:6014",
         {{"LPTPROG_PORT", "ftdi:0403:6014/"}, {"LPT_FAKE_SECURE", "1"}},
         {"ftdi_usb_find_all 0403:6014", "ftdi_usb_open_dev 232h BOARD7 A"},
         set_up("17", 1000000)},
        {"a chip named by its IDs alone, without a slash",
         verify,
         erased(),
         erased(),
         "232h:BOARD7@0403:6014",
         {{"LPTPROG_PORT", "ftdi:0403:6014"}},
         {"ftdi_usb_find_all 0403:6014", "ftdi_usb_open_dev 232h BOARD7 A"},
         set_up("17", 1000000)},
        {"the fastest clock",
         read,
         patterned(),
         patterned(),
         FT232H,
         {{"LPTPROG_ACCESS_NS", "0"}},
         ft232h,
         set_up("17", 3000000)},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result sim = simulator(c.device, c.tool, c.sim_options);
        run::Result hw = hardware(c.device, c.tool, c.chips, c.settings);
        EXPECT_EQ(hw.status, sim.status);
        EXPECT_EQ(hw.out, sim.out);
        // The one failure here, a mismatch, is named alike on both builds; nothing else is said.
        EXPECT_EQ(sim.err,
                  sim.status == 1 ? texts::differs(example("full.hex"), 0, 0, 0x00, 0xFF) : "");
        EXPECT_EQ(hw.err, sim.err);
        EXPECT_EQ(wire_difference(path("hw.trace"), path("wire.trace")), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), image_at(path("sim.bin"))), "");
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), c.after), "");
        EXPECT_EQ(lines_of(path("hw.log")), c.opened + c.setting_up + CLOSED);
        expect_clean_transfers(path("hw.stats"));
        // A round trip for each poll of a ready wait and each received sequence, and a few
        // more: batching that sends sooner costs thousands more.
        const unsigned most = c.tool == program ? 4200 : 2400;
        EXPECT_LE(std::stoul(stat_of(path("hw.stats"), "round trips")), most);
        // And the accesses go out in transfers of a kilobyte and more, not one by one.
        const std::string stats = path("hw.stats");
        EXPECT_GE(std::stod(stat_of(stats, "bytes written")) /
                      std::stod(stat_of(stats, "write transfers")),
                  1000.0);
        EXPECT_GE(
            std::stod(stat_of(stats, "bytes read")) / std::stod(stat_of(stats, "read transfers")),
            1000.0);
    }
}

// Each interface of an FT2232H drives an adapter of its own: two runs, two devices, at once.
TEST_F(FtdiBuild, BothInterfacesOfAnFt2232hRunAtOnce) {
    const run::Result programmed = simulator(patterned(), {example("full.hex")});
    ASSERT_EQ(programmed.status, 0);
    std::filesystem::rename(path("wire.trace"), path("program.wire"));
    const run::Result read = simulator(erased(), {"-r"}, {"--id", "0b0e"});
    ASSERT_EQ(read.status, 0);
    struct Side {
        const char* name;
        const char* port;
        std::vector<std::string> tool;
        Image device;
        Image after;
        Settings settings;
        const run::Result& sim;
        const char* wire;
    };
    const Side SIDES[] = {
        {"a",
         "ftdi:A",
         {example("full.hex")},
         patterned(),
         full_example(),
         {},
         programmed,
         "program.wire"},
        {"b", "ftdi:B", {"-r"}, erased(), erased(), {{"LPT_FAKE_ID", "0b0e"}}, read, "wire.trace"},
    };
    std::vector<std::unique_ptr<WaitingRun>> runs;
    for (const Side& side : SIDES) {
        folder.put((std::string(side.name) + ".bin").c_str(), side.device);
        runs.push_back(std::make_unique<WaitingRun>(
            LPTPROG,
            fake_settings(FT2232H, Settings{{"LPTPROG_PORT", side.port}} + side.settings,
                          side.name),
            side.tool));
        EXPECT_EQ(runs.back()->until_prompt(), texts::PROMPT) << side.name;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Side& side = SIDES[i];
        SCOPED_TRACE(side.name);
        const std::string name = side.name;
        run::Result r = runs[i]->finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, side.sim.out);
        EXPECT_EQ(wire_difference(dir + "/" + name + ".trace", path(side.wire)), "");
        EXPECT_EQ(image_difference(image_at(dir + "/" + name + ".bin"), side.after), "");
        expect_clean_transfers(dir + "/" + name + ".stats");
    }
}

// ---- the chip that cannot be had ----------------------------------------------------------

// A value of no form is the one line with the forms; a value of the form whose bits, interface
// or serial number are wrong says what is wrong with it, as the GPIO values do.
TEST_F(FtdiBuild, AValueThatIsNoFtdiPortIsOneLineAndOpensNothing) {
    const std::string forms =
        "/dev/parportN or another ppdev node, 0xBASE (direct I/O at 0x0001 to 0xFFFD), "
        "/dev/gpiochipN:E,C,R,D,S (the line offsets of enable, clock, reset, data and the return "
        "line), or ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its "
        "bits 0 to 7)";
    const std::string secure_forms =
        "/dev/parportN, 0xBASE of a port that the kernel lists, /dev/gpiochipN:E,C,R,D,S, or "
        "ftdi:[0403:PID[:SERIAL]/][A|B][:E,C,R,D,S] with PID 6001, 6010 or 6014";
    struct Case {
        const char* value;
        bool setuid_run = false;
        // What is wrong with it; "": it takes no form.
        std::string wrong = "";
    };
    const Case CASES[] = {
        {"ftdi:C", false, "no interface C; it takes A or B"},
        {"ftdi:a", false, "no interface a; it takes A or B"},
        {"ftdi:AB", false, "no interface AB; it takes A or B"},
        {"ftdi:A:"},
        {"ftdi:A:0,1,2,4", false,
         "4 bit numbers; it takes five: enable, clock, reset, data and the return line"},
        {"ftdi:A:0,1,2,4,3,5", false,
         "6 bit numbers; it takes five: enable, clock, reset, data and the return line"},
        {"ftdi:A:0,1,2,4,4", false, "bit 4 given twice; the five bits must differ"},
        {"ftdi:A:4,1,2,4,3", false, "bit 4 given twice; the five bits must differ"},
        {"ftdi:A:0,1,2,4,8", false, "bit 8 beyond 7; an interface has bits 0 to 7"},
        {"ftdi:A:10,1,2,4,3", false, "bit 10 beyond 7; an interface has bits 0 to 7"},
        {"ftdi:B:0,1,2,4,9", false, "bit 9 beyond 7; an interface has bits 0 to 7"},
        {"ftdi:A:00,1,2,4,3"},
        {"ftdi:A:0,1,2,4,99999"},
        {"ftdi:A;0,1,2,4,3"},
        {"ftdi::0,1,2,4,-3"},
        {"ftdi:/A"},
        {"ftdi:0403"},
        {"ftdi:0403/"},
        {"ftdi:403:6010/"},
        {"ftdi:0403:60100/"},
        {"ftdi:0403:60100"},
        {"ftdi:0403:601g/"},
        {"ftdi:0403:6010:/"},
        {"ftdi:0403:6010:"},
        {"ftdi:0403:6010:FT-1/"},
        {"ftdi:0403:6010:123456789012345678901234567890123/", false,
         "a serial number of 33 characters; it takes at most 32"},
        {"ftdi:0403:6010:123456789012345678901234567890123", false,
         "a serial number of 33 characters; it takes at most 32"},
        {"ftdi:0403:6010:FT1/C", false, "no interface C; it takes A or B"},
        {"ftdi:0403:6010:FT1/A/B"},
        {"ftdi:1234:5678/", true},
        {"ftdi:1234:5678", true},
        {"ftdi:0403:6015/", true},
        {"ftdi:0403:6010:FT1:X/", true},
        // What is wrong is said in a setuid run too.
        {"ftdi:A:0,1,2,4,4", true, "bit 4 given twice; the five bits must differ"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value);
        Settings settings = {{"LPTPROG_PORT", c.value}};
        if (c.setuid_run) settings.push_back({"LPT_FAKE_SECURE", "1"});
        run::Result hw = hardware(patterned(), {"-r"}, FT232H + ";232h:BOARD@1234:5678", settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");
        const std::string said =
            !c.wrong.empty() ? c.wrong
            : c.setuid_run   ? "not taken in a setuid or setgid run; it takes " + secure_forms
                             : "not a port; it takes " + forms;
        EXPECT_EQ(hw.err, "lptprog: LPTPROG_PORT=" + std::string(c.value) + ": " + said + "\n");
        EXPECT_EQ(lines_of(path("hw.log")), Lines{});
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), patterned()), "");
    }
}

TEST_F(FtdiBuild, AChipThatCannotBeHadIsOneLine) {
    const std::string CHECK_1234_5678 =
        "check that it is plugged in (lsusb shows it as 1234:5678), that the udev rule gives "
        "your group the right to it, and that ftdi_sio does not hold it\n";
    // Another run holds interface A of the FT232H.
    const int held = open(path("ftdi-232h-FT1-A.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    struct Case {
        const char* name;
        std::string chips;
        Settings settings;
        std::string out;
        Lines log;
    };
    const Case CASES[] = {
        {"no chip",
         "",
         {},
         "lptprog: ftdi: no FT232H, FT2232H or FT232R found; check that it is plugged in (lsusb "
         "shows it as 0403:6014, 0403:6010 or 0403:6001; a board with IDs of its own is named "
         "ftdi:VID:PID), that the udev rule gives your group the right to it, and that ftdi_sio "
         "does not hold it\n",
         found_by_default()},
        {"no chip with an interface B",
         FT232H,
         {{"LPTPROG_PORT", "ftdi:B"}},
         "lptprog: ftdi: no FT2232H found (only it has an interface B); check that it is "
         "plugged in (lsusb shows it as 0403:6010), that the udev rule gives your group the "
         "right to it, and that ftdi_sio does not hold it\n",
         found_by_default(true)},
        {"no chip of that serial number",
         FT2232H,
         {{"LPTPROG_PORT", "ftdi:0403:6010:FT999/"}},
         "lptprog: ftdi: no chip with serial number FT999\n",
         {"ftdi_usb_find_all 0403:6010"}},
        {"no device of those IDs",
         FT232H,
         {{"LPTPROG_PORT", "ftdi:1234:5678/"}},
         "lptprog: ftdi: no USB device 1234:5678; " + CHECK_1234_5678,
         {"ftdi_usb_find_all 1234:5678"}},
        // With nothing after the IDs, no slash is needed.
        {"no device of those IDs, named without a slash",
         FT232H,
         {{"LPTPROG_PORT", "ftdi:1234:5678"}},
         "lptprog: ftdi: no USB device 1234:5678; " + CHECK_1234_5678,
         {"ftdi_usb_find_all 1234:5678"}},
        {"no chip of that serial number, named without a slash",
         FT2232H,
         {{"LPTPROG_PORT", "ftdi:0403:6010:FT999"}},
         "lptprog: ftdi: no chip with serial number FT999\n",
         {"ftdi_usb_find_all 0403:6010"}},
        {"two chips",
         FT2232H + ";" + FT232R,
         {},
         "lptprog: ftdi: more than one chip matches; name one by its serial number, "
         "ftdi:VID:PID:SERIAL/: 0403:6010:FT4XYZ12, 0403:6001:A9R3\n",
         found_by_default()},
        {"the chip in use",
         FT232H,
         {},
         "lptprog: ftdi:0403:6014:FT1/A: in use by another program, or by the kernel's serial "
         "driver (ftdi_sio) where it cannot be detached\n",
         found_by_default() + Lines{"ftdi_usb_open_dev 232h FT1 A: -5"}},
        {"no right to the chip",
         FT232R,
         {{"LPT_FAKE_FTDI_OPEN", "-4"}},
         "lptprog: ftdi:0403:6001:A9R3/A: cannot be opened: libusb_open() failed (the udev rule "
         "gives the right to it)\n",
         found_by_default() + Lines{"ftdi_usb_open_dev 232r A9R3 A: -4"}},
        {"a floor the chip cannot keep",
         FT232R,
         {{"LPTPROG_ACCESS_NS", "200"}},
         "lptprog: FT232R A9R3: LPTPROG_ACCESS_NS=200: shorter than the chip's fastest access; "
         "it takes 334 or more (0: the fastest)\n",
         found_by_default() + Lines{"ftdi_usb_open_dev 232r A9R3 A", "ftdi_usb_close"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        run::Result hw = hardware(patterned(), {"-r"}, c.chips, c.settings);
        EXPECT_EQ(hw.status, 1);
        EXPECT_EQ(hw.out, "");  // no prompt
        EXPECT_EQ(hw.err, c.out);
        EXPECT_EQ(lines_of(path("hw.log")), c.log);
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), patterned()), "");
    }
    close(held);
}

// The floor becomes the chip's clock: the rate libftdi is given is the fastest whose accesses
// last the floor at least (a quarter of it on an FT232R, whose bit-bang clock is four times
// libftdi's rate); the baud generator has no divisor between 1 and 1.5, so a floor just above
// the fastest access takes 500 ns.
TEST_F(FtdiBuild, TheFloorSetsTheChipsClock) {
    struct Case {
        const char* floor;
        std::string chips;
        unsigned rate;
    };
    const Case CASES[] = {
        {"334", FT232H, 2000000}, {"1000", FT232H, 1000000}, {"1001", FT232H, 960000},
        {"5000", FT232H, 200000}, {"1000000", FT232H, 1000}, {"334", FT232R, 500000},
        {"1000", FT232R, 250000}, {"1001", FT232R, 240000},  {"1000000", FT232R, 250},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.floor) + " on " + c.chips);
        run::Result hw = hardware(erased(), {"-v", example("partial.hex")}, c.chips,
                                  {{"LPTPROG_ACCESS_NS", c.floor}});
        EXPECT_EQ(hw.status, 1);  // the erased device does not hold the file
        const Lines log = lines_of(path("hw.log"));
        ASSERT_GE(log.size(), 9u);
        EXPECT_EQ(log[8], "ftdi_set_baudrate " + std::to_string(c.rate));
    }
}

// ---- a chip lost mid-run ------------------------------------------------------------------

TEST_F(FtdiBuild, AChipUnpluggedMidRunEndsItWithOneLine) {
    const std::string sim_out = simulator(patterned(), {example("full.hex")}).out;
    const std::string line =
        "lptprog: FT232H FT1: a USB transfer failed: libusb_submit_transfer: No such device (it "
        "may have been disconnected)\n";
    for (const char* at : {"1", "2", "3", "100", "4000", "12000", "13165"}) {
        SCOPED_TRACE(std::string("unplugged at transfer ") + at);
        run::Result hw =
            hardware(patterned(), {example("full.hex")}, FT232H, {{"LPT_FAKE_FTDI_UNPLUG_AT", at}});
        EXPECT_EQ(hw.status, 1);
        // The line on standard error; what the run printed before is what the simulator
        // printed up to there.
        EXPECT_EQ(hw.err, line);
        const std::string& before = hw.out;
        EXPECT_EQ(sim_out.compare(0, before.size(), before), 0);
        EXPECT_EQ(lines_of(path("hw.log")).back(), "ftdi_usb_close");
    }
}

}  // namespace
