# Mutation rows of the one number reader, the standard descriptors and the end a signal makes
# (util/); their tests are those of the callers. The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

# ---- the platform (platform/) ---------------------------------------------------------------

mutant(NAME standard-error-left-closed
    FILE util/descriptors.h
    TEXT [==[    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {]==]
    WITH [==[    for (int fd = 0; fd <= 1; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {]==]
    BREAKS "a closed standard error is not opened on /dev/null, so a file can take its place"
    TEST CliDescriptors.ClosedStandardDescriptorsAreOpenedOnDevNull)

# ---- the one number reader (util/number.h) ---------------------------------------------------

mutant(NAME number-below-lowest-taken
    FILE util/number.h
    TEXT [==[    if (number < lowest) return Reading::TOO_SMALL;]==]
    WITH [==[    if (number + 1 < lowest) return Reading::TOO_SMALL;]==]
    BREAKS "the number just below a range is taken: --busy 0 gives a device that is never busy"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME number-trailing-taken
    FILE util/number.h
    TEXT [==[    } else if (stop != end) {]==]
    WITH [==[    } else if (false) {]==]
    BREAKS "a number followed by other characters is taken for the number alone"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

mutant(NAME number-overflow-read-as-zero
    FILE util/number.h
    TEXT [==[if (error == std::errc::result_out_of_range || number > highest)]==]
    WITH [==[if (number > highest)]==]
    BREAKS "a number too long for 64 bits is not said to be too large"
    TEST FrontEnd.BadOptionOrFileIsOneLineAndStatus2BeforeAnything)

# ---- the key wait, the terminal, the port choice, the pacing, GPIO, ppdev, the privilege drop --

mutant(NAME choice-line-wraps-at-64-bits
    FILE util/number.h
    TEXT [==[if (error == std::errc::result_out_of_range || number > highest) return Reading::TOO_LARGE;]==]
    WITH [==[if (number > highest) return Reading::TOO_LARGE;]==]
    BREAKS "a GPIO line beyond 64 bits reads as line 0, and the run drives it"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

# ---- the end a signal makes (util/signals.h) -------------------------------------------------

mutant(NAME signal-end-said-as-success
    FILE util/signals.h
    TEXT [==[    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    _exit(128 + sig);]==]
    WITH [==[    _exit(0);]==]
    BREAKS "a simulator run ended by SIGTERM after its records are in place exits 0, as if it had finished"
    TEST FrontEnd.SignalEndsTheRunWithItsOwnStatusAfterTheSimulators)

mutant(NAME record-signal-end-said-as-success
    FILE platform/record/files.cpp
    TEXT [==[    end_as_the_signal_would(sig);]==]
    WITH [==[    _exit(sig - sig);]==]
    BREAKS "a hardware run ended by SIGTERM exits 0 once its trace is in place, as if it had finished"
    TEST Records.ASignalMidRunLeavesATraceTheJudgeReadsAsCut)

# ---- a time as the judge and the wiring check show it (util/duration.h) ---------------------

mutant(NAME duration-nanoseconds-as-microseconds
    FILE util/duration.h
    TEXT [==[    if (ns < 1000) {]==]
    WITH [==[    if (ns < 100) {]==]
    BREAKS "the judge and the wiring check show a wait of 700 ns as 0.7 us"
    TEST Judge.ShowsEachTimeInTheUnitThatFitsIt)
