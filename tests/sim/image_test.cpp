// The image file: read before the run, written back whole or not at all.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/image.h"

#include "tests/sim/run_support.h"

namespace {

using namespace sim_test;

TEST_F(FrontEnd, ImageRoundTrip) {
    struct Case {
        const char* name;
        bool exists;
        void (*tool)();
        bool replaced;
        Bytes after;  // empty: no file
    };
    const Case CASES[] = {
        {"programmed", true, erase_and_program, true, programmed(erased())},
        {"programmed on old contents", true, program_only, true, programmed(patterned())},
        {"only read", true, read_only, false, patterned()},
        {"missing, then programmed", false, erase_and_program, true, programmed(erased())},
        {"missing and only read", false, read_only, false, {}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        unlink(image_path.c_str());
        struct stat before = {};
        if (c.exists) {
            put("device.bin", patterned(), 0640);
            stat(image_path.c_str(), &before);
        }
        ChildResult r = run_sim({"lptprog-sim", "--image", image_path}, c.tool);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(image_path), c.after);
        // The temporary is gone either way.
        EXPECT_EQ(listing(dir), c.after.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"device.bin"});
        struct stat now = {};
        if (c.exists && stat(image_path.c_str(), &now) == 0) {
            EXPECT_EQ(now.st_ino != before.st_ino, c.replaced);
            EXPECT_EQ(now.st_mode & 07777, 0640u);
        }
    }
}

// The new image takes the old one's owner and mode, but never its set-ID bits.
TEST_F(FrontEnd, TheImageKeepsItsOwnerAndModeButNeverItsSetIdBits) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    put("device.bin", patterned());
    ASSERT_EQ(chown(image_path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(image_path.c_str(), 06664), 0);
    ChildResult r = run_sim({"lptprog-sim", "--image", image_path}, erase_and_program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(contents(image_path), programmed(erased()));
    struct stat st = {};
    ASSERT_EQ(stat(image_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_mode, S_IFREG | 0664);
}

// Erases and programs through the simulator on image, under a umask, and holds what is left:
// the device's contents, the mode, and the image alone in its folder.
void expect_programmed_image(const std::string& dir, const std::string& name, mode_t mask,
                             mode_t mode) {
    const std::string image = dir + "/" + name;
    ChildResult r = in_child([&] {
        umask(mask);
        if (!start_with({"lptprog-sim", "--image", image})) return 2;
        erase_and_program();
        return sim::finish(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(images::image_at(image) == programmed(erased()));
    struct stat made = {};
    ASSERT_EQ(stat(image.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, mode);
    EXPECT_EQ(folder::listing(dir), std::vector<std::string>{name});
}

// A new image is made as any new file of the user's: the mode that the umask leaves of 0666.
TEST_F(FrontEnd, ANewImageTakesTheModeThatTheUmaskLeaves) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    const Case CASES[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const Case& c : CASES) {
        SCOPED_TRACE("umask " + std::to_string(c.umask));
        unlink(image_path.c_str());
        expect_programmed_image(dir, "device.bin", c.umask, c.mode);
    }
}

// A name as long as the file system allows still gets its temporary file beside it, the
// temporary's name cut to fit, for a new image and an old one alike.
TEST_F(FrontEnd, AnImageOfTheLongestNameIsWrittenBack) {
    const std::string longest(NAME_MAX, 'd');
    const std::string image = dir + "/" + longest;
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "an old image" : "a new image");
        unlink(image.c_str());
        if (exists) put(longest, patterned(), 0640);
        expect_programmed_image(dir, longest, 022, exists ? 0640 : 0644);
    }
}

TEST_F(FrontEnd, ImageThroughASymbolicLinkIsReplacedWhereItLies) {
    mkdir((dir + "/store").c_str(), 0755);
    put("store/real.bin", patterned());
    ASSERT_EQ(symlink("store/real.bin", image_path.c_str()), 0);
    ChildResult r = run_sim({"lptprog-sim", "--image", image_path}, erase_and_program);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(contents(dir + "/store/real.bin"), programmed(erased()));
    struct stat link = {};
    EXPECT_EQ(lstat(image_path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(listing(dir + "/store"), std::vector<std::string>{"real.bin"});
}

// The image's name is resolved once, to a folder held open and a name in it: a link that
// appears at the image's own name after that is refused rather than followed, and a folder
// swapped for a link leads nowhere, since the folder is the one that was resolved. Nothing that
// the link points to is touched, and nothing is left beside it.
TEST_F(FrontEnd, ALinkSwappedInAfterTheNameWasResolvedIsNeverFollowed) {
    struct Case {
        const char* name;
        const char* image;   // in dir
        void (*swap)();      // run between the resolving and the opening, in dir
        const char* reason;  // null: the run goes ahead in the folder that was resolved
    };
    const Case CASES[] = {
        {"the image becomes a link", "store/device.bin",
         [] {
             rename("store/device.bin", "store/old.bin");
             symlink("../victim/victim.bin", "store/device.bin");
         },
         "changed to a link while it was opened"},
        {"a new image's name becomes a link", "store/new.bin",
         [] { symlink("../victim/victim.bin", "store/new.bin"); },
         "changed to a link while it was opened"},
        {"its folder becomes a link", "store/device.bin",
         [] {
             rename("store", "moved");
             symlink("victim", "store");
         },
         nullptr},
    };
    const std::string victim = dir + "/victim/victim.bin";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : folder.listing()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder.at(name), ignored);
        }
        mkdir((dir + "/store").c_str(), 0755);
        mkdir((dir + "/victim").c_str(), 0700);
        put("store/device.bin", erased());
        put("victim/device.bin", erased());
        put("victim/victim.bin", patterned(), 0600);
        const std::string image = dir + "/" + c.image;
        ChildResult r = in_child([&] {
            if (chdir(dir.c_str()) != 0) return 99;
            sim::image_resolved_hook = c.swap;
            if (!start_with({"lptprog-sim", "--image", image})) return 2;
            erase_and_program();
            return sim::finish(0);
        });
        if (c.reason != nullptr) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "lptprog-sim: --image " + image + ": " + c.reason + "\n");
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(contents(dir + "/moved/device.bin"), programmed(erased()));
        }
        EXPECT_EQ(contents(victim), patterned());
        EXPECT_EQ(contents(dir + "/victim/device.bin"), erased());
        EXPECT_EQ(listing(dir + "/victim"), (std::vector<std::string>{"device.bin", "victim.bin"}));
    }
}

