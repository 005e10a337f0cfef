// One resolution of a path (paths/paths.h), looked at on its own: what it opens in place, where
// a loop of links ends, the temporary names beside a file, and a replacement that never takes
// place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "tests/support/folder.h"

namespace {

class Paths : public ::testing::Test {
  protected:
    folder::Folder folder{"lptprog-paths"};
    const std::string dir = folder.path();
};

// A FIFO that was looked at is the file opened, even when its name has become a device node
// meanwhile: the open goes through the descriptor of the resolution, never the name again.
TEST_F(Paths, AFileInPlaceIsOpenedAsItWasLookedAt) {
    const std::string fifo = dir + "/out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader held open, so that the open for writing does not wait, and that never waits
    // for what was not written.
    const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    paths::Target target;
    int error = 0;
    ASSERT_EQ(target.resolve(fifo.c_str(), &error), paths::Refusal::NONE) << error;
    ASSERT_TRUE(target.exists());
    ASSERT_TRUE(S_ISFIFO(target.status().st_mode));
    // The name now a full disk of our own.
    ASSERT_EQ(rename(fifo.c_str(), (dir + "/moved").c_str()), 0);
    ASSERT_EQ(mknod(fifo.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    const int fd = paths::open_in_place(target);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat opened {};
    fstat(fd, &opened);
    EXPECT_TRUE(S_ISFIFO(opened.st_mode));
    EXPECT_EQ(opened.st_ino, target.status().st_ino);
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
    char got = 0;
    EXPECT_EQ(read(reader, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    close(reader);
    EXPECT_EQ(target.unchanged(), paths::Refusal::CHANGED);
}

TEST_F(Paths, ALoopOfLinksEndsAsTheKernelEndsIt) {
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
    paths::Target target;
    int error = 0;
    EXPECT_EQ(target.resolve((dir + "/a").c_str(), &error), paths::Refusal::SYSTEM);
    EXPECT_EQ(error, ELOOP);
}

// A descriptor's name is taken as the descriptor only where a link names the written file
// itself; a link to one that is a folder on the way, directly or through another link, leads
// into the folder that the descriptor holds, as the name walked by the kernel does.
TEST_F(Paths, ADescriptorNameOnTheWayIsAFolder) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    const int sub = open((dir + "/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);
    const std::string named = "/dev/fd/" + std::to_string(sub);
    ASSERT_EQ(symlink(named.c_str(), (dir + "/direct").c_str()), 0);
    ASSERT_EQ(symlink("direct", (dir + "/indirect").c_str()), 0);
    struct stat folder {};
    ASSERT_EQ(fstat(sub, &folder), 0);
    for (const char* way : {"direct", "indirect"}) {
        SCOPED_TRACE(way);
        paths::Target target;
        int error = 0;
        ASSERT_EQ(target.resolve((dir + "/" + way + "/new").c_str(), &error), paths::Refusal::NONE)
            << std::strerror(error);
        EXPECT_EQ(target.descriptor(), -1);
        EXPECT_FALSE(target.exists());
        EXPECT_STREQ(target.name(), "new");
        EXPECT_EQ(target.folder_status().st_ino, folder.st_ino);
        // The same links as the whole name: the descriptor itself.
        ASSERT_EQ(target.resolve((dir + "/" + way).c_str(), &error), paths::Refusal::NONE);
        EXPECT_EQ(target.descriptor(), sub);
    }
    close(sub);
}

// A temporary name keeps as much of the file's name as the limit leaves room for.
TEST_F(Paths, ATemporaryNameFitsTheNameLimit) {
    struct Case {
        std::string name;
        std::size_t kept;
    };
    const Case CASES[] = {
        {"device.bin", 10},
        {std::string(NAME_MAX - 11, 'a'), NAME_MAX - 11},
        {std::string(NAME_MAX - 10, 'b'), NAME_MAX - 11},
        {std::string(NAME_MAX, 'c'), NAME_MAX - 11},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name.size());
        char name[NAME_MAX + 1];
        paths::temporary_name(c.name.c_str(), ".sim-", name);
        const std::string made = name;
        EXPECT_EQ(made.size(), c.kept + 11);
        EXPECT_EQ(made.substr(0, c.kept + 5), c.name.substr(0, c.kept) + ".sim-");
        EXPECT_EQ(made.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", c.kept + 5),
                  std::string::npos);
    }
}

// A replacement that is not put in place leaves the old file as it was and nothing beside it,
// whichever way it ends: discarded, given up because the name changed, or simply forgotten.
TEST_F(Paths, AReplacementNotPutInPlaceLeavesNothingBehind) {
    enum End { DISCARDED, NAME_CHANGED, FORGOTTEN };
    for (End end : {DISCARDED, NAME_CHANGED, FORGOTTEN}) {
        SCOPED_TRACE(end);
        folder.put("out", "old");
        paths::Target target;
        int error = 0;
        ASSERT_EQ(target.resolve((dir + "/out").c_str(), &error), paths::Refusal::NONE);
        {
            paths::Replacement replacement;
            ASSERT_TRUE(replacement.make(target, ".test-")) << std::strerror(errno);
            ASSERT_EQ(write(replacement.fd(), "new", 3), 3);
            EXPECT_EQ(folder.listing().size(), 2u);
            if (end == DISCARDED) replacement.discard();
            if (end == NAME_CHANGED) {
                folder.put("other", "other");
                ASSERT_EQ(rename((dir + "/other").c_str(), (dir + "/out").c_str()), 0);
                EXPECT_EQ(replacement.put_in_place(paths::Sync::SKIPPED).refusal,
                          paths::Refusal::CHANGED);
            }
        }
        EXPECT_EQ(folder.listing(), std::vector<std::string>{"out"});
        EXPECT_EQ(folder.contents("out"), end == NAME_CHANGED ? "other" : "old");
    }
}

}  // namespace
