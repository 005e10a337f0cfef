# Mutation rows of where a written file goes (paths/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

# ---- the simulator's files and lptprog-image's output (sim/, companion/) --------------------

mutant(NAME foreign-link-followed
    FILE paths/paths.cpp
    TEXT [==[via.status.st_uid != seen.st_uid))]==]
    WITH [==[via.status.st_uid != walk.caller))]==]
    BREAKS "another user's link to root's file hands root's write to that user"
    TEST FrontEnd.AnotherUsersLinkLeadsOnlyIntoThatUsersOwnFiles)

mutant(NAME link-target-read-by-name
    FILE paths/paths.cpp
    TEXT [==[readlinkat(held.get(), "", text, sizeof text);]==]
    WITH [==[readlinkat(at.get(), part.c_str(), text, sizeof text);]==]
    BREAKS "another user who swaps root's link with their own makes root's trace replace root's file"
    TEST FrontEnd.LinksSwappedByAnotherUserNeverLeadRootsTraceToRootsFile)

mutant(NAME link-owner-looked-at-by-name
    FILE paths/paths.cpp
    TEXT [==[if (fstat(held.get(), &seen) != 0) return failed(walk, errno);]==]
    WITH [==[if (fstatat(at.get(), part.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return failed(walk, errno);]==]
    BREAKS "another user who swaps root's link with their own makes root's -o replace root's file"
    TEST OutputTarget.LinksSwappedByAnotherUserNeverLeadRootsWriteToRootsFile)

mutant(NAME descriptor-link-taken-for-dangling
    FILE paths/paths.cpp
    TEXT [==[const int named = last && ends_written ? descriptor_named(target.c_str()) : -1;]==]
    WITH [==[const int named = -1;]==]
    BREAKS "ln -s /dev/stdout out; lptprog-image ... -o out is refused as a dangling link"
    TEST OutputTarget.ADescriptorIsWrittenThroughItselfAndNeverRenamedOver)

mutant(NAME descriptor-link-of-the-trace-dangling
    FILE paths/paths.cpp
    TEXT [==[const int named = last && ends_written ? descriptor_named(target.c_str()) : -1;]==]
    WITH [==[const int named = -1;]==]
    BREAKS "a trace through a link to /dev/stdout is refused as a dangling link"
    TEST FrontEnd.ADescriptorNameIsWrittenThroughTheDescriptor)

mutant(NAME foreign-descriptor-link-followed
    FILE paths/paths.cpp
    TEXT [==[(!via.status_known || via.status.st_uid != seen.st_uid))]==]
    WITH [==[(via.status_known && via.status.st_uid != seen.st_uid))]==]
    BREAKS "another user's link to a closed descriptor is followed instead of refused"
    TEST FrontEnd.AnotherUsersLinkToADescriptorLeadsOnlyToThatUsersFile)

mutant(NAME descriptor-name-on-the-way-taken
    FILE paths/paths.cpp
    TEXT [==[walk_path(at.get(), target, last && ends_written, walk, &via);]==]
    WITH [==[walk_path(at.get(), target, true, walk, &via);]==]
    BREAKS "a file in a folder reached through a link to a link to /dev/fd/N cannot be written"
    TEST Paths.ADescriptorNameOnTheWayIsAFolder)

