// Where lptprog-image writes (-o): every kind of target, each with what it receives and what it
// is afterwards, and a file size limit. Every target lives in the test's own folder: a device
// node is made there with mknod, never taken from /dev.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/companion/image_support.h"

namespace {

using namespace image_test;

// Drops to user nobody in the child; ends it with 126 when that cannot be done.
void as_nobody() {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0)
        _exit(126);
}

// Everything a descriptor gives until its writer closes it.
std::string read_all(int fd) {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

struct stat stat_of(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

class OutputTarget : public ImageTool {
  protected:
    void SetUp() override {
        ImageTool::SetUp();
        std::vector<std::uint8_t> block(64);
        for (unsigned i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(i * 3);
        input = put("firmware.bin", std::string(block.begin(), block.end()));
        written = record(64, 0, 0, block) + END_RECORD;
    }
    run::Result hex_to(const std::string& target, std::function<void()> in_child = {}) {
        run::Options options;
        options.before_exec = std::move(in_child);
        return image_tool({"hex", input, "-o", target}, options);
    }
    void expect_written(const run::Result& r, const std::string& out = "") {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
    void expect_refused(const run::Result& r, const std::string& err) {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog-image: " + err + "\n");
    }

    std::string input, written;
};

// The null device takes every byte; the full one refuses them, which only a write in place
// can show, since a temporary file beside it would take them.
TEST_F(OutputTarget, ACharacterDeviceIsWrittenInPlaceAndStaysOne) {
    struct Case {
        const char* name;
        unsigned minor;  // of the memory devices, major 1
        int status;
        std::string err;  // behind "lptprog-image: NODE: "
    };
    const Case CASES[] = {
        {"a null device", 3, 0, ""},
        {"a full device", 7, 2, "cannot write: No space left on device"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string node = path("device");
        std::filesystem::remove(node);
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)), 0)
            << std::strerror(errno);
        run::Result r = hex_to(node);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err.empty() ? "" : "lptprog-image: " + node + ": " + c.err + "\n");
        EXPECT_TRUE(S_ISCHR(stat_of(node).st_mode));
        EXPECT_EQ(stat_of(node).st_rdev, makedev(1, c.minor));
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "device"}));
    }
}

TEST_F(OutputTarget, AFifoIsWrittenToItsReader) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Held open for writing too, so that the reader's open never waits for the tool and its
    // read ends once the tool is gone, whatever the tool did.
    const int hold = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(hold, 0);
    std::string got;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        got = read_all(fd);
        close(fd);
    });
    run::Result r = hex_to(fifo);
    close(hold);
    reader.join();
    expect_written(r);
    EXPECT_EQ(got, written);
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
    EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "fifo"}));
}

TEST_F(OutputTarget, ASocketIsWrittenToItsListener) {
    const std::string name = path("socket");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, name.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string got;
    std::thread acceptor([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        got = read_all(fd);
        close(fd);
    });
    run::Result r = hex_to(name);
    shutdown(listener, SHUT_RDWR);  // lets the acceptor go should no one have connected
    acceptor.join();
    close(listener);
    expect_written(r);
    EXPECT_EQ(got, written);
    EXPECT_TRUE(S_ISSOCK(stat_of(name).st_mode));
    EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "socket"}));
}

TEST_F(OutputTarget, ADescriptorIsWrittenThroughItselfAndNeverRenamedOver) {
    struct Case {
        const char* target;
        int fd;  // the descriptor that a file opened for appending is put on
    };
    const Case CASES[] = {
        {"-", -1},        {"/dev/stdout", -1},    {"/dev/fd/1", -1}, {"/dev/stdout", 1},
        {"/dev/fd/3", 3}, {"/proc/self/fd/3", 3}, {"-", 1},          {"/proc/self/fd/1", -1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.target) + (c.fd >= 0 ? ", a file for appending" : ", a pipe"));
        const std::string appended = put("appended", "old\n");
        const ino_t inode = stat_of(appended).st_ino;
        run::Result r = hex_to(c.target, [&] {
            if (c.fd < 0) return;
            const int fd = open(appended.c_str(), O_WRONLY | O_APPEND);
            dup2(fd, c.fd);
        });
        if (c.fd < 0) {
            expect_written(r, written);
            EXPECT_EQ(contents(appended), "old\n");
        } else {
            expect_written(r);
            EXPECT_EQ(contents(appended), "old\n" + written);
        }
        EXPECT_EQ(stat_of(appended).st_ino, inode);
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "appended"}));
    }
}

TEST_F(OutputTarget, AClosedDescriptorIsAWriteError) {
    expect_refused(hex_to("/dev/fd/9"), "/dev/fd/9: cannot write: Bad file descriptor");
}

