// The simulator's fault settings on the faked ports and chips (LPT_FAKE_SIM_OPTIONS): no device,
// a device silent from a given busy period on, busy periods longer than the tool's wait, bytes
// that read wrong over the wire. Each runs over ppdev, GPIO lines and an FTDI chip and ends as
// lptprog-sim ends it: the same status, output, accesses (on the chip, the same bytes on its
// bits), image, and the lines left at rest. The English line of a silent device differs in one
// place only: where the simulator names its fault setting, the hardware build names the port
// and its driver and the likely causes on real hardware, since it cannot know which fault it
// met. Everything before that place is the simulator's.
#include <gtest/gtest.h>

#include <filesystem>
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

struct Driver {
    const char* name;
    Settings settings;  // the fake and the port
    bool on_chip;       // an FTDI chip: its trace is the bytes on its bits
    std::string port;   // as the English line names it
    const char* cause;  // the hardware build's causes of a silent device
};

const char* const ON_A_PORT =
    "usually no device in the socket, or the adapter unpowered or on another port";

std::vector<Driver> drivers(const std::string& dir) {
    const Settings ports = {{"LD_PRELOAD", FAKE_PARPORT},
                            {"LPT_FAKE_DIR", dir},
                            {"LPT_FAKE_PROC", dir + "/proc"},
                            {"LPT_FAKE_IOPORTS", dir + "/ioports"},
                            {"LPTPROG_ACCESS_NS", "0"}};
    std::vector<Driver> all = {
        {"ppdev", ports, false, "/dev/parport0 (ppdev)", ON_A_PORT},
        {"GPIO", ports + Settings{{"LPTPROG_PORT", "/dev/gpiochip0:17,27,22,23,24"}}, false,
         "/dev/gpiochip0 (GPIO)",
         "usually no device in the socket, or the adapter unpowered or on other lines"},
    };
#ifdef FAKE_FTDI
    all.push_back({"FTDI",
                   {{"LD_PRELOAD", FAKE_FTDI},
                    {"LPT_FAKE_DIR", dir},
                    {"LPT_FAKE_FTDI_CHIPS", "232h:FT1"},
                    {"LPT_FAKE_FTDI_STATS", dir + "/hw.stats"},
                    {"LPTPROG_PORT", "ftdi:"}},
                   true,
                   "FT232H FT1 (FTDI)",
                   "usually no device in the socket, or the adapter unpowered or on other bits of "
                   "the chip"});
#endif
    return all;
}