// Each road of the resolution: a plain name, a link to a file elsewhere, a new name.
TEST_F(FrontEnd, ImageRoundTripByNameLinkAndNewName) {
    put("device.bin", patterned(), 0640);
    mkdir((dir + "/store").c_str(), 0755);
    put("store/real.bin", patterned());
    symlink("store/real.bin", (dir + "/link.bin").c_str());
    for (const char* name : {"device.bin", "link.bin", "new.bin"}) {
        SCOPED_TRACE(name);
        const std::string image = dir + "/" + name;
        ChildResult r = in_child([&] {
            if (!start_with({"lptprog-sim", "--image", image})) return 2;
            erase_and_program();
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(image), programmed(erased()));
    }
    struct stat st = {};
    stat(image_path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listing(dir),
              (std::vector<std::string>{"device.bin", "link.bin", "new.bin", "store"}));
    EXPECT_EQ(listing(dir + "/store"), std::vector<std::string>{"real.bin"});
}

TEST_F(FrontEnd, WriteBackKilledHalfWayLeavesTheOldImageWhole) {
    put("device.bin", patterned());
    ChildResult r = in_child([&] {
        if (!start_with({"lptprog-sim", "--image", image_path})) return 2;
        erase_and_program();
        sim::image_write_back_hook = [] { std::raise(SIGKILL); };
        return sim::finish(0);
    });
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(contents(image_path), patterned());
}

// A signal that comes while the normal end writes the image back waits for it: the image is
// the new one, whole, and then the signal ends the process as it would have.
TEST_F(FrontEnd, SignalDuringTheWriteBackWaitsForIt) {
    struct Case {
        const char* name;
        bool tools_handler;
        void (*hook)();
        int status;
    };
    const Case CASES[] = {
        {"TERM", false, [] { std::raise(SIGTERM); }, 128 + SIGTERM},
        {"QUIT", false, [] { std::raise(SIGQUIT); }, 128 + SIGQUIT},
        {"Ctrl-C through the tool's handler", true, [] { std::raise(SIGINT); }, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("device.bin", patterned());
        ChildResult r = in_child([&] {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!start_with({"lptprog-sim", "--image", image_path})) return 97;
            if (c.tools_handler) platform_start();
            erase_and_program();
            sim::image_write_back_hook = c.hook;
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(image_path), programmed(erased()));
        EXPECT_EQ(listing(dir), std::vector<std::string>{"device.bin"});
    }
}

TEST_F(FrontEnd, FullDiskIsFoundBeforeTheRunAndAtTheEnd) {
    put("device.bin", patterned());
    const std::vector<std::string> files = listing(dir);
    // A file size limit stands in for a full disk; the simulator itself ignores SIGXFSZ, so that
    // the limit is a write error it reports.
    auto limit = [] {
        rlimit small = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &small);
    };
    ChildResult before = in_child([&] {
        limit();
        if (!start_with({"lptprog-sim", "--image", image_path})) return 2;
        return sim::finish(0);
    });
    EXPECT_EQ(before.status, 2);
    EXPECT_EQ(before.err, "lptprog-sim: --image " + image_path +
                              ": cannot fill a file beside it: File too large\n");
    EXPECT_EQ(contents(image_path), patterned());
    EXPECT_EQ(listing(dir), files);

    ChildResult after = in_child([&] {
        if (!start_with({"lptprog-sim", "--image", image_path})) return 2;
        erase_and_program();
        limit();
        return sim::finish(0);
    });
    EXPECT_EQ(after.status, 2);
    EXPECT_EQ(after.err,
              "lptprog-sim: --image " + image_path + ": cannot write back: File too large\n");
    EXPECT_EQ(contents(image_path), patterned());
    EXPECT_EQ(listing(dir), files);
}

}  // namespace
