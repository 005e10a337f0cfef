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

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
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

// A descriptor's name is written through the descriptor, given itself or through a link of
// the caller's to it, or through a link to such a link: a link never makes it a dangling one.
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
        for (int links : {0, 1, 2}) {
            if (links > 0 && std::string(c.target) == "-") continue;
            SCOPED_TRACE(std::string(c.target) +
                         (c.fd >= 0 ? ", a file for appending" : ", a pipe") + ", " +
                         std::to_string(links) + " links");
            std::set<std::string> expected_files = {"firmware.bin", "appended"};
            std::filesystem::remove(path("link1"));
            std::filesystem::remove(path("link2"));
            std::string target = c.target;
            for (int i = 1; i <= links; ++i) {
                const std::string link = "link" + std::to_string(i);
                std::filesystem::create_symlink(target, path(link));
                target = path(link);
                expected_files.insert(link);
            }
            const std::string appended = put("appended", "old\n");
            const ino_t inode = stat_of(appended).st_ino;
            run::Result r = hex_to(target, [&] {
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
            if (links > 0) {
                EXPECT_TRUE(S_ISLNK(stat_of(target).st_mode));
            }
            EXPECT_EQ(files(), expected_files);
        }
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
        {"an executable file", true, 0755, 022, false, 0755},
        {"a read-only file", true, 0444, 022, false, 0444},
        {"a file that no one may read", true, 0000, 022, false, 0000},
        {"a sticky file", true, 01640, 022, false, 01640},
        {"another user's executable file", true, 0750, 027, true, 0750},
        {"another user's file", true, 0640, 022, true, 0640},
        // The set-ID bits never pass to new contents.
        {"a set-user-ID file", true, 04755, 022, false, 0755},
        {"another user's set-user-ID and set-group-ID file", true, 06777, 022, true, 0777},
        {"a set-group-ID file with the sticky bit", true, 03640, 022, false, 01640},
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

// The target's name may take the whole of the file system's limit: the temporary's is cut.
TEST_F(OutputTarget, ANameOfTheLongestLengthIsWritten) {
    const std::string name(NAME_MAX, 'n');
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "replaced" : "made");
        if (exists) put(name, "old");
        expect_written(hex_to(path(name)));
        EXPECT_EQ(contents(path(name)), written);
        EXPECT_EQ(files(), (std::set<std::string>{"firmware.bin", name}));
    }
}

// Links are followed where their owner may lead: the caller's own and root's anywhere, another
// user's only into that user's own files. A refused link leaves everything as it was.
TEST_F(OutputTarget, AnotherUsersLinkLeadsOnlyIntoThatUsersOwnFiles) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    std::filesystem::create_directory(path("shared"));
    chmod(path("shared").c_str(), 0777);
    chmod(input.c_str(), 0644);
    struct Case {
        const char* name;
        bool as_nobody;     // the caller
        bool link_nobodys;  // the link's owner
        bool to_nobodys;    // what it points to
        bool followed;
    };
    const Case CASES[] = {
        {"root's own link to root's file", false, false, false, true},
        {"nobody's link to nobody's file, for root", false, true, true, true},
        {"nobody's link to root's file, for root", false, true, false, false},
        {"nobody's own link to nobody's file", true, true, true, true},
        {"root's link to nobody's file, for nobody", true, false, true, true},
    };
    const std::string link = path("shared/out.hex");
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string target = put("shared/target.hex", "old");
        chmod(target.c_str(), 0666);
        ASSERT_EQ(chown(target.c_str(), c.to_nobodys ? nobody->pw_uid : 0,
                        c.to_nobodys ? nobody->pw_gid : 0),
                  0);
        std::filesystem::remove(link);
        std::filesystem::create_symlink("target.hex", link);
        if (c.link_nobodys) {
            ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        run::Result r = hex_to(link, c.as_nobody ? as_nobody : std::function<void()>());
        ASSERT_NE(r.status, 126) << "could not become nobody";
        if (c.followed) {
            expect_written(r);
            EXPECT_EQ(contents(target), written);
            EXPECT_EQ(stat_of(target).st_uid, c.to_nobodys ? nobody->pw_uid : 0u);
        } else {
            expect_refused(r, link +
                                  ": not writing through another user's link to a file that is "
                                  "not theirs");
            EXPECT_EQ(contents(target), "old");
            EXPECT_EQ(stat_of(target).st_uid, 0u);
        }
        EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
        EXPECT_EQ(files(path("shared")), (std::set<std::string>{"out.hex", "target.hex"}));
    }
}

