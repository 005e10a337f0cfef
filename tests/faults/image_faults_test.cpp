// An image file that cannot be used: a missing folder, a folder or file that the user may not
// write, a full disk. lptprog-sim says so in one line on standard error naming --image and the
// file, with the system's reason, and ends with status 2 before the tool runs: nothing on
// standard output, the old image intact and nothing left beside it.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/faults/hex_model.h"

namespace {

using faults::FaultTest;
using model::Image;

struct Case {
    std::string name;
    std::string folder;  // where the image lies
    std::string image;   // its path
    bool exists;         // an old image is there
    int reason;          // the errno whose text the line gives
    std::function<void()> in_child;
};

class ImageFile : public FaultTest {
  protected:
    // A program run, so that a tool that ran after all would show in the output and the image.
    void refuse_each(const std::vector<Case>& cases) {
        const std::string hex = file("full.hex", faults::example("full.hex"));
        chmod(hex.c_str(), 0644);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<std::string> files = listing(c.folder);
            run::Options launch;
            launch.before_exec = c.in_child;
            run::Result r =
                run::run(LPTPROG_SIM, {"lptprog-sim", "--image", c.image, "--", hex}, launch);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            const std::string head = "lptprog-sim: --image " + c.image + ": ";
            EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
            EXPECT_NE(r.err.find(std::strerror(c.reason)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            if (c.exists) {
                EXPECT_TRUE(faults::read_file(c.image) ==
                            std::string(old_image.begin(), old_image.end()));
            }
            EXPECT_EQ(listing(c.folder), files);
        }
    }

    void put(const std::string& path, mode_t mode) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(old_image.data()),
                   static_cast<std::streamsize>(old_image.size()));
        chmod(path.c_str(), mode);
    }

    void TearDown() override {
        if (!mounted.empty()) umount(mounted.c_str());
        FaultTest::TearDown();
    }

    const Image old_image = model::patterned();
    std::string mounted;
};

// Drops to user nobody in the child, since root writes where it likes; false when it cannot.
bool become_nobody() {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
           setuid(nobody->pw_uid) == 0;
}

void as_nobody() {
    if (!become_nobody()) _exit(126);
}

TEST_F(ImageFile, MissingFolderOrFileSizeLimit) {
    put(image_path, 0644);
    refuse_each({
        {"a folder that is not there", dir, dir + "/missing/device.bin", false, ENOENT, nullptr},
        // A file size limit stands in for a full disk: the temporary cannot be filled. The
        // simulator ignores SIGXFSZ itself, so that this is a write error and not an end.
        {"a full disk (file size limit)", dir, image_path, true, EFBIG,
         [] {
             const rlimit small = {1000, 1000};
             setrlimit(RLIMIT_FSIZE, &small);
         }},
    });
}

TEST_F(ImageFile, FolderOrImageTheUserMayNotWrite) {
    if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody to drop to";
    const std::string read_only = dir + "/read-only";
    mkdir(read_only.c_str(), 0755);
    put(read_only + "/device.bin", 0666);
    chmod(read_only.c_str(), 0555);
    const std::string writable = dir + "/writable";
    mkdir(writable.c_str(), 0777);
    chmod(writable.c_str(), 0777);
    put(writable + "/device.bin", 0644);
    refuse_each({
        {"a read-only folder", read_only, read_only + "/device.bin", true, EACCES, as_nobody},
        {"a read-only folder, no image yet", read_only, read_only + "/new.bin", false, EACCES,
         as_nobody},
        {"an image the user may not write", writable, writable + "/device.bin", true, EACCES,
         as_nobody},
    });
}

// A tmpfs of five pages: the old image takes four, and its temporary cannot be filled. The
// mount lives in a mount namespace of this test process only.
TEST_F(ImageFile, FullDisk) {
    const std::string small = dir + "/small";
    mkdir(small.c_str(), 0755);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=20k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted = small;
    put(small + "/device.bin", 0644);
    ASSERT_TRUE(faults::read_file(small + "/device.bin") ==
                std::string(old_image.begin(), old_image.end()));
    refuse_each({{"a full disk", small, small + "/device.bin", true, ENOSPC, nullptr}});
}

// ---- a file size limit on the trace or the waveform ------------------------------------------

