# Mutation rows of the platform: the port drivers, the console, pacing and privileges (platform/).
# The format and the rules are in tests/mutants/mutants.cmake, which includes this file.

# ---- the platform (platform/) ---------------------------------------------------------------

mutant(NAME closed-pipe-kills
    FILE platform/console.cpp
    TEXT [==[    std::signal(SIGPIPE, SIG_IGN);]==]
    WITH [==[]==]
    BREAKS "a closed pipe on standard output ends the run half way through the device"
    TEST CliSignals.ClosedPipeOnStandardOutputDoesNotStopTheRun)

mutant(NAME key-wait-echoes
    FILE platform/console.cpp
    TEXT [==[~static_cast<tcflag_t>(ICANON | ECHO | ISIG)]==]
    WITH [==[~static_cast<tcflag_t>(ICANON | ISIG)]==]
    BREAKS "the key is echoed on the terminal"
    TEST CliKeyWait.OneKeyOnATerminalEndsTheWaitUnechoedAndTheTerminalIsRestored)

mutant(NAME ppdev-never-released
    FILE platform/drivers/ppdev.cpp
    TEXT [==[    ioctl(port_fd, PPRELEASE);]==]
    WITH [==[]==]
    BREAKS "the parallel port is closed without being released"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME output-failure-unsaid
    FILE platform/console.cpp
    TEXT [==[if (output_error == 0) return status;]==]
    WITH [==[if (output_error >= 0) return status;]==]
    BREAKS "a standard output that could not be written ends the run as a success, unsaid"
    TEST CliOutput.AFullDeviceIsOneLineOnStandardErrorOnceTheRunHasEnded)

mutant(NAME output-closed-pipe-is-failure
    FILE platform/console.cpp
    TEXT [==[if (error != EPIPE && output_error == 0) output_error = error;]==]
    WITH [==[if (output_error == 0) output_error = error;]==]
    BREAKS "a reader that went away turns a whole run into a failure"
    TEST CliSignals.ClosedPipeOnStandardOutputDoesNotStopTheRun)

mutant(NAME setuid-takes-any-base
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[    return kernel_lists_base(given_base);]==]
    WITH [==[    return true;]==]
    BREAKS "a setuid run takes from the caller's environment an I/O base that no port has"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME ppdev-lock-shared
    FILE platform/drivers/ppdev.cpp
    TEXT [==[if (flock(fd, LOCK_EX | LOCK_NB) != 0) {]==]
    WITH [==[if (flock(fd, LOCK_SH | LOCK_NB) != 0) {]==]
    BREAKS "two runs share one parallel port"
    TEST HardwareBuild.ASecondRunOnAPortInUseIsOneLine)

mutant(NAME gpio-return-inverted
    FILE platform/drivers/gpio.cpp
    TEXT [==[return (values.bits & RETURN_LINE) != 0 ? STATUS_RETURN : 0;]==]
    WITH [==[return (values.bits & RETURN_LINE) != 0 ? 0 : STATUS_RETURN;]==]
    BREAKS "on GPIO lines a busy device reads as ready and every bit clocked in is inverted"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-waits-without-reading
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    while (asked < transfer.end) {
        if (reading != nullptr) finish_reading();
        keep_reading();
    }]==]
    WITH [==[]==]
    BREAKS "a long run of writes to an FTDI chip waits while the chip's receive FIFO is full, and the run stalls"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-sample-gives-the-outputs
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[*sample.into = status_of(read_back[sample.at - reading_from]);]==]
    WITH [==[*sample.into = status_of(on_the_pins);]==]
    BREAKS "on an FTDI chip a received bit is read from the outputs, not from the return line"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-transfer-per-access
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    if (filled == TRANSFER_BYTES) [[unlikely]]]==]
    WITH [==[    if (filled == 1) [[unlikely]]]==]
    BREAKS "every access to an FTDI chip is a USB transfer of its own, thousands of round trips more"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-interface-b-on-any-chip
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[            if (choice.interface == 1 && !k.two_interfaces) continue;]==]
    WITH [==[]==]
    BREAKS "ftdi:B with only an FT232H attached says the chip is in use instead of that none has an interface B"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-serial-ignored
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[            if (choice.serial != nullptr && std::strcmp(serial, choice.serial) != 0) continue;]==]
    WITH [==[]==]
    BREAKS "a serial number in ftdi: is ignored and another chip is taken"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-rate-rounded-faster
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[std::uint64_t eighths = (wanted + per - 1) / per;]==]
    WITH [==[std::uint64_t eighths = wanted / per;]==]
    BREAKS "an FTDI chip's clock is rounded to accesses shorter than the floor"
    TEST FtdiBuild.TheFloorSetsTheChipsClock)