// The same rule part-way along the path: another user's link to a folder, in a folder anyone
// can write, leads only into that user's own folders.
TEST_F(OutputTarget, AnotherUsersLinkToAFolderLeadsOnlyIntoThatUsersOwnFolders) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    std::filesystem::create_directory(path("shared"));
    chmod(path("shared").c_str(), 0777);
    chmod(input.c_str(), 0644);
    struct Case {
        const char* name;
        bool as_nobody;     // the caller
        bool link_nobodys;  // the link's owner
        bool to_nobodys;    // the folder it points to
        bool followed;
    };
    const Case CASES[] = {
        {"root's own link to root's folder", false, false, false, true},
        {"nobody's link to nobody's folder, for root", false, true, true, true},
        {"nobody's link to root's folder, for root", false, true, false, false},
        {"nobody's own link to nobody's folder", true, true, true, true},
        {"root's link to nobody's folder, for nobody", true, false, true, true},
    };
    const std::string link = path("shared/via"), out = link + "/out.hex";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("shared/folder"));
        std::filesystem::create_directory(path("shared/folder"));
        chmod(path("shared/folder").c_str(), 0777);
        const std::string target = put("shared/folder/out.hex", "old");
        chmod(target.c_str(), 0666);
        for (const std::string& owned : {path("shared/folder"), target}) {
            ASSERT_EQ(chown(owned.c_str(), c.to_nobodys ? nobody->pw_uid : 0,
                            c.to_nobodys ? nobody->pw_gid : 0),
                      0);
        }
        std::filesystem::remove(link);
        std::filesystem::create_symlink("folder", link);
        if (c.link_nobodys) {
            ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        run::Result r = hex_to(out, c.as_nobody ? as_nobody : std::function<void()>());
        ASSERT_NE(r.status, 126) << "could not become nobody";
        if (c.followed) {
            expect_written(r);
            EXPECT_EQ(contents(target), written);
        } else {
            expect_refused(r, out +
                                  ": not writing through another user's link to a file that is "
                                  "not theirs");
            EXPECT_EQ(contents(target), "old");
        }
        EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
        EXPECT_EQ(files(path("shared/folder")), std::set<std::string>{"out.hex"});
    }
}