// ulimit -f: the write that crosses the limit fails with EFBIG (the simulator ignores SIGXFSZ),
// the run goes to its end with the image written back, and then one line and status 2; the
// partial file is removed, so that nothing passes for a whole record. A signal's end is the same.
TEST_F(ImageFile, FileSizeLimitOnTheTraceOrTheWaveform) {
    const std::string text = faults::example("partial.hex");
    const std::string hex = file("partial.hex", text);
    run::Options limited;
    limited.before_exec = [] {
        const rlimit small = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &small);
    };
    put(image_path, 0644);
    const run::Result normal = run::run(LPTPROG_SIM, {"lptprog-sim", "--", hex});
    ASSERT_EQ(normal.status, 0);
    struct Case {
        const char* name;
        std::string option;
        std::vector<std::string> more;
        std::vector<std::string> tool;
        Image after;
    };
    const Case CASES[] = {
        {"a trace", "--trace", {}, {hex}, model::programmed(text)},
        {"a waveform", "--vcd", {}, {hex}, model::programmed(text)},
        {"a trace, the run ended by SIGTERM",
         "--trace",
         {"--interrupt-at", "400000:TERM"},
         {"-r"},
         old_image},
        {"a waveform, the run ended by SIGHUP",
         "--vcd",
         {"--interrupt-at", "400000:HUP"},
         {"-r"},
         old_image},
    };
    const std::string record = dir + "/record";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put(image_path, 0644);
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path, c.option, record};
        args.insert(args.end(), c.more.begin(), c.more.end());
        args.push_back("--");
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        run::Result r = run::run(LPTPROG_SIM, args, limited);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lptprog-sim: " + c.option + " " + record + ": File too large\n");
        if (c.more.empty()) {
            EXPECT_TRUE(r.out == normal.out) << r.out;
        }
        EXPECT_TRUE(faults::read_file(image_path) == std::string(c.after.begin(), c.after.end()));
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "partial.hex"}));
    }
}

// ---- the link swap race ------------------------------------------------------------------------

// Another user swaps a link to root's file and a file of their own in their own folder, as fast
// as they can, while root runs the simulator on that folder again and again. Root's file is
// never touched: another user's link to it is never followed, and a run that found their file
// replaces their file in their folder. Nothing is left in either folder.
TEST_F(ImageFile, ALinkSwappedByAnotherUserNeverGivesRootsFileTheirOwnerOrMode) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const std::string text = faults::example("partial.hex");
    const std::string hex = file("partial.hex", text);
    chmod(hex.c_str(), 0644);
    const Image run_image = model::programmed(text);

    const std::string safe = dir + "/root-only";
    mkdir(safe.c_str(), 0700);
    const std::string victim = safe + "/victim.bin";
    put(victim, 0600);
    const std::string theirs = dir + "/theirs";
    mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(chown(theirs.c_str(), uid, gid), 0);
    const std::string name = theirs + "/device.bin", swap = theirs + "/swap";
    // Their file and a link to root's, both theirs; again after each run, which may have
    // renamed its image over the link. Made under names the swapper does not touch and renamed
    // into place, so that the set-up itself never writes, chmods or chowns through the link
    // while the swapper is at work.
    auto set_up_theirs = [&] {
        const std::string file = theirs + "/.file", link = theirs + "/.link";
        unlink(file.c_str());
        unlink(link.c_str());
        std::ofstream(file, std::ios::binary) << std::string(16384, '\x5a');
        chmod(file.c_str(), 0644);
        chown(file.c_str(), uid, gid);
        rename(file.c_str(), name.c_str());
        symlink(victim.c_str(), link.c_str());
        lchown(link.c_str(), uid, gid);
        rename(link.c_str(), swap.c_str());
    };
    set_up_theirs();

    run::Child swapper([&] {
        if (!become_nobody()) return 126;
        // Bounded by a count, not by time: the test ends it long before.
        for (long i = 0; i < 50'000'000; ++i) {
            renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        }
        return 0;
    });
    ASSERT_GT(swapper.pid(), 0);
    const int RUNS = faults::SAMPLED ? 8 : 30;
    int replaced = 0, ran = 0, refused = 0;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        struct stat before = {};
        ASSERT_EQ(stat(victim.c_str(), &before), 0);
        run::Result r = run::run(LPTPROG_SIM, {"lptprog-sim", "--image", name, "--", hex});
        EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << ": " << r.err;
        if (r.status == 2) ++refused;
        struct stat after = {};
        ASSERT_EQ(stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_gid, 0u);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(faults::read_file(victim) == std::string(old_image.begin(), old_image.end()));
        // Their own file, when the run found it, holds the run's image in their folder.
        for (const std::string& mine : {name, swap}) {
            struct stat st = {};
            if (lstat(mine.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                faults::read_file(mine) == std::string(run_image.begin(), run_image.end())) {
                ++replaced;
                EXPECT_EQ(st.st_uid, uid);
                EXPECT_EQ(st.st_mode & 07777, 0644u);
            }
        }
        if (r.status == 0) ++ran;
        EXPECT_EQ(listing(safe), std::vector<std::string>{"victim.bin"});
        for (const std::string& entry : listing(theirs)) {
            EXPECT_TRUE(entry == "device.bin" || entry == "swap") << entry;
        }
        set_up_theirs();
    }
    swapper.signal(SIGKILL);
    swapper.finish();
    RecordProperty("replaced", replaced);
    RecordProperty("ran", ran);
    RecordProperty("refused", refused);
}

}  // namespace
