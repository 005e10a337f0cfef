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

# ---- the judge of traces (sim/judge.*) ------------------------------------------------------

mutant(NAME judge-delay-of-99
    FILE sim/judge.h
    TEXT [==[DELAY_READS = 100;]==]
    WITH [==[DELAY_READS = 99;]==]
    BREAKS "every delay of a clean run is a finding, and one read short is none"
    TEST Judge.ADelayOfAnotherLengthIsFoundWhereItEnds)

mutant(NAME judge-longer-delay-passes
    FILE sim/judge.cpp
    TEXT [==[delay_reads_ != 0 && delay_reads_ != DELAY_READS]==]
    WITH [==[delay_reads_ != 0 && delay_reads_ < DELAY_READS]==]
    BREAKS "a delay one read longer than the tool's is not found"
    TEST Judge.ADelayOfAnotherLengthIsFoundWhereItEnds)

mutant(NAME judge-model-stays-busy
    FILE sim/judge.cpp
    TEXT [==[model_.end_busy();
            wait_.ready = true;]==]
    WITH [==[wait_.ready = true;]==]
    BREAKS "the model does not follow the trace's ready, and a clean run is judged full of faults"
    TEST Judge.CleanRunsComeApartIntoTheirStepsWithTheWaitsTheDeviceTook)