mutant(NAME foreign-folder-link-followed
    FILE paths/paths.cpp
    TEXT [==[            if (!trusted(seen, walk) && (]==]
    WITH [==[            if (last && !trusted(seen, walk) && (]==]
    BREAKS "another user's link to root's folder, in a folder anyone can write, hands root's trace to that user"
    TEST FrontEnd.AnotherUsersLinkToAFolderLeadsOnlyIntoThatUsersOwnFolders)

mutant(NAME foreign-folder-link-followed-by-output
    FILE paths/paths.cpp
    TEXT [==[            if (!trusted(seen, walk) && (]==]
    WITH [==[            if (last && !trusted(seen, walk) && (]==]
    BREAKS "another user's link to root's folder lets root's -o replace root's file there"
    TEST OutputTarget.AnotherUsersLinkToAFolderLeadsOnlyIntoThatUsersOwnFolders)

mutant(NAME roots-link-not-trusted
    FILE paths/paths.cpp
    TEXT [==[return link.st_uid == walk.caller || link.st_uid == 0;]==]
    WITH [==[return link.st_uid == walk.caller;]==]
    BREAKS "a user cannot write through root's link to the user's own file"
    TEST OutputTarget.AnotherUsersLinkLeadsOnlyIntoThatUsersOwnFiles)

mutant(NAME set-id-bits-carried
    FILE paths/paths.h
    TEXT [==[return old_mode & 01777;]==]
    WITH [==[return old_mode & 07777;]==]
    BREAKS "new contents inherit the old file's set-user-ID and set-group-ID bits"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME temporary-name-uncut
    FILE paths/paths.cpp
    TEXT [==[NAME_MAX - tag_length - RANDOM);]==]
    WITH [==[NAME_MAX - tag_length);]==]
    BREAKS "a file whose name takes the whole name limit cannot be written"
    TEST OutputTarget.ANameOfTheLongestLengthIsWritten)

mutant(NAME in-place-opened-by-name
    FILE paths/paths.cpp
    TEXT [==[    int fd = open(self, flags);]==]
    WITH [==[    int fd = openat(target.folder(), target.name(), flags);]==]
    BREAKS "a FIFO swapped for a device node makes root open the device"
    TEST Paths.AFileInPlaceIsOpenedAsItWasLookedAt)

mutant(NAME descriptor-name-resolved
    FILE paths/paths.cpp
    TEXT [==[for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {]==]
    WITH [==[for (const char* prefix : {"/dev/fd/"}) {]==]
    BREAKS "--trace /dev/stdout replaces the file on standard output instead of writing to it"
    TEST FrontEnd.ADescriptorNameIsWrittenThroughTheDescriptor)

# ---- the simulator (sim/) -------------------------------------------------------------------

mutant(NAME sim-new-image-ignores-umask
    FILE paths/paths.cpp
    TEXT [==[return 0666 & ~mask;]==]
    WITH [==[return 0644 & ~mask;]==]
    BREAKS "a new image is never writable by the group or others, whatever the umask allows"
    TEST FrontEnd.ANewImageTakesTheModeThatTheUmaskLeaves)

# ---- the companions (companion/) ------------------------------------------------------------

mutant(NAME output-mode-without-execute
    FILE paths/paths.h
    TEXT [==[return old_mode & 01777;]==]
    WITH [==[return old_mode & 01666;]==]
    BREAKS "-o over an executable file takes its execute bits away"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

# ---- one replacement of a file (paths/replacement.cpp): each rule, held by each caller ---------

mutant(NAME trace-renamed-over-a-new-link
    FILE paths/replacement.cpp
    TEXT [==[        placed.refusal = target_->unchanged();]==]
    WITH [==[        placed.refusal = Refusal::NONE;]==]
    BREAKS "a trace replaces whatever took its name during the run"
    TEST FrontEnd.ANameChangedDuringTheRunIsLeftAsItIs)

mutant(NAME image-output-over-a-changed-name
    FILE paths/replacement.cpp
    TEXT [==[        placed.refusal = target_->unchanged();]==]
    WITH [==[        placed.refusal = Refusal::NONE;]==]
    BREAKS "lptprog-image -o renames over a name that became a link since it was looked at"
    TEST ImageTool.ANameThatBecameALinkWhileItWasWrittenIsLeftAsItIs)

mutant(NAME sim-old-image-mode-lost
    FILE paths/replacement.cpp
    TEXT [==[        fchmod(fd_, carried_mode(old.st_mode));]==]
    WITH [==[        fchmod(fd_, 0644);]==]
    BREAKS "an image written back loses its mode"
    TEST FrontEnd.ImageRoundTrip)

mutant(NAME output-new-file-ignores-umask
    FILE paths/replacement.cpp
    TEXT [==[        fchmod(fd_, new_file_mode());]==]
    WITH [==[]==]
    BREAKS "a new -o file keeps the temporary file's 0600, whatever the umask says"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME sim-owner-not-kept
    FILE paths/replacement.cpp
    TEXT [==[const int owned = fchown(fd_, old.st_uid, old.st_gid);]==]
    WITH [==[const int owned = 0;]==]
    BREAKS "root's run hands another user's image back owned by root"
    TEST FrontEnd.TheImageKeepsItsOwnerAndModeButNeverItsSetIdBits)

mutant(NAME output-owner-not-kept
    FILE paths/replacement.cpp
    TEXT [==[const int owned = fchown(fd_, old.st_uid, old.st_gid);]==]
    WITH [==[const int owned = 0;]==]
    BREAKS "root's -o over another user's file hands it back owned by root"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME trace-owner-not-kept
    FILE paths/replacement.cpp
    TEXT [==[const int owned = fchown(fd_, old.st_uid, old.st_gid);]==]
    WITH [==[const int owned = 0;]==]
    BREAKS "root's trace over another user's trace hands it back owned by root"
    TEST FrontEnd.ARecordReplacesItsOldFileOnlyAtTheEnd)

mutant(NAME replaced-file-not-synced
    FILE paths/replacement.cpp
    TEXT [==[    if (sync == Sync::TO_DISK && fsync(fd_) != 0) placed.error = errno;]==]
    WITH [==[]==]
    BREAKS "after a power cut the image or -o's file can be empty under its own name"
    TEST ImageTool.WhatReachesTheDiskBeforeAndAfterAFileIsReplaced)

mutant(NAME replaced-folder-not-synced
    FILE paths/replacement.cpp
    TEXT [==[    if (sync == Sync::TO_DISK) {
        // The rename reaches the disk with the folder.]==]
    WITH [==[    if (false) {]==]
    BREAKS "after a power cut the old image is back though the run said it was written"
    TEST ImageTool.WhatReachesTheDiskBeforeAndAfterAFileIsReplaced)

# ---- a FIFO at a simulator output --------------------------------------------------------------

mutant(NAME fifo-of-another-user-awaited
    FILE paths/paths.cpp
    TEXT [==[                         target.status().st_uid != geteuid();]==]
    WITH [==[                         false;]==]
    BREAKS "another user's FIFO at --trace holds root's run in its open for ever"
    TEST FrontEnd.OnlyTheCallersOwnFifoIsWaitedFor)

mutant(NAME own-fifo-not-awaited
    FILE paths/paths.cpp
    TEXT [==[                         target.status().st_uid != geteuid();]==]
    WITH [==[                         true;]==]
    BREAKS "a live viewer started after lptprog-sim on the user's own FIFO is refused"
    TEST FrontEnd.OnlyTheCallersOwnFifoIsWaitedFor)

mutant(NAME fifo-left-non-blocking
    FILE paths/paths.cpp
    TEXT [==[    if (fd >= 0 && at_once) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);]==]
    WITH [==[]==]
    BREAKS "a trace into another user's FIFO that is read fails as soon as its reader falls behind"
    TEST FrontEnd.OnlyTheCallersOwnFifoIsWaitedFor)

# ---- the temporary file's name -----------------------------------------------------------------

mutant(NAME temporary-opened-without-excl
    FILE paths/replacement.cpp
    TEXT [==[O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC]==]
    WITH [==[O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC]==]
    BREAKS "a link planted at the trace's temporary name has the trace written into its target"
    TEST FrontEnd.WhatIsAtTheTemporaryNameIsNeverWrittenThrough)

mutant(NAME temporary-name-taken-not-retried
    FILE paths/replacement.cpp
    TEXT [==[if (fd_ >= 0 || errno != EEXIST) break;]==]
    WITH [==[break;]==]
    BREAKS "a file already at the temporary name ends the run with 'File exists'"
    TEST FrontEnd.WhatIsAtTheTemporaryNameIsNeverWrittenThrough)

mutant(NAME temporary-of-a-forgotten-replacement-kept
    FILE paths/paths.h
    TEXT [==[~Replacement() { discard(); }]==]
    WITH [==[~Replacement() {}]==]
    BREAKS "a writer that ends before its file is put in place leaves its temporary beside the target"
    TEST Paths.AReplacementNotPutInPlaceLeavesNothingBehind)