// Another user swaps the name between a file of their own (set-ID, open to all) and a link to
// root's file, as fast as they can, in their own folder, while root writes there again and
// again. Root's file keeps its owner, mode and contents in every round; their file never gets
// set-ID bits from root's write. Bounded by a count, not by time.
TEST_F(OutputTarget, ANameSwappedByAnotherUserNeverHandsThemRootsFile) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    std::filesystem::create_directory(path("root-only"));
    chmod(path("root-only").c_str(), 0700);
    const std::string victim = put("root-only/victim.hex", "root's own\n");
    chmod(victim.c_str(), 0600);
    std::filesystem::create_directory(path("theirs"));
    ASSERT_EQ(chown(path("theirs").c_str(), uid, gid), 0);
    const std::string name = path("theirs/out.hex"), swap = path("theirs/swap");
    // Made under names the swapper does not touch and renamed into place, so that the set-up
    // itself never writes through the link.
    auto set_up_theirs = [&] {
        const std::string file = put("theirs/.file", "theirs\n"), link = path("theirs/.link");
        chown(file.c_str(), uid, gid);
        chmod(file.c_str(), 06777);
        rename(file.c_str(), name.c_str());
        unlink(link.c_str());
        symlink(victim.c_str(), link.c_str());
        lchown(link.c_str(), uid, gid);
        rename(link.c_str(), swap.c_str());
    };
    set_up_theirs();
    run::Child swapper([&] {
        as_nobody();
        for (long i = 0; i < 50'000'000; ++i)
            renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        return 0;
    });
    ASSERT_GT(swapper.pid(), 0);
    int written_rounds = 0, refused = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        run::Result r = image_tool({"hex", input, "-o", name});
        if (r.status == 0) {
            ++written_rounds;
        } else {
            ++refused;
            EXPECT_EQ(r.status, 2);
            // Their link, or their file that the swap took away before the rename.
            const std::string head = "lptprog-image: " + name + ": ";
            EXPECT_TRUE(r.err == head +
                                     "not writing through another user's link to a file "
                                     "that is not theirs\n" ||
                        r.err.rfind(head + "changed ", 0) == 0)
                << r.err;
        }
        const struct stat after = stat_of(victim);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_gid, 0u);
        EXPECT_EQ(after.st_mode, S_IFREG | 0600);
        EXPECT_EQ(contents(victim), "root's own\n");
        EXPECT_EQ(files(path("root-only")), std::set<std::string>{"victim.hex"});
        for (const std::string& entry : files(path("theirs"))) {
            EXPECT_TRUE(entry == "out.hex" || entry == "swap") << entry;
            // Looked at through one descriptor: the swapper is still at work.
            const int fd = open(path("theirs/" + entry).c_str(), O_RDONLY | O_NOFOLLOW);
            if (fd < 0) continue;  // the link
            struct stat st {};
            fstat(fd, &st);
            const std::string now = read_all(fd);
            close(fd);
            if (now != "theirs\n") {
                EXPECT_EQ(st.st_uid, uid) << now;
                EXPECT_EQ(st.st_mode, S_IFREG | 0777) << now;
            }
        }
        set_up_theirs();
    }
    swapper.signal(SIGKILL);
    swapper.finish();
    RecordProperty("written", written_rounds);
    RecordProperty("refused", refused);
}

// Another user swaps two names in a folder of theirs as fast as they can: root's link to a file
// there, and their own link to root's file elsewhere. Root writes through the first name again
// and again; whichever link a run finds there, it judges that link and follows that same one,
// so root's file is never replaced. Bounded by a count of runs and by a time.
TEST_F(OutputTarget, LinksSwappedByAnotherUserNeverLeadRootsWriteToRootsFile) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    std::filesystem::create_directory(path("root-only"));
    chmod(path("root-only").c_str(), 0700);
    const std::string victim = put("root-only/victim.hex", "root's own\n");
    chmod(victim.c_str(), 0600);
    std::filesystem::create_directory(path("theirs"));
    ASSERT_EQ(chown(path("theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    chmod(input.c_str(), 0644);
    const std::string roots = path("theirs/roots"), evil = path("theirs/evil");
    put("theirs/harmless", "");
    std::filesystem::create_symlink("harmless", roots);
    std::filesystem::create_symlink(victim, evil);
    ASSERT_EQ(lchown(evil.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    run::Child swapper([&] {
        as_nobody();
        for (long i = 0; i < 100'000'000; ++i)
            renameat2(AT_FDCWD, roots.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
        return 0;
    });
    ASSERT_GT(swapper.pid(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0, written_runs = 0;
    for (; runs < 200 && std::chrono::steady_clock::now() < until; ++runs) {
        run::Result r = hex_to(roots);
        if (r.status == 0) {
            ++written_runs;
        } else {
            expect_refused(r, roots +
                                  ": not writing through another user's link to a file that is "
                                  "not theirs");
        }
        const struct stat after = stat_of(victim);
        ASSERT_EQ(contents(victim), "root's own\n") << "in run " << runs;
        ASSERT_EQ(after.st_mode, S_IFREG | 0600);
        ASSERT_EQ(after.st_uid, 0u);
        ASSERT_EQ(files(path("root-only")), std::set<std::string>{"victim.hex"});
    }
    swapper.signal(SIGKILL);
    swapper.finish();
    RecordProperty("runs", runs);
    RecordProperty("written", written_runs);
}

}  // namespace