mutant(NAME ftdi-floor-below-fastest-taken
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[    if (std::uint64_t{floor_ns} * k.fastest_rate * k.bytes_per_rate < NS_PER_S) return 0;]==]
    WITH [==[]==]
    BREAKS "a floor shorter than the FTDI chip's fastest access is taken, and the accesses last longer than asked"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-latency-default
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[constexpr unsigned char LATENCY_MS = 1;]==]
    WITH [==[constexpr unsigned char LATENCY_MS = 16;]==]
    BREAKS "every round trip to an FTDI chip waits 16 ms for the chip's latency timer instead of 1 ms"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-lines-twice
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[            if (bits[j] == bits[i]) {
                refuse_port_value("bit %u given twice; the five bits must differ", bits[i]);
            }]==]
    WITH [==[]==]
    BREAKS "ftdi: takes one bit for two of the adapter's lines"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-setuid-any-device
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[    if (chosen.vendor != FTDI_VENDOR) return false;]==]
    WITH [==[    if (chosen.vendor != FTDI_VENDOR) return true;]==]
    BREAKS "a setuid run opens the USB device of any vendor that ftdi: names"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME output-line-named-lptprog
    FILE platform/console.cpp
    TEXT [==["%s: standard output: %s\n", platform_program_name,]==]
    WITH [==["%s: standard output: %s\n", "lptprog",]==]
    BREAKS "lptprog-pins says lptprog when its standard output cannot be written"
    TEST WiringCheck.OutputThatCannotBeWrittenIsSaidInItsOwnName)

# ---- the port drivers and their order (platform/hw_*.cpp) ------------------------------------

mutant(NAME drivers-reasons-run-together
    FILE platform/hw_port.cpp
    TEXT [==[        if (asked++ > 0) note_why_not_taken("; ");]==]
    WITH [==[        asked++;]==]
    BREAKS "the reasons of ppdev and of direct I/O run together in the one line"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME drivers-no-fallback
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[    .stands_in_for = &PPDEV_DRIVER,]==]
    WITH [==[    .stands_in_for = nullptr,]==]
    BREAKS "a named ppdev node that cannot be had is never tried by direct I/O at its base"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME drivers-other-node-taken-as-port
    FILE platform/hw_port.cpp
    TEXT [==[if (choice->named) refuse_port_choice();]==]
    WITH [==[if (false) refuse_port_choice();]==]
    BREAKS "a path in LPTPROG_PORT that is no ppdev node is tried as a port instead of refused"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME direct-first-port-without-base
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[if (first_port && (!choice.secure || kernel_lists_base(*base))) {]==]
    WITH [==[if (first_port && false) {]==]
    BREAKS "the first port is no longer tried at 0x378 when the kernel lists no base for it"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ppdev-hint-lost
    FILE platform/drivers/ppdev.cpp
    TEXT [==[    note_system_reason(error, hint(error));
    return PORT_REFUSED;
}]==]
    WITH [==[    note_system_reason(error, nullptr);
    return PORT_REFUSED;
}]==]
    BREAKS "a ppdev node that cannot be opened says no longer what to do about it"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME gpio-wiring-unnamed
    FILE platform/drivers/gpio.cpp
    TEXT [==[        wiring->place[i] = places[i];]==]
    WITH [==[]==]
    BREAKS "lptprog-pins on GPIO lines shows the parallel port's pins instead of the chip's lines"
    TEST WiringCheck.RunsOnGpioLines)

