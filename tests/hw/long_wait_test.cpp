// A ready wait that goes on for more than 2 s says so once, on the real build/lptprog and a
// faked FTDI chip (fake_ftdi.cpp) whose return line nothing drives: the adapter's is wired to
// another bit, and the one the tool reads stays high through the pull-up, as with no device.
// The time is that of a clock that moves on by a step at each read (stepped_clock.cpp), so that
// the 100,000 polls take what they take here and the wait still lasts the seconds of a real
// chip, where each poll is a USB round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

using namespace hw_support;

const std::string NO_ANSWER =
    "lptprog: start-up: the device did not answer within 100000 polls on FT232H (FTDI); usually "
    "no device in the socket, or the adapter unpowered or on other bits of the chip\n";

TEST(LongWait, AWaitOfMoreThanTwoSecondsOnAnFtdiChipSaysSoOnceWithTheRunsId) {
    folder::Folder folder{"lptprog-long-wait"};
    struct Case {
        const char* name;
        const char* step_ms;  // what each read of the clock moves it on by
        bool device;          // the return line wired where the tool reads it
        int status;
        std::string polls;  // the polls of the long wait's line; "" for none
    };
    const Case CASES[] = {
        // Read at the wait's start and after each round of 1000 polls: more than 2 s after the
        // third round.
        {"a second a round, no device", "1000", false, 1, "3000"},
        {"a millisecond a round, no device", "1", false, 1, ""},
        // Every wait of a whole read ends inside its first round.
        {"a second a round, a device that answers", "1000", true, 0, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        folder.put("hw.bin", images::erased());
        run::Options options;
        options.environment = {{"LD_PRELOAD", std::string(FAKE_FTDI) + ":" + STEPPED_CLOCK},
                               {"LPT_FAKE_CLOCK_STEP_MS", c.step_ms},
                               {"LPT_FAKE_FTDI_CHIPS", "232h"},
                               {"LPT_FAKE_IMAGE", folder.path() + "/hw.bin"},
                               {"LPTPROG_PORT", "ftdi:"}};
        if (!c.device) options.environment.push_back({"LPT_FAKE_FTDI_WIRING", "0,1,2,4,5"});
        run::Child child(LPTPROG, {"lptprog", "-r"}, options);
        const run::Result r = child.finish();
        EXPECT_EQ(r.status, c.status);
        std::string err;
        if (!c.polls.empty()) {
            err = "lptprog: start-up: no answer from the device for more than 2 s (" + c.polls +
                  " of 100000 polls so far); the run ends by itself after the last poll, or at "
                  "once with kill " +
                  std::to_string(child.pid()) + "\n";
        }
        if (!c.device) err += NO_ANSWER;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, c.device ? texts::PROMPT + "ID=003cH\n" + images::dump(images::erased())
                                  : texts::PROMPT + texts::NO_DEVICE);
    }
}

// lptprog-pins names the step that waits as the tool does, in its own name. It times the
// chip's transfers for its report, a read of the clock each, so here the first round of polls
// already lasts far longer than 2 s.
TEST(LongWait, TheWiringChecksLongWaitNamesItsStep) {
    folder::Folder folder{"lptprog-long-wait"};
    run::Options options;
    options.environment = {{"LD_PRELOAD", std::string(FAKE_FTDI) + ":" + STEPPED_CLOCK},
                           {"LPT_FAKE_CLOCK_STEP_MS", "1000"},
                           {"LPT_FAKE_FTDI_CHIPS", "232h"},
                           {"LPT_FAKE_FTDI_WIRING", "0,1,2,4,5"},
                           {"LPTPROG_PORT", "ftdi:"}};
    run::Child child(LPTPROG_PINS, {"lptprog-pins", "--hold", "0"}, options);
    const run::Result r = child.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lptprog-pins: start-up: no answer from the device for more than 2 s (1000 of "
              "100000 polls so far); the run ends by itself after the last poll, or at once with "
              "kill " +
                  std::to_string(child.pid()) + "\n");
}

}  // namespace