// The simulator's line of a silent device as the hardware build gives it on the driver's port.
std::string on_hardware(const std::string& sim_line, const Driver& driver) {
    const std::string simulated = " on the simulated adapter; ";
    const std::size_t at = sim_line.find(simulated);
    if (at == std::string::npos) return sim_line;
    return sim_line.substr(0, at) + " on " + driver.port + "; " + driver.cause + "\n";
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::string busy(unsigned pulses) {
    return "--busy " + std::to_string(pulses) + ": each command keeps the device busy that long";
}

class FaultSettings : public ::testing::Test {
  protected:
    void SetUp() override { folder.make("proc"); }

    std::string path(const char* name) const { return folder.at(name); }

    run::Result simulator(const Image& device, const std::vector<std::string>& sim_options,
                          const std::vector<std::string>& tool) const {
        folder.put("sim.bin", device);
        std::vector<std::string> args = {"lptprog", "--image", path("sim.bin"), "--trace",
                                         path("sim.trace")};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        return run::run(LPTPROG_SIM, args, {});
    }

    run::Result hardware(const Driver& driver, const Image& device,
                         const std::vector<std::string>& sim_options,
                         const std::vector<std::string>& tool) const {
        folder.put("hw.bin", device);
        for (const char* file : {"hw.trace", "hw.stats"}) std::filesystem::remove(path(file));
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        run::Options options;
        options.environment =
            driver.settings + Settings{{"LPT_FAKE_IMAGE", path("hw.bin")},
                                       {"LPT_FAKE_IMAGE_OUT", path("hw.bin")},
                                       {"LPT_FAKE_TRACE", path("hw.trace")},
                                       {"LPT_FAKE_SIM_OPTIONS", joined(sim_options)}};
        return run::run_on_fake(LPTPROG, args, options);
    }

    // Every case of the table on one driver, each held against lptprog-sim's run of it.
    void run_table(const char* driver_name) const {
        const Driver* driver = nullptr;
        const std::vector<Driver> all = drivers(folder.path());
        for (const Driver& d : all) {
            if (std::string(d.name) == driver_name) driver = &d;
        }
        ASSERT_NE(driver, nullptr);
        const std::string hex = example("full.hex");
        const std::vector<std::string> program = {hex}, verify = {"-v", hex}, read = {"-r"};
        // The device's byte 0x123 is block 4's byte 35, which full.hex gives as 4 + 35.
        const std::string stuck_mismatch = texts::differs(hex, 4, 35, 4 + 35, 0x00);
        struct Case {
            const char* name;
            std::vector<std::string> sim_options;
            std::vector<std::string> tool;
            Image device;
            std::string err;  // the simulator's line; "": none, and status 0
        };
        using texts::hang;
        using texts::silent;
        const Case CASES[] = {
            {"no device: read", {"--absent"}, read, patterned(), silent("start-up", texts::ABSENT)},
            {"no device: program",
             {"--absent"},
             program,
             patterned(),
             silent("start-up", texts::ABSENT)},
            {"silent from the start-up",
             {"--hang-at", "1"},
             program,
             patterned(),
             silent("start-up", hang(1))},
            {"silent from the set-up",
             {"--hang-at", "3"},
             verify,
             full_example(),
             silent("set-up", hang(3))},
            // The identifier comes from a silent device (every bit high); block 0 then waits.
            {"silent from the set-up of a read",
             {"--hang-at", "3"},
             read,
             patterned(),
             silent("set-up", hang(3))},
            {"silent from the erase",
             {"--hang-at", "5"},
             program,
             patterned(),
             silent("erase", hang(5))},
            {"silent from the erase's handshake",
             {"--hang-at", "6"},
             program,
             patterned(),
             silent("erase", hang(6))},
            // Two busy periods a block: its program step and its handshake.
            {"silent while block 3 programs",
             {"--hang-at", "13"},
             program,
             patterned(),
             silent("block 3", hang(13))},
            {"silent in block 3's handshake",
             {"--hang-at", "14"},
             program,
             patterned(),
             silent("block 3", hang(14))},
            {"silent in the read-back of block 2",
             {"--hang-at", "7"},
             verify,
             full_example(),
             silent("read-back of block 2", hang(7))},
            {"silent while block 9 is read",
             {"--hang-at", "14"},
             read,
             patterned(),
             silent("block 9", hang(14))},
            {"silent at the last block",
             {"--hang-at", "260"},
             read,
             patterned(),
             silent("block 255", hang(260))},
            // Each poll clocks the device once: one pulse more than the polls of a wait.
            {"busy longer than the wait",
             {"--busy", "100001"},
             read,
             patterned(),
             silent("start-up", busy(100001))},
            {"the shortest busy period", {"--busy", "1"}, read, patterned(), ""},
            {"a byte stuck on the wire: verify",
             {"--stuck", "0123=00"},
             verify,
             full_example(),
             stuck_mismatch},
            {"bytes stuck on the wire: read",
             {"--stuck", "0000=5A", "--stuck", "3FFF=C1"},
             read,
             patterned(),
             ""},
            // Programming never reads back: the stored bytes are the file's.
            {"a byte stuck on the wire: program", {"--stuck", "0123=00"}, program, patterned(), ""},
        };
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(driver->name) + ": " + c.name);
            const run::Result sim = simulator(c.device, c.sim_options, c.tool);
            // The case is the one it says it is.
            ASSERT_EQ(sim.err, c.err);
            ASSERT_EQ(sim.status, c.err.empty() ? 0 : 1);
            if (driver->on_chip) as_wire_trace(path("sim.trace"), path("wire.trace"));

            const run::Result hw = hardware(*driver, c.device, c.sim_options, c.tool);
            EXPECT_EQ(hw.status, sim.status);
            EXPECT_EQ(hw.out, sim.out);
            EXPECT_EQ(hw.err, on_hardware(sim.err, *driver));
            EXPECT_EQ(lines_difference(path("hw.trace"),
                                       path(driver->on_chip ? "wire.trace" : "sim.trace")),
                      "");
            // The lines at rest when the run has ended, whatever ended it.
            EXPECT_EQ(last_write(path("hw.trace")), "W 00");
            EXPECT_EQ(image_difference(image_at(path("hw.bin")), image_at(path("sim.bin"))), "");
            if (driver->on_chip) {
                const Lines stats = lines_of(path("hw.stats"));
                EXPECT_NE(std::find(stats.begin(), stats.end(), "stalls 0"), stats.end());
                EXPECT_NE(std::find(stats.begin(), stats.end(), "violations 0"), stats.end());
            }
        }
    }

    folder::Folder folder{"lptprog-faults"};
};

TEST_F(FaultSettings, EndRunsOnPpdevAsOnTheSimulator) {
    run_table("ppdev");
}

TEST_F(FaultSettings, EndRunsOnGpioLinesAsOnTheSimulator) {
    run_table("GPIO");
}

#ifdef FAKE_FTDI
TEST_F(FaultSettings, EndRunsOnAnFtdiChipAsOnTheSimulator) {
    run_table("FTDI");
}
#endif

// A setting the fake cannot honour ends the run before the tool starts, so that no case passes
// without the fault it asks for.
TEST_F(FaultSettings, ASettingTheFakeCannotTakeStopsTheRun) {
    const Driver ppdev = drivers(folder.path())[0];
    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    const Case CASES[] = {
        {{"--hang-at", "0"},
         "LPT_FAKE_SIM_OPTIONS: lptprog-sim: --hang-at 0: expected a busy period number, "
         "decimal from 1\n"},
        {{"--absnt"}, "LPT_FAKE_SIM_OPTIONS: lptprog-sim: --absnt: no such simulator option\n"},
        {{"--trace", "x"}, "LPT_FAKE_SIM_OPTIONS=--trace x: only the device's options are taken\n"},
        {{"--absent", "-r"},
         "LPT_FAKE_SIM_OPTIONS=--absent -r: only the device's options are taken\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(joined(c.options));
        const run::Result hw = hardware(ppdev, patterned(), c.options, {"-r"});
        EXPECT_EQ(hw.status, 125);
        EXPECT_EQ(hw.out, "");
        EXPECT_EQ(hw.err, c.err);
        EXPECT_EQ(image_difference(image_at(path("hw.bin")), patterned()), "");
    }
}

}  // namespace