mutant(NAME choice-value-shown-raw
    FILE platform/console.cpp
    TEXT [==[        if (*p >= 0x20 && *p < 0x7F) {]==]
    WITH [==[        if (*p != 0) {]==]
    BREAKS "a refused LPTPROG_PORT is shown with its control characters, which act on the terminal"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

# ---- lptprog-image: the forms it tells apart and what check answers (companion/image/) ---------

mutant(NAME direct-pokes-another-drivers-region
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[    if (const char* region = io_region_of_another_driver(base, PORT_SPAN)) {
        note_why_not_taken("I/O base 0x%x: %s in /proc/ioports, not to a parallel port",
                           static_cast<unsigned>(base), region);
        return PORT_REFUSED;
    }
]==]
    WITH [==[]==]
    BREAKS "direct I/O is given a base that the kernel lists for the interrupt controller or the keyboard"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-containing-only
    FILE platform/drivers/direct/ioports.cpp
    TEXT [==[first <= high && last >= low]==]
    WITH [==[first <= low && last >= high]==]
    BREAKS "a base whose registers reach only partly into another driver's region is taken"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-parport-a-driver
    FILE platform/drivers/direct/ioports.cpp
    TEXT [==[!starts_with(name, length, "parport") && ]==]
    WITH [==[]==]
    BREAKS "the parallel port's own region in /proc/ioports refuses the port itself"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-pci-address-a-driver
    FILE platform/drivers/direct/ioports.cpp
    TEXT [==[    if (length != sizeof SHAPE - 1) return false;]==]
    WITH [==[    if (length != sizeof SHAPE - 1 || length > 0) return false;]==]
    BREAKS "a card's range with no driver bound refuses a base inside it, such as a PCI port card's"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME setuid-guesses-the-usual-base
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[if (first_port && (!choice.secure || kernel_lists_base(*base))) {]==]
    WITH [==[if (first_port) {]==]
    BREAKS "a setuid run without ppdev pokes 0x378 though the kernel lists no port there"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

# ---- the English line behind a failure's message ---------------------------------------------

mutant(NAME shown-cut-at-81
    FILE platform/console.cpp
    TEXT [==[        if (characters == SHOWN_CHARACTERS) {]==]
    WITH [==[        if (characters == SHOWN_CHARACTERS + 1) {]==]
    BREAKS "a file name is cut behind 81 characters, not 80"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME shown-control-bytes-raw
    FILE platform/console.cpp
    TEXT [==[        if (*p >= 0x20 && *p < 0x7F) {]==]
    WITH [==[        if (*p >= 0x01 && *p < 0x7F) {]==]
    BREAKS "control bytes of a file name reach the terminal"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

# ---- the manual pages and the way out of the prompt -----------------------------------------

mutant(NAME kill-at-prompt-leaves-terminal-raw
    FILE platform/console.cpp
    TEXT [==[void on_fatal_signal_in_wait(int sig) {
    restore_terminal();]==]
    WITH [==[void on_fatal_signal_in_wait(int sig) {]==]
    BREAKS "a run abandoned at the prompt with kill leaves the terminal without echo"
    TEST Commands.AKillAtThePromptAbandonsTheRunWithTheLinesAtRest)

# ---- the port lines ---------------------------------------------------------------------------

mutant(NAME port-line-on-stdout
    FILE platform/hw_port.cpp
    TEXT [==[    std::vfprintf(stderr, format, args);]==]
    WITH [==[    std::vfprintf(stdout, format, args);]==]
    BREAKS "the port's line goes to standard output among the tool's texts"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ppdev-node-shown-raw
    FILE platform/drivers/ppdev.cpp
    TEXT [==[    note_why_not_taken("%s: ", escaped(node));]==]
    WITH [==[    note_why_not_taken("%s: ", node);]==]
    BREAKS "a node's name from LPTPROG_PORT reaches the terminal with its control bytes, uncut"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME modprobe-for-a-wrong-name
    FILE platform/drivers/ppdev.cpp
    TEXT [==[return some_ppdev_node() ? nullptr : "modprobe ppdev";]==]
    WITH [==[return some_ppdev_node() && false ? nullptr : "modprobe ppdev";]==]
    BREAKS "a mistyped node is answered with modprobe ppdev, though ppdev is there"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ioperm-enosys-without-hint
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[        case ENOSYS:]==]
    WITH [==[        case ENOSYS + 1000:]==]
    BREAKS "a kernel without port access is not told to use ppdev"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME gpio-count-not-said
    FILE platform/drivers/gpio.cpp
    TEXT [==[    if (count != ADAPTER_LINES) {]==]
    WITH [==[    if (count != ADAPTER_LINES) return false;
    if (false) {]==]
    BREAKS "four or six GPIO offsets get the generic not-a-port line"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME gpio-repeat-not-said
    FILE platform/drivers/gpio.cpp
    TEXT [==[            if (offsets[j] == offsets[i]) {]==]
    WITH [==[            if (offsets[j] == offsets[i]) {
                return false;]==]
    BREAKS "a GPIO offset given twice gets the generic not-a-port line"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME guessed-base-not-said
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[    if (guessed) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "a silent device behind the guessed 0x378 reads as an empty adapter, not a missing port"
    TEST HardwareGuess.ASilentDeviceBehindAGuessedBaseIsSaidToBeSo)

# ---- the one number reader (util/number.h) ---------------------------------------------------

mutant(NAME gpio-offset-leading-zero
    FILE platform/drivers/gpio.cpp
    TEXT [==[    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return nullptr;]==]
    WITH [==[]==]
    BREAKS "a GPIO chip or line number with a leading zero is taken, naming another chip"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

# ---- the key wait, the terminal, the port choice, the pacing, GPIO, ppdev, the privilege drop --

mutant(NAME key-wait-takes-ignored-signals
    FILE platform/console.cpp
    TEXT [==[        if (saved_actions[i].sa_handler != SIG_IGN)
            set_handler(WAIT_SIGNALS[i], on_fatal_signal_in_wait);]==]
    WITH [==[        set_handler(WAIT_SIGNALS[i], on_fatal_signal_in_wait);]==]
    BREAKS "a run under nohup ends at a hang-up while it waits for the key"
    TEST CliKeyWait.SignalsIgnoredWhenTheToolStartedStayIgnoredInTheWait)

mutant(NAME terminal-output-gathered
    FILE platform/console.cpp
    TEXT [==[int mode = isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;]==]
    WITH [==[int mode = _IOFBF;]==]
    BREAKS "on a terminal the dump shows only in pieces of 4 KiB, not line by line as it is read"
    TEST CliOutput.OnATerminalEachLineIsWrittenAsItIsPrinted)

mutant(NAME choice-empty-port-refused
    FILE platform/hw_choice.cpp
    TEXT [==[if (port != nullptr && *port != '\0') {]==]
    WITH [==[if (port != nullptr) {]==]
    BREAKS "an empty LPTPROG_PORT is refused instead of meaning the first port"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME choice-line-above-largest
    FILE platform/drivers/gpio.cpp
    TEXT [==[LARGEST_LINE_OFFSET = 65535;]==]
    WITH [==[LARGEST_LINE_OFFSET = 65536;]==]
    BREAKS "GPIO line 65536 is taken as a line and asked of the chip"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME choice-adjacent-line-twice
    FILE platform/drivers/gpio.cpp
    TEXT [==[        for (unsigned j = 0; j < i; ++j) {
            if (offsets[j] == offsets[i]) {]==]
    WITH [==[        for (unsigned j = 0; j + 1 < i; ++j) {
            if (offsets[j] == offsets[i]) {]==]
    BREAKS "a GPIO line named twice in a row is taken for two lines"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME choice-longest-floor-refused
    FILE platform/hw_choice.cpp
    TEXT [==[read_number(text, 10, 0, LONGEST_ACCESS_FLOOR_NS, &value)]==]
    WITH [==[read_number(text, 10, 0, LONGEST_ACCESS_FLOOR_NS - 1, &value)]==]
    BREAKS "LPTPROG_ACCESS_NS=1000000, the longest floor, is refused"
    TEST HardwareBuild.EveryFloorUpToAMillisecondIsTaken)

mutant(NAME choice-del-shown-raw
    FILE platform/console.cpp
    TEXT [==[if (*p >= 0x20 && *p < 0x7F) {]==]
    WITH [==[if (*p >= 0x20 && *p <= 0x7F) {]==]
    BREAKS "a DEL in a refused LPTPROG_PORT reaches the terminal as it stands"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME pace-deadline-relative
    FILE platform/hw_pace.cpp
    TEXT [==[clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);]==]
    WITH [==[clock_nanosleep(CLOCK_MONOTONIC, 0, &until, nullptr);]==]
    BREAKS "a long floor sleeps for the deadline's whole clock value instead of until it"
    TEST Pacing.EachAccessEndsTheFloorAfterTheOneBefore)

mutant(NAME pace-short-floor-slept
    FILE platform/hw_pace.cpp
    TEXT [==[if (now < due && due - now > SLEEP_FROM_NS) {]==]
    WITH [==[if (now < due) {]==]
    BREAKS "every short floor sleeps, and each wake-up stretches the access many times over"
    TEST Pacing.EachAccessEndsTheFloorAfterTheOneBefore)

mutant(NAME pace-early-wake-kept
    FILE platform/hw_pace.cpp
    TEXT [==[        now = monotonic_ns();
    }]==]
    WITH [==[        now = due;
    }]==]
    BREAKS "an access whose sleep a signal ends early is shorter than the floor"
    TEST Pacing.EachAccessEndsTheFloorAfterTheOneBefore)

mutant(NAME pace-counts-from-deadline
    FILE platform/hw_pace.cpp
    TEXT [==[    last_access_ns = now;
}]==]
    WITH [==[    last_access_ns = due;
}]==]
    BREAKS "after a late wake the next floor counts from the missed deadline, so two accesses come closer than the floor"
    TEST Pacing.EachAccessEndsTheFloorAfterTheOneBefore)

mutant(NAME gpio-eopnotsupp-not-asked-again
    FILE platform/drivers/gpio.cpp
    TEXT [==[return error == EINVAL || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;]==]
    WITH [==[return error == EINVAL || error == KERNEL_ENOTSUPP;]==]
    BREAKS "a chip that refuses the pull-up with EOPNOTSUPP ends the run instead of being asked again"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-enotsupp-not-asked-again
    FILE platform/drivers/gpio.cpp
    TEXT [==[return error == EINVAL || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;]==]
    WITH [==[return error == EINVAL || error == EOPNOTSUPP;]==]
    BREAKS "a chip whose driver refuses the pull-up with the kernel's ENOTSUPP ends the run"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-outputs-start-high
    FILE platform/drivers/gpio.cpp
    TEXT [==[rest.attr.values = 0;]==]
    WITH [==[rest.attr.values = OUTPUT_LINES;]==]
    BREAKS "the GPIO outputs start high, so the device sees enable and reset before the prompt"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-lost-lines-left-driving
    FILE platform/drivers/gpio.cpp
    TEXT [==[    gpio_v2_line_values rest = {lines_of(LINES_AT_REST), OUTPUT_LINES};
    ioctl(lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &rest);]==]
    WITH [==[]==]
    BREAKS "a GPIO run whose chip fails mid-run leaves the lines driving the device"
    TEST HardwareBuild.AnAccessThatFailsEndsTheRunWithTheLinesPutToRest)

mutant(NAME gpio-pull-up-said-when-refused
    FILE platform/drivers/gpio.cpp
    TEXT [==[        pulled_up = false;
        lines = request_lines(offsets, platform_program_name, false);]==]
    WITH [==[        lines = request_lines(offsets, platform_program_name, false);]==]
    BREAKS "lptprog-pins says the chip's pull-up holds the return line when the chip refused one"
    TEST WiringCheck.RunsOnGpioLines)

mutant(NAME gpio-line-count-off-by-one
    FILE platform/drivers/gpio.cpp
    TEXT [==[if (offsets[i] >= info.lines) {]==]
    WITH [==[if (offsets[i] > info.lines) {]==]
    BREAKS "a line one past the chip's last is asked for, and the refusal does not say the chip has no such line"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ppdev-lost-lines-left-driving
    FILE platform/drivers/ppdev.cpp
    TEXT [==[    std::uint8_t rest = LINES_AT_REST;
    ioctl(port_fd, PPWDATA, &rest);]==]
    WITH [==[]==]
    BREAKS "a parallel port that fails mid-run is left driving the device"
    TEST HardwareBuild.AnAccessThatFailsEndsTheRunWithTheLinesPutToRest)

mutant(NAME ppdev-any-character-device
    FILE platform/drivers/ppdev.cpp
    TEXT [==[return S_ISCHR(node.st_mode) && major(node.st_rdev) == PP_MAJOR;]==]
    WITH [==[return S_ISCHR(node.st_mode);]==]
    BREAKS "LPTPROG_PORT naming another driver's device opens it and sends it the port's requests"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME ppdev-in-use-unsaid
    FILE platform/drivers/ppdev.cpp
    TEXT [==[        if (error == EWOULDBLOCK) return PORT_IN_USE;
        note_why_not_taken("flock %s: ", escaped(node));]==]
    WITH [==[        note_why_not_taken("flock %s: ", escaped(node));]==]
    BREAKS "a second run on a port in use is told of a failed lock instead of the other process"
    TEST HardwareBuild.ASecondRunOnAPortInUseIsOneLine)

mutant(NAME privileges-root-setgid-refused
    FILE platform/privileges.cpp
    TEXT [==[    if (ruid == 0) return nullptr;]==]
    WITH [==[]==]
    BREAKS "root running a setgid install is refused because it could take the group back"
    TEST PrivilegeDrop.GivesUpRaisedIdsForGood)

mutant(NAME privileges-saved-group-kept
    FILE platform/privileges.cpp
    TEXT [==[setresgid(rgid, rgid, rgid)]==]
    WITH [==[setresgid(rgid, rgid, static_cast<gid_t>(-1))]==]
    BREAKS "a setgid run keeps the raised group as its saved id and is refused"
    TEST PrivilegeDrop.GivesUpRaisedIdsForGood)

# ---- the prompt's way out (platform/console.cpp) ---------------------------------------------

mutant(NAME prompt-names-parent-id
    FILE platform/console.cpp
    TEXT [==[    return static_cast<long>(getpid());]==]
    WITH [==[    return static_cast<long>(getppid());]==]
    BREAKS "the prompt tells the operator to kill another process than the run"
    TEST CliKeyWait.AWaitOnATerminalSaysHowToLeaveItByTheRunsId)

mutant(NAME prompt-terminal-test-on-output
    FILE platform/console.cpp
    TEXT [==[    return isatty(STDIN_FILENO) != 0;]==]
    WITH [==[    return isatty(STDOUT_FILENO) != 0;]==]
    BREAKS "with the prompt going into a file the screen stays blank and the run looks hung"
    TEST CliKeyWait.AWaitOnATerminalSaysHowToLeaveItByTheRunsId)

mutant(NAME console-note-before-output
    FILE platform/console.cpp
    TEXT [==[void console_say(const char* line) {
    std::fflush(stdout);]==]
    WITH [==[void console_say(const char* line) {]==]
    BREAKS "in a log of both outputs the prompt's English line comes before the prompt"
    TEST Commands.OneLogOfBothOutputsReadsInOrder)

mutant(NAME port-clock-seconds-short
    FILE platform/hw_clock.cpp
    TEXT [==[static_cast<std::uint64_t>(now.tv_sec) * 1000 +]==]
    WITH [==[static_cast<std::uint64_t>(now.tv_sec) * 100 +]==]
    BREAKS "a silent wait on a real port is said to be long only after twenty seconds"
    TEST LongWait.AWaitOfMoreThanTwoSecondsOnAnFtdiChipSaysSoOnceWithTheRunsId)

# ---- a silent device and bytes that read wrong, on every driver (the simulator's faults) -------

mutant(NAME silent-line-names-ppdev-as-direct
    FILE platform/drivers/ppdev.cpp
    TEXT [==[    .name = "ppdev",]==]
    WITH [==[    .name = "direct I/O",]==]
    BREAKS "a silent device on ppdev is said to be on direct I/O"
    TEST FaultSettings.EndRunsOnPpdevAsOnTheSimulator)

mutant(NAME silent-line-names-gpio-as-ppdev
    FILE platform/drivers/gpio.cpp
    TEXT [==[    .name = "GPIO",]==]
    WITH [==[    .name = "ppdev",]==]
    BREAKS "a silent device on GPIO lines is said to be on ppdev"
    TEST FaultSettings.EndRunsOnGpioLinesAsOnTheSimulator)

mutant(NAME silent-line-names-ftdi-as-direct
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[    .name = "FTDI",]==]
    WITH [==[    .name = "direct I/O",]==]
    BREAKS "a silent device on an FTDI chip is said to be on direct I/O"
    TEST FaultSettings.EndRunsOnAnFtdiChipAsOnTheSimulator)

mutant(NAME silent-gpio-cause-of-a-port
    FILE platform/drivers/gpio.cpp
    TEXT [==[    wiring->elsewhere = "other lines";]==]
    WITH [==[]==]
    BREAKS "a silent device on GPIO lines is blamed on another parallel port instead of other lines"
    TEST FaultSettings.EndRunsOnGpioLinesAsOnTheSimulator)

mutant(NAME ftdi-release-drops-the-rest
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    ended = true;
    resolve_all();]==]
    WITH [==[    ended = true;]==]
    BREAKS "a run on an FTDI chip that stops at a silent device leaves the lines driving it: the queued write that puts them to rest never goes out"
    TEST FaultSettings.EndRunsOnAnFtdiChipAsOnTheSimulator)

# ---- the faults of USB on an FTDI chip ----------------------------------------------------------

mutant(NAME ftdi-short-read-taken-whole
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[if (got < 0 || static_cast<std::uint64_t>(got) != size) cut_short("read", got, size);]==]
    WITH [==[if (got < 0) cut_short("read", got, size);]==]
    BREAKS "an FTDI read that brings fewer bytes than asked is taken whole, the bytes it did not bring read as stale samples"
    TEST FtdiFaults.ReadingNeverTakesBytesThatDidNotCome)

mutant(NAME ftdi-failed-read-taken
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[if (got < 0 || static_cast<std::uint64_t>(got) != size) cut_short("read", got, size);]==]
    WITH [==[if (got >= 0 && static_cast<std::uint64_t>(got) != size) cut_short("read", got, size);]==]
    BREAKS "an FTDI read that times out is taken as done, whatever its buffer held taken as samples"
    TEST FtdiFaults.ProgrammingEndsAtTheTransferThatFailed)

mutant(NAME ftdi-short-write-unnoticed
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    if (got != size) {]==]
    WITH [==[    if (got < 0) {]==]
    BREAKS "an FTDI write that ends short goes unnoticed, and the bytes of the writes after it are taken for the ones it did not send"
    TEST FtdiFaults.ProgrammingEndsAtTheTransferThatFailed)

mutant(NAME ftdi-failed-write-unnoticed
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    if (got != size) {]==]
    WITH [==[    if (got > 0 && got != size) {]==]
    BREAKS "an FTDI write that ends with an error goes unnoticed, and the run ends later on another transfer's line"
    TEST FtdiFaults.ProgrammingEndsAtTheTransferThatFailed)

mutant(NAME ftdi-short-transfer-said-with-libftdis-text
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    exit_with_line("%s: a USB transfer failed: a %s of %llu bytes ended after %d",
                   ftdi_port::port_name(), transfer, bytes, got);]==]
    WITH [==[    exit_with_line("%s: a USB transfer failed: %s", ftdi_port::port_name(),
                   ftdi_get_error_string(chip));]==]
    BREAKS "an FTDI transfer that ends short is said with libftdi's text, which is empty or left from an earlier call"
    TEST FtdiFaults.ReadingNeverTakesBytesThatDidNotCome)

mutant(NAME ftdi-failed-transfer-said-as-short
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    if (got < 0)
        exit_with_line(]==]
    WITH [==[    if (false)
        exit_with_line(]==]
    BREAKS "an FTDI transfer that times out is said to have ended after -1 bytes"
    TEST FtdiFaults.ProgrammingEndsAtTheTransferThatFailed)

# ---- each driver owns itself: its row's capabilities and the wiring it names ------------------

mutant(NAME ftdi-said-signal-safe
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[    .signal_safe = false,]==]
    WITH [==[    .signal_safe = true,]==]
    BREAKS "a signal that ends lptprog-pins on an FTDI chip writes the lines from its handler, through no write at all"
    TEST WiringCheck.EachEndSignalPutsAnFtdiChipsLinesToRest)

mutant(NAME ftdi-silence-blamed-on-another-port
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[    wiring->elsewhere = "other bits of the chip";]==]
    WITH [==[]==]
    BREAKS "a device that does not answer behind an FTDI chip is said to be on another port"
    TEST Drivers.TheLineOfASilentDeviceNamesThePortAndWhereElseTheAdapterMayBe)


mutant(NAME wiring-driver-unnamed
    FILE platform/hw_port.cpp
    TEXT [==[                wiring.driver = driver->name;]==]
    WITH [==[]==]
    BREAKS "the line of a silent device names no driver beside the port"
    TEST Drivers.TheLineOfASilentDeviceNamesThePortAndWhereElseTheAdapterMayBe)

# ---- what an ftdi: value that is wrong says -----------------------------------------------------

mutant(NAME ftdi-bit-twice-unsaid
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[                refuse_port_value("bit %u given twice; the five bits must differ", bits[i]);]==]
    WITH [==[                return false;]==]
    BREAKS "an ftdi: bit given twice gets the generic not-a-port line"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-bit-beyond-7-taken
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[        if (bits[i] > HIGHEST_BIT) {]==]
    WITH [==[        if (bits[i] > HIGHEST_BIT + 1) {]==]
    BREAKS "ftdi: takes bit 8 of an interface that has bits 0 to 7"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-bit-count-unsaid
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[    if (count != ADAPTER_LINES) {]==]
    WITH [==[    if (count != ADAPTER_LINES) return false;
    if (false) {]==]
    BREAKS "four or six ftdi: bits get the generic not-a-port line"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-interface-unknown-unsaid
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[        refuse_port_value("no interface %.*s; it takes A or B", static_cast<int>(length), p);]==]
    WITH [==[        return false;]==]
    BREAKS "ftdi:C gets the generic not-a-port line, not that there is no interface C"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-serial-too-long-unsaid
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[        refuse_port_value("a serial number of %zu characters; it takes at most %zu", length,
                          LONGEST_SERIAL);]==]
    WITH [==[        return false;]==]
    BREAKS "a serial number too long in ftdi: gets the generic not-a-port line"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-ids-need-a-slash
    FILE platform/drivers/ftdi/ftdi.cpp
    TEXT [==[    } else if (starts_with_usb_id(p)) {]==]
    WITH [==[    } else if (starts_with_usb_id(p) && false) {]==]
    BREAKS "ftdi:VID:PID with nothing after it is refused for want of a slash"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-no-chip-no-next-step
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[refuse("ftdi: no %s found; %s", ftdi_port::chip_names(), check);]==]
    WITH [==[refuse("ftdi: no %s found", ftdi_port::chip_names());]==]
    BREAKS "with no FTDI chip the line says nothing of what to check"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-own-ids-told-to-name-ids
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[searches > 1 ? "; a board with IDs of its own is named ftdi:VID:PID" : ""]==]
    WITH [==[searches > 0 ? "; a board with IDs of its own is named ftdi:VID:PID" : ""]==]
    BREAKS "a board already named by its own IDs is told to name its IDs"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

# ---- direct I/O never on the system board --------------------------------------------------------

mutant(NAME direct-system-board-taken
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[    if (base < SYSTEM_BOARD_END) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "root's direct I/O is given port 0x92, whose bit 0 resets the machine, where /proc/ioports lists no driver"
    TEST HardwareBuild.ABaseOnTheSystemBoardIsRefusedBeforeIoperm)

mutant(NAME direct-system-board-ends-early
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[constexpr std::uint32_t SYSTEM_BOARD_END = 0x100;]==]
    WITH [==[constexpr std::uint32_t SYSTEM_BOARD_END = 0xFD;]==]
    BREAKS "a base whose registers are the system board's last three is given to direct I/O"
    TEST HardwareBuild.ABaseOnTheSystemBoardIsRefusedBeforeIoperm)

mutant(NAME direct-system-board-ends-late
    FILE platform/drivers/direct/direct.cpp
    TEXT [==[constexpr std::uint32_t SYSTEM_BOARD_END = 0x100;]==]
    WITH [==[constexpr std::uint32_t SYSTEM_BOARD_END = 0x101;]==]
    BREAKS "a card's base at 0x100, past the system board, is refused"
    TEST HardwareBuild.ABaseOnTheSystemBoardIsRefusedBeforeIoperm)

# ---- libusb's variables in a setuid run ---------------------------------------------------------

mutant(NAME setuid-libusb-debug-kept
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[    if (choice->secure) clear_libusb_environment();]==]
    WITH [==[    if (choice->secure && false) clear_libusb_environment();]==]
    BREAKS "LIBUSB_DEBUG from the caller's environment makes a setuid run print libusb's enumeration"
    TEST Drivers.ASetuidRunClearsLibusbsVariablesBeforeLibusbStarts)

mutant(NAME setuid-libusb-cleared-too-late
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[    if (choice->secure) clear_libusb_environment();
    chip = ftdi_new();]==]
    WITH [==[    chip = ftdi_new();
    if (choice->secure) clear_libusb_environment();]==]
    BREAKS "libusb's variables are cleared only once libusb has read them"
    TEST Drivers.ASetuidRunClearsLibusbsVariablesBeforeLibusbStarts)

mutant(NAME own-run-libusb-debug-cleared
    FILE platform/drivers/ftdi/chip.cpp
    TEXT [==[    if (choice->secure) clear_libusb_environment();]==]
    WITH [==[    clear_libusb_environment();]==]
    BREAKS "an operator's own run loses the LIBUSB_DEBUG it was started with"
    TEST Drivers.ASetuidRunClearsLibusbsVariablesBeforeLibusbStarts)

# ---- one home for the chips ----------------------------------------------------------------------

mutant(NAME ftdi-table-apart-from-pages
    FILE platform/drivers/ftdi/chips.h
    TEXT [==[     .product = 0x6010,]==]
    WITH [==[     .product = 0x6011,]==]
    BREAKS "the driver looks for an FT2232H under a product ID that the pages and the udev rule do not give"
    TEST Drivers.ThePagesListWhatTheDriversTake)

# ---- the records of a run (platform/record/) -------------------------------------------------

mutant(NAME record-status-line-lost
    FILE platform/record/recorder.cpp
    TEXT [==[    note(RECORD_STATUS, *sample, now_ns());]==]
    WITH [==[]==]
    BREAKS "the trace of a real run leaves out every received bit, and the judge cannot read the identifier or a block"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-time-before-access
    FILE platform/record/recorder.cpp
    TEXT [==[    inner->write_data(value);
    ++made;
    note(RECORD_WRITE, value, now_ns());]==]
    WITH [==[    const std::uint64_t before = now_ns();
    inner->write_data(value);
    ++made;
    note(RECORD_WRITE, value, before);]==]
    BREAKS "a write that takes long shows as a pause before the access after it, so the judge blames the wrong step"
    TEST Records.AnAccessThatTakesLongShowsBeforeItsOwnLine)

mutant(NAME record-deferred-sample-out-of-order
    FILE platform/record/recorder.cpp
    TEXT [==[    hold(HELD_SAMPLE, RECORD_STATUS, 0);]==]
    WITH [==[    note(RECORD_STATUS, 0, monotonic_ns());
    ++made;]==]
    BREAKS "on an FTDI chip a received bit's line is written before the writes that came first, and with a value the chip had not yet sent"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-deferred-sample-value-unknown
    FILE platform/record/recorder.cpp
    TEXT [==[            value = s.value;]==]
    WITH [==[]==]
    BREAKS "on an FTDI chip every received bit is recorded as 0, whatever the chip read"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-ftdi-times-not-kept
    FILE platform/record/recorder.cpp
    TEXT [==[    taken->keep_times();]==]
    WITH [==[]==]
    BREAKS "an FTDI chip's run records nothing but its head, since no transfer's time was noted"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-ftdi-tick-ignored
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    *ns = b.ns + (access - b.first) * tick_ps / PS_PER_NS;]==]
    WITH [==[    *ns = b.ns;]==]
    BREAKS "on an FTDI chip every access of a transfer is recorded at the same time, and the judge finds the floor broken"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-ftdi-transfers-overlap
    FILE platform/drivers/ftdi/stream.cpp
    TEXT [==[    const std::uint64_t start = now > chip_free_ns ? now : chip_free_ns;]==]
    WITH [==[    const std::uint64_t start = now;]==]
    BREAKS "on an FTDI chip a transfer is timed from when it was sent while the chip still clocks the one before, and the times run together"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-interrupt-lines-lost
    FILE platform/hw_realtime.cpp
    TEXT [==[    record_interrupts(false);]==]
    WITH [==[]==]
    BREAKS "the trace of a real run no longer shows where the real-time window opens"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-vcd-unnamed
    FILE platform/hw_choice.cpp
    TEXT [==[    choice.vcd_path = named_file(VCD_VARIABLE);]==]
    WITH [==[]==]
    BREAKS "LPTPROG_VCD is ignored and no waveform is written"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-vcd-return-line-fixed
    FILE platform/record/lines.cpp
    TEXT [==[    if (kind == RECORD_STATUS) return_now = (value & STATUS_RETURN) != 0 ? RETURN_BIT : 0;]==]
    WITH [==[]==]
    BREAKS "the waveform of a real run shows the return line high throughout"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME record-head-without-floor
    FILE platform/record/recorder.cpp
    TEXT [==[escaped(port_wiring()->port), choice.access_floor_ns);]==]
    WITH [==[escaped(port_wiring()->port), 0u);]==]
    BREAKS "the trace's head says no floor was kept, so the judge holds no period against it"
    TEST Records.EveryAccessOfEveryDriverIsRecordedWithItsTime)

mutant(NAME records-opened-before-drop
    FILE platform/hw_port.cpp
    TEXT [==[    if (const char* problem = drop_privileges()) exit_with_line("%s", problem);
    // With the caller's rights, as every file of the operator's.
    port_driver = recorded(port_driver, taken_driver, pacing, choice);]==]
    WITH [==[    port_driver = recorded(port_driver, taken_driver, pacing, choice);
    if (const char* problem = drop_privileges()) exit_with_line("%s", problem);]==]
    BREAKS "a setuid install makes its trace as root, wherever the caller names it"
    TEST SetuidRecords.ATraceWhereOnlyRootMayWriteIsRefused)

mutant(NAME records-left-on-ctrl-c
    FILE platform/hw_port.cpp
    TEXT [==[    finish_records_from_signal();
    _exit(status);]==]
    WITH [==[    _exit(status);]==]
    BREAKS "Ctrl-C mid-run leaves the records' temporary files and no trace at all"
    TEST Records.ASignalMidRunLeavesATraceTheJudgeReadsAsCut)

mutant(NAME records-left-on-sigterm
    FILE platform/record/files.cpp
    TEXT [==[now.sa_handler != SIG_DFL ||]==]
    WITH [==[now.sa_handler == SIG_DFL ||]==]
    BREAKS "SIGTERM, SIGHUP or SIGQUIT mid-run leave the records' temporary files and no trace at all"
    TEST Records.ASignalMidRunLeavesATraceTheJudgeReadsAsCut)

mutant(NAME records-over-the-hex-file
    FILE platform/record/files.cpp
    TEXT [==[        *what = "the tool's file";
        return argument;]==]
    WITH [==[        *what = "the tool's file";
        return nullptr;]==]
    BREAKS "LPTPROG_TRACE naming the file to program replaces the firmware with the run's trace"
    TEST Records.ARecordThatCannotBeUsedIsOneLineBeforeThePrompt)

mutant(NAME record-write-error-unsaid
    FILE platform/record/files.cpp
    TEXT [==[    if (f.error != 0) {
        f.replacement.discard();
        return strerrordesc_np(f.error);
    }]==]
    WITH [==[]==]
    BREAKS "a trace cut short by a full disk replaces the old one without a word, and the run ends with 0"
    TEST Records.ARecordThatCannotBeWrittenWholeIsOneLineAndTheOldFileStays)
