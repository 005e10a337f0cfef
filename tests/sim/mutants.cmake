# Mutation rows of the simulator: its model, checker, files and front end (sim/). The format and
# the rules are in tests/mutants/mutants.cmake, which includes this file.

# ---- the platform (platform/) ---------------------------------------------------------------

mutant(NAME sim-mask-is-unmask
    FILE sim/sim_port.cpp
    TEXT [==[void interrupts_disable() {
    sim::the_port.set_interrupts(false);]==]
    WITH [==[void interrupts_disable() {
    sim::the_port.set_interrupts(true);]==]
    BREAKS "masking interrupts reaches the port as unmasking"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

# ---- the simulator's files and lptprog-image's output (sim/, companion/) --------------------

mutant(NAME trace-written-in-place
    FILE sim/writers.cpp
    TEXT [==[(!target_.exists() || S_ISREG(target_.status().st_mode));]==]
    WITH [==[!target_.exists();]==]
    BREAKS "an old trace is overwritten while the run goes on, and its hard links with it"
    TEST FrontEnd.ARecordReplacesItsOldFileOnlyAtTheEnd)

mutant(NAME tool-file-not-compared
    FILE sim/front_end.cpp
    TEXT [==[    if (stat(path, &st) == 0) return FileKey::of(st);]==]
    WITH [==[    if (stat(path, &st) == 0) return {};]==]
    BREAKS "lptprog-sim --trace fw.hex -- fw.hex empties the file it is about to program"
    TEST FrontEnd.TheToolsFileIsNeverOneOfTheSimulatorsFiles)

mutant(NAME descriptor-output-not-compared
    FILE sim/front_end.cpp
    TEXT [==[return fstat(target.descriptor(), &open_file) == 0 ? of(open_file) : FileKey{};]==]
    WITH [==[return fstat(target.descriptor(), &open_file) == 0 ? FileKey{} : FileKey{};]==]
    BREAKS "lptprog-sim --trace /dev/stdout -- fw.hex >>fw.hex appends the trace to the file it programs"
    TEST FrontEnd.AFileOpenOnADescriptorIsComparedAsTheFileItIs)

mutant(NAME new-files-of-one-folder-one-file
    FILE sim/front_end.cpp
    TEXT [==[inode == other.inode && name == other.name;]==]
    WITH [==[inode == other.inode;]==]
    BREAKS "lptprog-sim --trace run.trace --vcd run.vcd -- -r in an empty folder is refused as one file"
    TEST FrontEnd.TwoNewFilesInOneFolderAreTwoFiles)

mutant(NAME tool-file-of-verify-not-compared
    FILE sim/front_end.cpp
    TEXT [==[(first[1] == 'v' || first[1] == 'V')]==]
    WITH [==[first[1] == 'V']==]
    BREAKS "--vcd fw.hex -- -v fw.hex replaces the file it verifies against"
    TEST FrontEnd.TheToolsFileIsNeverOneOfTheSimulatorsFiles)

mutant(NAME usage-run-makes-files
    FILE sim/front_end.cpp
    TEXT [==[    // A run without a port access (the usage text) makes and replaces no file.
    if (the_port.accesses() == 0) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "a forgotten tool argument empties the trace file named before it"
    TEST Commands.TheSimulatorsFilesLeaveTheToolsFileAndTheUsageAlone)

mutant(NAME fifo-without-a-reader-unexplained
    FILE sim/writers.cpp
    TEXT [==[if (fd_ < 0 && errno == ENXIO && S_ISFIFO(target_.status().st_mode)) {]==]
    WITH [==[if (false) {]==]
    BREAKS "another user's FIFO with no reader is reported as 'No such device or address'"
    TEST FrontEnd.OnlyTheCallersOwnFifoIsWaitedFor)

mutant(NAME trace-synced
    FILE sim/writers.cpp
    TEXT [==[replacement_.put_in_place(paths::Sync::SKIPPED);]==]
    WITH [==[replacement_.put_in_place(paths::Sync::TO_DISK);]==]
    BREAKS "every traced run waits for a hundred megabytes to reach the disk"
    TEST ImageTool.WhatReachesTheDiskBeforeAndAfterAFileIsReplaced)

# ---- the English line behind a failure's message ---------------------------------------------

mutant(NAME hang-said-to-be-busy
    FILE sim/sim_port.cpp
    TEXT [==[    if (model.hung()) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "lptprog-sim does not name --hang-at as the cause of a silent device"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

# ---- the command lines of the companions and the simulator ----------------------------------

mutant(NAME sim-bad-option-without-usage
    FILE sim/front_end.cpp
    TEXT [==[        std::fputs(USAGE_LINE, stderr);]==]
    WITH [==[]==]
    BREAKS "a bad simulator option is not followed by the usage line"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME sim-version-anywhere
    FILE sim/options.cpp
    TEXT [==[            if (o->help || o->version) {]==]
    WITH [==[            if (o->help) {]==]
    BREAKS "--version behind other simulator options is taken instead of refused"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

# ---- the simulator (sim/) -------------------------------------------------------------------

mutant(NAME sim-read-image-replaced
    FILE sim/image.cpp
    TEXT [==[if (!filled_ || std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {]==]
    WITH [==[if (!filled_) {]==]
    BREAKS "an image that the run only read is replaced all the same, a new file under the links to it"
    TEST FrontEnd.ImageRoundTrip)

mutant(NAME image-hex-file-not-explained
    FILE sim/image.cpp
    TEXT [==[return fail(begins_as_text(target_) ? text_reason(probed.st_size, path)]==]
    WITH [==[return fail(begins_as_text(target_) && false ? text_reason(probed.st_size, path)]==]
    BREAKS "--image device.hex says only its size, not that the HEX file goes after --"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME image-binary-taken-for-text
    FILE sim/image.cpp
    TEXT [==[if ((b < 0x20 || b == 0x7F) && !spacing) return false;]==]
    WITH [==[if (b == 0x7F && !spacing) return false;]==]
    BREAKS "a binary image of the wrong size is called a HEX file given as the image"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME image-empty-taken-for-text
    FILE sim/image.cpp
    TEXT [==[if (!read_ok || got == 0) return false;]==]
    WITH [==[if (!read_ok) return false;]==]
    BREAKS "an empty image file is called a HEX file given as the image"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME sim-ignored-signal-taken
    FILE sim/front_end.cpp
    TEXT [==[if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;]==]
    WITH [==[if (sigaction(sig, nullptr, &now) != 0 && now.sa_handler == SIG_IGN) continue;]==]
    BREAKS "a simulator run under nohup ends at a hang-up"
    TEST FrontEnd.SignalsIgnoredWhenTheSimulatorStartedStayIgnored)

mutant(NAME sim-hang-up-not-written-back
    FILE sim/front_end.cpp
    TEXT [==[RUN_END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};]==]
    WITH [==[RUN_END_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT};]==]
    BREAKS "a hang-up ends a simulator run without writing its image back"
    TEST FrontEnd.SignalEndsTheRunWithItsOwnStatusAfterTheSimulators)

mutant(NAME sim-same-file-next-option
    FILE sim/front_end.cpp
    TEXT [==[for (std::size_t first = 0; first < later; ++first) {]==]
    WITH [==[for (std::size_t first = 0; first + 1 < later; ++first) {]==]
    BREAKS "two options in a row naming one file are let through, and one is written over the other"
    TEST FrontEnd.TwoOptionsNamingOneFileAreRefusedBeforeAnythingIsEmptied)

mutant(NAME sim-checker-keeps-one-short
    FILE sim/checker.h
    TEXT [==[KEPT = 1000;]==]
    WITH [==[KEPT = 999;]==]
    BREAKS "the simulator lists 999 violations before it counts the rest"
    TEST Checker.KeepsTheFirstThousandAndCountsTheRest)

mutant(NAME sim-model-wrong-key
    FILE sim/device_model.h
    TEXT [==[KEY_2 = 0x56;]==]
    WITH [==[KEY_2 = 0x65;]==]
    BREAKS "the simulated device takes a wrong second key byte and refuses the tool's erase"
    TEST Model.EraseWithTheKeySetsEveryByte)
