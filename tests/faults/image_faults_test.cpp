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
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
            faults::Launch launch;
            launch.in_child = c.in_child;
            run::Result r =
                faults::launch(LPTPROG_SIM, {"lptprog-sim", "--image", c.image, "--", hex}, launch);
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

}  // namespace
