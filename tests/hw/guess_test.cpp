// The first port taken by direct I/O at the usual 0x378 where the kernel lists no parallel
// port: a device that does not answer there is said to be behind a guess, since the machine
// may have no port at all. In process, on the faked system calls linked into the test (started
// with no ppdev node, LPT_FAKE_OPEN_ERRNO=2, and an ioperm that says yes, LPT_FAKE_IOPERM_ERRNO=0,
// without granting anything): the port is acquired and no access is ever made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/folder.h"
#include "tests/support/run.h"

namespace {

TEST(HardwareGuess, ASilentDeviceBehindAGuessedBaseIsSaidToBeSo) {
    ASSERT_NE(std::getenv("LPT_FAKE_IOPERM_ERRNO"), nullptr) << "run through CTest";
    const folder::Folder folder("lptprog-guess");
    struct Case {
        const char* name;
        bool listed;  // the kernel lists parport0 at 0x378
        std::string cause;
    };
    const Case CASES[] = {
        {"the kernel lists no port", false,
         "the kernel lists no parallel port at 0x378, which was only a guess: this machine may "
         "have no port there (ls /proc/sys/dev/parport)"},
        {"the kernel lists the port", true,
         "usually no device in the socket, or the adapter unpowered or on another port"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string proc = folder.at(c.listed ? "listed" : "empty");
        std::filesystem::create_directories(proc);
        if (c.listed) {
            std::filesystem::create_directories(proc + "/parport0");
            std::ofstream(proc + "/parport0/base-addr") << 0x378 << "\t0\n";
        }
        run::Child child([&] {
            setenv("LPT_FAKE_PROC", proc.c_str(), 1);
            setenv("LPT_FAKE_DIR", proc.c_str(), 1);
            port_acquire();
            const std::string said = std::string(port_in_use()) + "\n" + silent_device_cause();
            return write(STDOUT_FILENO, said.data(), said.size()) ==
                           static_cast<ssize_t>(said.size())
                       ? 0
                       : 1;
        });
        const run::Result r = child.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "the I/O base 0x378 (direct I/O)\n" + c.cause);
    }
}

}  // namespace