TEST_F(OutputTarget, ALinkIsFollowedToTheFileItNames) {
    std::filesystem::create_directory(path("elsewhere"));
    put("elsewhere/target.hex", "old");
    chmod(path("elsewhere/target.hex").c_str(), 0640);
    std::filesystem::create_symlink("elsewhere/target.hex", path("out.hex"));
    expect_written(hex_to(path("out.hex")));
    EXPECT_EQ(std::filesystem::read_symlink(path("out.hex")), "elsewhere/target.hex");
    EXPECT_EQ(contents(path("elsewhere/target.hex")), written);
    EXPECT_EQ(stat_of(path("elsewhere/target.hex")).st_mode, S_IFREG | 0640);
    EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "elsewhere", "out.hex"}));
    EXPECT_EQ(files(path("elsewhere")), (std::set<std::string>{"target.hex"}));
}

TEST_F(OutputTarget, ADanglingLinkIsRefused) {
    std::filesystem::create_symlink("nowhere.hex", path("out.hex"));
    expect_refused(hex_to(path("out.hex")),
                   path("out.hex") + ": not writing through a dangling link");
    EXPECT_EQ(std::filesystem::read_symlink(path("out.hex")), "nowhere.hex");
    EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "out.hex"}));
}

TEST_F(OutputTarget, ADirectoryIsRefusedBeforeAnythingIsMade) {
    std::filesystem::create_directory(path("folder"));
    for (const std::string& target : {path("folder"), path("folder/"), path("folder/.")}) {
        SCOPED_TRACE(target);
        expect_refused(hex_to(target), target + ": is a directory");
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "folder"}));
        EXPECT_EQ(files(path("folder")), std::set<std::string>{});
    }
}

TEST_F(OutputTarget, ARegularFileIsReplacedWithItsModeAndOwner) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to own a file";
    struct Case {
        const char* name;
        bool exists;
        mode_t mode;   // of the old file
        mode_t umask;  // of the run
        bool nobodys;  // the old file belongs to nobody
        mode_t expected;
    };
    const Case CASES[] = {
        {"a file of mode 0600", true, 0600, 022, false, 0600},
        {"a file of mode 0664 under umask 077", true, 0664, 077, false, 0664},
        {"another user's file", true, 0640, 022, true, 0640},
        {"a new file under umask 022", false, 0, 022, false, 0644},
        {"a new file under umask 027", false, 0, 027, false, 0640},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string out = path("out.hex");
        std::filesystem::remove(out);
        if (c.exists) {
            put("out.hex", "old");
            chmod(out.c_str(), c.mode);
            if (c.nobodys) {
                ASSERT_EQ(chown(out.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
        }
        expect_written(hex_to(out, [&] { umask(c.umask); }));
        EXPECT_EQ(contents(out), written);
        EXPECT_EQ(stat_of(out).st_mode, S_IFREG | c.expected);
        EXPECT_EQ(stat_of(out).st_uid, c.nobodys ? nobody->pw_uid : getuid());
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", "out.hex"}));
    }
}

TEST_F(OutputTarget, AReadOnlyFolderIsRefusedAndTheFileKept) {
    if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody to drop to";
    std::filesystem::create_directory(path("read-only"));
    const std::string out = put("read-only/out.hex", "old");
    chmod(out.c_str(), 0666);
    chmod(path("read-only").c_str(), 0555);
    chmod(input.c_str(), 0644);
    run::Result r = hex_to(out, as_nobody);
    ASSERT_NE(r.status, 126) << "could not become nobody";
    expect_refused(r, out + ": cannot create a temporary file beside it: Permission denied");
    EXPECT_EQ(contents(out), "old");
    EXPECT_EQ(files(path("read-only")), std::set<std::string>{"out.hex"});
}

TEST_F(OutputTarget, AFileSizeLimitIsAWriteErrorAndLeavesNothing) {
    const std::string hex = put("firmware.hex", hex_of(random_firmware()));
    auto limited = [] {
        const rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdout_path;
        std::string err;
    };
    const Case CASES[] = {
        {"bin into a file",
         {"bin", hex, "-o", path("out")},
         "",
         path("out") + ": cannot write: File too large"},
        {"hex into a file",
         {"hex", hex, "-o", path("out")},
         "",
         path("out") + ": cannot write: File too large"},
        {"bin on standard output, a file",
         {"bin", hex},
         path("stdout"),
         "standard output: cannot write: File too large"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("out", "old");
        put("stdout", "");
        run::Options options;
        options.before_exec = limited;
        options.stdout_path = c.stdout_path;
        run::Result r = image_tool(c.args, options);
        expect_refused(r, c.err);
        EXPECT_EQ(contents(path("out")), "old");
        EXPECT_EQ(files(),
                  (std::set<std::string>{"firmware.bin", "firmware.hex", "out", "stdout"}));
    }
}

}  // namespace