mutant(NAME judge-busy-poll-unseen
    FILE sim/judge.cpp
    TEXT [==[if (line != model_.return_line()) {]==]
    WITH [==[if (false) {]==]
    BREAKS "a poll that reads busy with no command running, or ready before the start-up, passes"
    TEST Judge.AReadyWaitIsMeasuredAndJudgedOnlyWhereTheModelDiffers)

mutant(NAME judge-bound-missed
    FILE sim/judge.cpp
    TEXT [==[if (wait_.polls >= READY_POLLS) {]==]
    WITH [==[if (wait_.polls > READY_POLLS) {]==]
    BREAKS "a device that never answered is told as a wait the tool cut short"
    TEST Judge.AReadyWaitIsMeasuredAndJudgedOnlyWhereTheModelDiffers)

mutant(NAME judge-silent-device-polled
    FILE sim/judge.cpp
    TEXT [==[            silent_ = true;]==]
    WITH [==[]==]
    BREAKS "after a wait gave up, the bytes the tool reads from the silent device are taken for waits and findings"
    TEST Judge.AReadyWaitIsMeasuredAndJudgedOnlyWhereTheModelDiffers)

mutant(NAME judge-no-resync-after-cut-wait
    FILE sim/judge.cpp
    TEXT [==[            // The tool went on as if it had read ready: so does the model.
            model_.end_busy();]==]
    WITH [==[]==]
    BREAKS "one ready read lost in a trace turns the rest of the run into findings"
    TEST Judge.AReadyWaitIsMeasuredAndJudgedOnlyWhereTheModelDiffers)

mutant(NAME judge-read-ends-a-bit-early
    FILE sim/judge.h
    TEXT [==[READ_BIT_TIMES = 11;]==]
    WITH [==[READ_BIT_TIMES = 10;]==]
    BREAKS "the host's last bit of a read is told in the next step"
    TEST Judge.AFaultIsToldInTheStepWhoseBitsItIsIn)

mutant(NAME judge-identifier-unchecked
    FILE sim/judge.cpp
    TEXT [==[        known = 0xFF;
        const bool high]==]
    WITH [==[        known = 0;
        const bool high]==]
    BREAKS "an identifier other than the model's is no finding"
    TEST Judge.TheIdentifierAndTheBytesReadAreHeldAgainstTheModel)

mutant(NAME judge-first-read-not-learnt
    FILE sim/judge.cpp
    TEXT [==[stored = static_cast<std::uint8_t>((stored & known) | (seen & ~known));]==]
    WITH [==[stored = static_cast<std::uint8_t>((stored & known) | (stored & ~known));]==]
    BREAKS "a byte of unknown contents is held against the erased model the second time it is read"
    TEST Judge.AByteThatReadsOtherwiseTheSecondTimeIsFound)

mutant(NAME judge-erase-not-known
    FILE sim/judge.cpp
    TEXT [==[if (e.started == CMD_ERASE && unlocked) known_.fill(0xFF);]==]
    WITH [==[]==]
    BREAKS "a byte that reads otherwise after the trace's own erase is not found"
    TEST Judge.TheIdentifierAndTheBytesReadAreHeldAgainstTheModel)

mutant(NAME judge-program-not-known
    FILE sim/judge.cpp
    TEXT [==[known_[first + i] |= static_cast<std::uint8_t>(~model_.page()[i]);]==]
    WITH [==[known_[first + i] = 0;]==]
    BREAKS "a byte that reads otherwise after the trace's own program is not found"
    TEST Judge.TheIdentifierAndTheBytesReadAreHeldAgainstTheModel)

mutant(NAME judge-partial-line-not-cut
    FILE sim/judge.cpp
    TEXT [==[    if (partial) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "a trace whose last line a full disk cut is not said to be cut"
    TEST Judge.ATraceCutShortIsJudgedAsFarAsItGoesAndSaidToBeCut)

mutant(NAME judge-no-rest-not-cut
    FILE sim/judge.cpp
    TEXT [==[} else if (!rested_) {]==]
    WITH [==[} else if (false) {]==]
    BREAKS "a trace that a signal ended mid-block is judged clean"
    TEST JudgeRun.ATraceCutShortIsSaidToBeCutInItsStep)

mutant(NAME judge-unfinished-step-not-cut
    FILE sim/judge.cpp
    TEXT [==[    } else if (!silent_ && !complete(current()) &&]==]
    WITH [==[    } else if (false &&]==]
    BREAKS "a trace whose lines are at rest in the middle of a block is judged clean"
    TEST Judge.ATraceCutShortIsJudgedAsFarAsItGoesAndSaidToBeCut)

mutant(NAME judge-prompt-run-cut
    FILE sim/judge.cpp
    TEXT [==[               !(current().kind == START_UP && current().phase == 0)) {]==]
    WITH [==[               true) {]==]
    BREAKS "a run given up at the prompt is said to be cut short"
    TEST Judge.ATraceCutShortIsJudgedAsFarAsItGoesAndSaidToBeCut)

mutant(NAME judge-floor-itself-too-short
    FILE sim/judge.cpp
    TEXT [==[if (value < bound_ && below_++ == 0) {]==]
    WITH [==[if (value <= bound_ && below_++ == 0) {]==]
    BREAKS "a run paced exactly at its floor is told its accesses are too short"
    TEST Judge.CleanRunsComeApartIntoTheirStepsWithTheWaitsTheDeviceTook)

mutant(NAME judge-phase-held-to-one-access
    FILE sim/judge.cpp
    TEXT [==[clock_high_.set_bound(2 * floor_ns_);]==]
    WITH [==[clock_high_.set_bound(floor_ns_);]==]
    BREAKS "a clock high for less than two accesses at the floor passes"
    TEST Judge.TimesAreHeldAgainstTheFloorAndLongPausesAreGaps)

mutant(NAME judge-gap-at-rest
    FILE sim/judge.cpp
    TEXT [==[if (period > GAP_NS && (before & LINE_ENABLE)) {]==]
    WITH [==[if (period > GAP_NS && (before | LINE_ENABLE)) {]==]
    BREAKS "the operator's key at the prompt is told as a gap of the run"
    TEST Judge.TimesAreHeldAgainstTheFloorAndLongPausesAreGaps)

mutant(NAME judge-median-one-high
    FILE sim/judge.cpp
    TEXT [==[if (seen >= half) return v;]==]
    WITH [==[if (seen > half) return v;]==]
    BREAKS "the median access period is the value above it"
    TEST Judge.TimesAreHeldAgainstTheFloorAndLongPausesAreGaps)

mutant(NAME judge-findings-unsorted
    FILE sim/judge.cpp
    TEXT [==[    std::stable_sort(findings_.begin(), findings_.end(),]==]
    WITH [==[    if (false) std::stable_sort(findings_.begin(), findings_.end(),]==]
    BREAKS "the verdict names a later finding than the first"
    TEST Judge.TimesAreHeldAgainstTheFloorAndLongPausesAreGaps)

mutant(NAME judge-times-mixed
    FILE sim/judge.cpp
    TEXT [==[if (has_time != (timed_ == TIMED))]==]
    WITH [==[if (false)]==]
    BREAKS "a trace with times on some accesses only is judged with periods from nothing"
    TEST Judge.ReadsTheLinesOfEitherOriginAndRefusesAnythingElse)

mutant(NAME judge-time-back-taken
    FILE sim/judge.cpp
    TEXT [==[if (has_time && accesses_ > 0 && time < last_time_)]==]
    WITH [==[if (false)]==]
    BREAKS "a time that goes back becomes a period of 584 years"
    TEST Judge.ReadsTheLinesOfEitherOriginAndRefusesAnythingElse)

mutant(NAME judge-binary-taken-for-cut
    FILE sim/judge.cpp
    TEXT [==[!could_begin_a_line(carry_)]==]
    WITH [==[false]==]
    BREAKS "a binary without a line end is judged as a trace cut short"
    TEST JudgeRun.AFileThatIsNoReadableTraceIsStatus2)

mutant(NAME judge-start-up-ends-early
    FILE sim/judge.cpp
    TEXT [==[if (s.phase == std::size(START_UP_WORK) && kind == ITEM_EMPTY_START) return true;]==]
    WITH [==[]==]
    BREAKS "a fault in the start-up's last table is told in the set-up"
    TEST Judge.AFaultIsToldInTheStepWhoseBitsItIsIn)

mutant(NAME judge-waveform-return-line-lost
    FILE sim/judge.cpp
    TEXT [==[vcd_return_ = line;]==]
    WITH [==[]==]
    BREAKS "the waveform's return line never shows what the status reads saw"
    TEST Judge.ATraceBecomesAWaveformInItsOwnTime)

mutant(NAME judge-waveform-in-microseconds
    FILE sim/judge.cpp
    TEXT [==["1 ns" : "1 us"]==]
    WITH [==["1 us" : "1 us"]==]
    BREAKS "the waveform of a real run's trace is a thousand times too long in a viewer"
    TEST Judge.ATraceBecomesAWaveformInItsOwnTime)

mutant(NAME judge-checker-text-unstripped
    FILE sim/judge.cpp
    TEXT [==[text.remove_prefix(prefix.size());]==]
    WITH [==[]==]
    BREAKS "each violation's finding repeats the simulator's name and the access"
    TEST Judge.AFaultIsToldInTheStepWhoseBitsItIsIn)

mutant(NAME judge-header-driver-lost
    FILE sim/judge.cpp
    TEXT [==[driver_ = value;]==]
    WITH [==[]==]
    BREAKS "the report does not say which driver the run went through"
    TEST JudgeRun.TheSimulatorsRunsAreCleanWithTheBusySettingsPolls)

mutant(NAME judge-waveform-over-the-trace
    FILE sim/judge_report.cpp
    TEXT [==[if (same_file(trace_st, vcd->file().target())) {]==]
    WITH [==[if (false) {]==]
    BREAKS "lptprog-sim --judge run.trace --vcd run.trace replaces the trace with its waveform"
    TEST JudgeRun.TheWaveformOfATraceTakesItsTimes)

mutant(NAME judge-waveform-through-stdout-onto-the-trace
    FILE sim/judge_report.cpp
    TEXT [==[if (fstat(b.descriptor(), &open_there) != 0) return false;]==]
    WITH [==[return false;]==]
    BREAKS "lptprog-sim --judge run.trace --vcd /dev/stdout >>run.trace writes the waveform into the trace"
    TEST JudgeRun.TheWaveformOfATraceTakesItsTimes)

mutant(NAME judge-half-block-programmed
    FILE sim/judge_report.cpp
    TEXT [==[if (complete(s)) ++programmed;]==]
    WITH [==[++programmed;]==]
    BREAKS "a block whose program step a signal cut short is counted as programmed"
    TEST Judge.ATraceCutShortIsJudgedAsFarAsItGoesAndSaidToBeCut)

mutant(NAME judge-takes-fault-options
    FILE sim/options.cpp
    TEXT [==[if (given[&row - ROWS] && !with_judge)]==]
    WITH [==[if (given[&row - ROWS] && !with_judge && false)]==]
    BREAKS "--judge with --busy or --trace is taken, and the option silently does nothing"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

# ---- the port's fast road and its watched one (sim/sim.cpp, sim/checker.h) -------------------

mutant(NAME sim-fast-path-lets-data-move
    FILE sim/checker.h
    TEXT [==[if (!allowed_write(value) || ((previous & LINE_CLOCK) && ((previous ^ value) & LINE_DATA)))]==]
    WITH [==[if (!allowed_write(value))]==]
    BREAKS "the data line moving while the clock is high passes unreported"
    TEST Checker.FlagsEachViolationAndPassesItsFixedTwin)

mutant(NAME sim-fast-path-drops-frames
    FILE sim/sim.h
    TEXT [==[        if (model_.edge(static_cast<Edge>(step))) frame_decoded();]==]
    WITH [==[        model_.edge(static_cast<Edge>(step));]==]
    BREAKS "an erase without the unlock key passes unreported when no trace is on"
    TEST Checker.FlagsEachViolationAndPassesItsFixedTwin)

mutant(NAME sim-fast-path-counts-bad-repeats
    FILE sim/sim.cpp
    TEXT [==[    repeat_to_count_ = allowed_write(value) ? value : NO_REPEAT_TO_COUNT;]==]
    WITH [==[    repeat_to_count_ = value;]==]
    BREAKS "a bad value written twice is reported once"
    TEST Checker.FlagsEachViolationAndPassesItsFixedTwin)

mutant(NAME sim-fast-road-skips-the-checker
    FILE sim/sim.h
    TEXT [==[            steps[from][to] = reported ? WHOLE_WAY : static_cast<std::uint8_t>(edge);]==]
    WITH [==[            steps[from][to] = reported && false ? WHOLE_WAY : static_cast<std::uint8_t>(edge);]==]
    BREAKS "a value outside the six, or the data line moving with the clock high, passes unreported when no trace is on"
    TEST Checker.FlagsEachViolationAndPassesItsFixedTwin)

mutant(NAME sim-model-bit-before-the-fall
    FILE sim/device_model.h
    TEXT [==[if (from & ~to & LINE_CLOCK) return to & LINE_DATA ? Edge::FALL_1 : Edge::FALL_0;]==]
    WITH [==[if (from & ~to & LINE_CLOCK) return from & LINE_DATA ? Edge::FALL_1 : Edge::FALL_0;]==]
    BREAKS "the simulated device takes the bit from the write before the clock falls, hiding a tool that moves the data line with it"
    TEST Model.BitIsTheDataLineAsTheClockFalls)

mutant(NAME sim-recorded-road-skips-the-model
    FILE sim/sim.cpp
    TEXT [==[    write_model(value);
    if (WAVEFORM)]==]
    WITH [==[    if (WAVEFORM)]==]
    BREAKS "with a trace on, the device sees no write that changes a line"
    TEST Checker.FlagsEachViolationAndPassesItsFixedTwin)

mutant(NAME sim-recording-misses-repeats
    FILE sim/sim.cpp
    TEXT [==[    if (every_access_) repeat_to_count_ = NO_REPEAT_TO_COUNT;]==]
    WITH [==[]==]
    BREAKS "a recording of the accesses and an interrupt at an access miss the repeated writes"
    TEST Records.EachRunWritesTheTraceAndWaveformItAlwaysHas)

# ---- the records' writer thread (sim/writers.cpp) ---------------------------------------------

mutant(NAME writer-hands-bytes-never-filled
    FILE sim/writers.cpp
    TEXT [==[    sizes_[n % BUFFERS] = used();
    // A handler on this thread]==]
    WITH [==[    sizes_[n % BUFFERS] = BUFFER;
    // A handler on this thread]==]
    BREAKS "each full buffer of a waveform goes out with the stray bytes behind its last record"
    TEST Records.EachRunWritesTheTraceAndWaveformItAlwaysHas)

mutant(NAME writer-buffer-reused-before-written
    FILE sim/writers.cpp
    TEXT [==[const std::uint32_t free_once = n + 1 > BUFFERS - 1 ? n + 1 - (BUFFERS - 1) : 0;]==]
    WITH [==[const std::uint32_t free_once = 0;]==]
    BREAKS "a trace written to a slow disk or pipe has megabytes overwritten by later lines"
    TEST Writers.ARecordTakenSlowlyArrivesWholeAndInOrder)

mutant(NAME writer-handed-one-ahead
    FILE sim/writers.cpp
    TEXT [==[        if ((handed & COUNT) == done) {]==]
    WITH [==[        if ((handed & COUNT) + 1 == done) {]==]
    BREAKS "the writer writes the buffer still being filled, and the trace loses its order"
    TEST Writers.TraceLongerThanItsBufferArrivesWhole)

mutant(NAME writer-last-buffer-not-handed
    FILE sim/writers.cpp
    TEXT [==[    sizes_[n % BUFFERS] = used();
    fill_ = std::uint64_t{n + 1} << HANDED_SHIFT;
    closing_ = true;]==]
    WITH [==[    sizes_[n % BUFFERS] = 0;
    fill_ = std::uint64_t{n + 1} << HANDED_SHIFT;
    closing_ = true;]==]
    BREAKS "lptprog-sim's trace and waveform lose their last megabyte"
    TEST Records.EachRunWritesTheTraceAndWaveformItAlwaysHas)

mutant(NAME writer-handed-buffers-dropped-at-a-drain
    FILE sim/writers.cpp
    TEXT [==[for (std::uint32_t n = stop_writer(); n < handed_now; ++n) {]==]
    WITH [==[for (std::uint32_t n = (stop_writer(), handed_now); n < handed_now; ++n) {]==]
    BREAKS "a run ended by a signal while the disk is behind loses the buffers not yet written"
    TEST Records.ARecordTakenSlowlyIsTheSameWholeOrCut)

mutant(NAME writer-not-waited-for-at-a-drain
    FILE sim/writers.cpp
    TEXT [==[    while (written & WRITING) {]==]
    WITH [==[    while (false) {]==]
    BREAKS "a drain writes the buffer the writer is writing a second time"
    TEST Writers.ARecordTakenSlowlyArrivesWholeAndInOrder)

mutant(NAME writer-takes-signals
    FILE sim/writers.cpp
    TEXT [==[    pthread_sigmask(SIG_BLOCK, &all, &before);
    const bool started]==]
    WITH [==[    const bool started]==]
    BREAKS "Ctrl-C may land on the writer's thread, where no handler ends the run"
    TEST Writers.TheWritersThreadBlocksEverySignalAndEndsWithTheRecord)

mutant(NAME writer-outlives-its-record
    FILE sim/writers.cpp
    TEXT [==[    const char* failure = finish();
    join_writer();]==]
    WITH [==[    const char* failure = finish();]==]
    BREAKS "a closed record's writer thread stays behind in the process"
    TEST Writers.TheWritersThreadBlocksEverySignalAndEndsWithTheRecord)

mutant(NAME vcd-handed-before-its-last-step
    FILE sim/front_end.cpp
    TEXT [==[        vcd->end(the_port.accesses());
        vcd->file().close_in_background();]==]
    WITH [==[        vcd->file().close_in_background();
        vcd->end(the_port.accesses());]==]
    BREAKS "the waveform ends before the run's last access, which viewers then leave out"
    TEST Records.EachRunWritesTheTraceAndWaveformItAlwaysHas)

# ---- the records' text, made on the writer's thread (sim/writers.h, sim/writers.cpp) ---------

mutant(NAME trace-run-of-repeats-as-one-line
    FILE sim/record_text.cpp
    TEXT [==[            o += repeated * TRACE_LINE;]==]
    WITH [==[            o += (repeated > 0) * TRACE_LINE;]==]
    BREAKS "the trace shows a run of repeated writes as a single write"
    TEST Writers.RunsOfRepeatedWritesOfAnyLengthArriveWhole)

mutant(NAME trace-long-run-cut-short
    FILE sim/writers.h
    TEXT [==[            repeats(count - MOST_REPEATS);]==]
    WITH [==[]==]
    BREAKS "a trace loses the repeated writes of a long run beyond 31"
    TEST Writers.RunsOfRepeatedWritesOfAnyLengthArriveWhole)

mutant(NAME vcd-time-carry-lost
    FILE sim/record_text.cpp
    TEXT [==[        time.digits += ((~time.digits >> 7) & BYTES) * BIAS;]==]
    WITH [==[]==]
    BREAKS "a waveform's times go wrong where a digit carries, from #10 on"
    TEST Writers.VcdTimesAreTheNumbersAsWritten)

mutant(NAME vcd-gap-of-256-in-a-byte
    FILE sim/writers.h
    TEXT [==[if (later - 1 < 0xFF) {]==]
    WITH [==[if (later - 1 < 0x100) {]==]
    BREAKS "a step 256 accesses or nanoseconds after the last one gets a time out of nothing"
    TEST Writers.VcdTimesAreTheNumbersAsWritten)

mutant(NAME vcd-twentieth-digit-lost
    FILE sim/record_text.cpp
    TEXT [==[    while (to >= time.wider_at && time.width < 20) {]==]
    WITH [==[    while (to >= time.wider_at && time.width < 19) {]==]
    BREAKS "a time of twenty digits loses its first one"
    TEST Writers.VcdTimesAreTheNumbersAsWritten)

mutant(NAME trace-data-reads-left-out
    FILE sim/record_text.cpp
    TEXT [==[{&DATA_READ_LINES, 2, false},]==]
    WITH [==[{&DATA_READ_LINES, 0, false},]==]
    BREAKS "the trace leaves out every data read, and each delay with it"
    TEST Writers.TraceHasOneLinePerAccessInOrder)

mutant(NAME vcd-mask-never-shown
    FILE sim/sim.h
    TEXT [==[masked_bit_ = enabled ? 0 : VcdWriter::MASKED_BIT;]==]
    WITH [==[masked_bit_ = 0;]==]
    BREAKS "the waveform never shows interrupts masked"
    TEST Writers.MaskChangeAfterARepeatedWriteShowsAtTheNextAccess)

mutant(NAME writer-text-buffer-made-each-time
    FILE sim/writers.cpp
    TEXT [==[        char* out = text_.get();]==]
    WITH [==[        text_.reset(new char[TEXT]);
        char* out = text_.get();]==]
    BREAKS "a run with a trace allocates after the key, more the longer it runs"
    TEST Allocations.MoreDeviceWorkAllocatesNoMore)

mutant(NAME writer-write-error-forgotten
    FILE sim/writers.cpp
    TEXT [==[    if (error_ == 0 && size > 0 && !write_all(fd_, data, size)) error_ = errno;]==]
    WITH [==[    if (error_ == 0 && size > 0) write_all(fd_, data, size);]==]
    BREAKS "a trace cut by a full disk or a file size limit is put in place as if it were whole"
    TEST Records.ARecordCutByAFileSizeLimitIsRemovedAndSaidSo)
