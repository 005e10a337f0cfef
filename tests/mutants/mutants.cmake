# Changes to the tool's source that a test must catch, one row each: the file, the exact text
# (it must occur once in the file), what it becomes, what that breaks, and the test that is
# expected to fail. tests/mutants/check.cmake makes them one at a time. When a change of yours
# moves a text that a row names, change the row so that it still breaks the same behaviour.

# ---- the operator prompt and the failure exit (cli/) -----------------------------------------

mutant(NAME prompt-enable-before-key
    FILE cli/prompt.cpp
    TEXT [==[    console_wait_key();
    port_write_data(LINES_IN_USE);]==]
    WITH [==[    port_write_data(LINES_IN_USE);
    console_wait_key();]==]
    BREAKS "enable is raised before the key wait, not after the key"
    TEST CliKeyWait.ThePromptOpensTheLinesOnlyAfterTheKey)

mutant(NAME exit-closes-after-message
    FILE cli/error.cpp
    TEXT [==[    if (hex_file != nullptr) std::fclose(hex_file);
    // Only codes 1 to 4 are ever set; any other value ends the run without a message.
    if (error_code >= 1 && error_code <= 4) {
        std::fputs(operator_texts->message[error_code], stdout);]==]
    WITH [==[    if (error_code >= 1 && error_code <= 4) {
        std::fputs(operator_texts->message[error_code], stdout);
        if (hex_file != nullptr) std::fclose(hex_file);]==]
    BREAKS "the HEX file is closed after the failure message, not before it"
    TEST CliFailureExit.EachCodeRestsThePortClosesTheFileAndPrintsItsMessage)

mutant(NAME english-before-output-flushed
    FILE cli/error.cpp
    TEXT [==[        // So that a log of both reads in order: the message, then what it means.
        std::fflush(stdout);]==]
    WITH [==[]==]
    BREAKS "in a log of both outputs the English line comes before the message it explains"
    TEST Commands.OneLogOfBothOutputsReadsInOrder)

mutant(NAME english-off-block-checks
    FILE cli/error.cpp
    TEXT [==[            add("a data record at 0x%04X, off the start of a %u-byte block", f.value, BLOCK_SIZE);
            return true;]==]
    WITH [==[            add("a data record at 0x%04X, off the start of a %u-byte block", f.value, BLOCK_SIZE);
            return false;]==]
    BREAKS "a record off a block boundary points to check instead of the conversion that mends it"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME english-device-block-from-257
    FILE cli/error.cpp
    TEXT [==[if (f.step.block >= BLOCK_COUNT) {]==]
    WITH [==[if (f.step.block > BLOCK_COUNT) {]==]
    BREAKS "a mismatch at block 256 does not say that it is the device's block 0"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME first-reason-overwritten
    FILE cli/state.cpp
    TEXT [==[    if (!first) return &ignored;]==]
    WITH [==[    if (!first && false) return &ignored;]==]
    BREAKS "a later fault of the same run replaces the first one in the English line"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME dispatch-no-upper-r
    FILE cli/dispatch.cpp
    TEXT [==[        case 'r':
        case 'R':]==]
    WITH [==[        case 'r':]==]
    BREAKS "-R prints the usage text instead of reading"
    TEST CliFrontEnd.EachCommandLineTakesItsRoad)

mutant(NAME dispatch-program-keeps-file
    FILE cli/dispatch.cpp
    TEXT [==[        if (hex_file != nullptr) std::fclose(hex_file);
        port_write_data(LINES_AT_REST);]==]
    WITH [==[        port_write_data(LINES_AT_REST);]==]
    BREAKS "main no longer closes the HEX file after the program command"
    TEST CliFrontEnd.EachCommandLineTakesItsRoad)

mutant(NAME texts-never-utf8
    FILE cli/texts.cpp
    TEXT [==[utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;]==]
    WITH [==[utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 1;]==]
    BREAKS "an installed UTF-8 locale gets the Shift-JIS bytes"
    TEST CliFrontEnd.UsageTextShowsTheProgramNameInTheLocalesCharacters)

# ---- the line driver (link/) ----------------------------------------------------------------

mutant(NAME receive-samples-after-rise
    FILE link/link.cpp
    TEXT [==[        if (port_read_status() & STATUS_RETURN) value |= 1;
        write_twice(LINES_ONE_HIGH);]==]
    WITH [==[        write_twice(LINES_ONE_HIGH);
        if (port_read_status() & STATUS_RETURN) value |= 1;]==]
    BREAKS "a bit is sampled with the clock high, after the device has moved to the next"
    TEST LineDriver.ReceiveSamplesWhileTheClockIsLowFirstBitHighest)

mutant(NAME ready-bound-short
    FILE link/link.h
    TEXT [==[READY_POLLS_PER_ROUND = 1000;]==]
    WITH [==[READY_POLLS_PER_ROUND = 999;]==]
    BREAKS "the ready wait gives up after 99,900 polls, not 100,000"
    TEST LineDriver.WaitGivesUpAfterAHundredThousandPolls)

mutant(NAME sequence-without-closing-idle
    FILE link/link.cpp
    TEXT [==[    for (std::uint16_t i = 0; i < count; ++i) send_bit(bits[i]);
    write_twice(LINES_IDLE);]==]
    WITH [==[    for (std::uint16_t i = 0; i < count; ++i) send_bit(bits[i]);]==]
    BREAKS "a table is no longer closed by two idle writes"
    TEST LineDriver.SequenceIsFramedByIdleWrites)

mutant(NAME receive-later-keeps-first-bits
    FILE link/link.cpp
    TEXT [==[const unsigned first_kept = count > ACCUMULATOR_BITS ? count - ACCUMULATOR_BITS : 0;]==]
    WITH [==[const unsigned first_kept = 0;]==]
    BREAKS "a value received later keeps its first eight samples, not its last eight"
    TEST LineDriver.ReceiveLaterMakesTheSameAccessesAndValuesAsReceive)

mutant(NAME receive-later-overruns-a-block
    FILE link/link.cpp
    TEXT [==[    if (pending_count == MOST_PENDING) receive_end();]==]
    WITH [==[    if (pending_count == MOST_PENDING) pending_count = 0;]==]
    BREAKS "a sequence longer than a block loses the values of its first 64 bytes"
    TEST LineDriver.ReceiveLaterKeepsEveryByteOfALongSequence)

mutant(NAME read-block-ends-before-last-byte
    FILE device/device.cpp
    TEXT [==[        receive_bits_later(BYTE_BITS, &destination[i]);
        send_one();
        send_table(READ_TAIL);
    }
    receive_end();]==]
    WITH [==[        if (i == BLOCK_SIZE - 1) receive_end();
        receive_bits_later(BYTE_BITS, &destination[i]);
        send_one();
        send_table(READ_TAIL);
    }]==]
    BREAKS "a block read leaves its last byte to the next block's end, and it reads as the block before's"
    TEST Commands.ReadDumpsEveryBlock)

mutant(NAME not-ready-polls-of-a-round
    FILE link/link.cpp
    TEXT [==[->value = READY_ROUNDS * READY_POLLS_PER_ROUND;]==]
    WITH [==[->value = READY_ROUNDS;]==]
    BREAKS "the English line of a silent device gives the wrong number of polls"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

# ---- the device commands and their tables (device/) ----------------------------------------

mutant(NAME setup-without-delay
    FILE device/device.cpp
    TEXT [==[    send_table(SETUP_SEQ);
    port_delay(SETTLE_DELAY);]==]
    WITH [==[    send_table(SETUP_SEQ);]==]
    BREAKS "the set-up's delay after SETUP_SEQ is gone"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME erase-delay-after-table
    FILE device/device.cpp
    TEXT [==[    port_delay(SETTLE_DELAY);
    send_table(ERASE_SEQ);]==]
    WITH [==[    send_table(ERASE_SEQ);
    port_delay(SETTLE_DELAY);]==]
    BREAKS "the erase's first delay comes after ERASE_SEQ instead of before it"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME program-without-second-delay
    FILE device/device.cpp
    TEXT [==[    send_table(PROGRAM_SEQ);
    port_delay(SETTLE_DELAY);]==]
    WITH [==[    send_table(PROGRAM_SEQ);]==]
    BREAKS "the program step's delay after PROGRAM_SEQ is gone"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME read-id-delay-after-low
    FILE device/device.cpp
    TEXT [==[    port_delay(SETTLE_DELAY);
    send_table(ID_CMD_LOW);]==]
    WITH [==[    send_table(ID_CMD_LOW);
    port_delay(SETTLE_DELAY);]==]
    BREAKS "the identifier read's delay comes after ID_CMD_LOW instead of before it"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME init-unmasks-after-wait
    FILE device/device.cpp
    TEXT [==[    send_table(INIT_SEQ_1);
    interrupts_enable();
    wait_ready();]==]
    WITH [==[    send_table(INIT_SEQ_1);
    wait_ready();
    interrupts_enable();]==]
    BREAKS "the start-up's first ready wait runs with interrupts masked"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME handshake-seven-ones
    FILE device/device.cpp
    TEXT [==[HANDSHAKE_ONES = 8;]==]
    WITH [==[HANDSHAKE_ONES = 7;]==]
    BREAKS "the handshake has seven 1 bits before its 0"
    TEST DeviceCommands.WaitsThatRunOutStopEachCommandWhereItShould)

mutant(NAME frame-preamble-short
    FILE device/device.cpp
    TEXT [==[FRAME_PREAMBLE = 64;]==]
    WITH [==[FRAME_PREAMBLE = 63;]==]
    BREAKS "each load and read frame has 63 zero bits ahead of it"
    TEST DeviceCommands.BlockLoadSendsSixtyFourFramesOfIndexAndByte)

mutant(NAME unlock-key-wrong
    FILE device/device.h
    TEXT [==[KEY_2 = 0x56;]==]
    WITH [==[KEY_2 = 0x65;]==]
    BREAKS "ERASE_SEQ and PROGRAM_SEQ carry a wrong second key byte"
    TEST Tables.EveryTableHoldsExactlyTheListedBits)

# ---- the HEX reader (hex/) ------------------------------------------------------------------

mutant(NAME hex-lower-f-refused
    FILE hex/record.h
    TEXT [==[if (ch >= 'a' && ch <= 'f')]==]
    WITH [==[if (ch >= 'a' && ch <= 'e')]==]
    BREAKS "a lower-case f is no digit"
    TEST HexDigit.SixteenDigitsInEitherCaseAndEveryOtherByteIsCode3AndZero)

mutant(NAME hex-keeps-carriage-returns
    FILE hex/hex.cpp
    TEXT [==[        if (ch == CARRIAGE_RETURN) continue;]==]
    WITH [==[]==]
    BREAKS "carriage returns stay in the line and move the fields"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-byte-digits-swapped
    FILE hex/hex.cpp
    TEXT [==[    return static_cast<std::uint8_t>(high * 16 + low);]==]
    WITH [==[    return static_cast<std::uint8_t>(low * 16 + high);]==]
    BREAKS "the second digit of a byte is taken as the high one"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-takes-record-off-block
    FILE hex/hex.cpp
    TEXT [==[if (address % BLOCK_SIZE != 0) {]==]
    WITH [==[if (address % BLOCK_SIZE > BLOCK_SIZE) {]==]
    BREAKS "a record off a block boundary is programmed at the start of its block"
    TEST HexFile.EveryAddressOffABlockBoundaryIsRefusedWhole)

mutant(NAME hex-programs-empty-record
    FILE hex/hex.cpp
    TEXT [==[if (count == 0) continue;]==]
    WITH [==[if (count == 0) {}]==]
    BREAKS "a record of no bytes programs its block with whatever the buffer held"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-long-line-in-pieces
    FILE hex/hex.cpp
    TEXT [==[        return LineRead::too_long;]==]
    WITH [==[        return LineRead::line;]==]
    BREAKS "the rest of a line too long for the line read is taken for further records"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-second-mark-taken
    FILE hex/hex.cpp
    TEXT [==[        if (holds_second_record_mark()) {]==]
    WITH [==[        if (holds_second_record_mark() && false) {]==]
    BREAKS "lines joined by lone carriage returns program only their first record"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-first-mark-counted
    FILE hex/hex.cpp
    TEXT [==[std::memchr(line_buffer + 1, MARK, line_length - 1)]==]
    WITH [==[std::memchr(line_buffer, MARK, line_length)]==]
    BREAKS "the record mark of every record counts as a second one, and no file is taken"
    TEST HexFile.RecordsTurnIntoBlocks)

mutant(NAME hex-limit-doubled
    FILE hex/hex.h
    TEXT [==[HEX_FILE_LIMIT = 16 * 1024 * 1024;]==]
    WITH [==[HEX_FILE_LIMIT = 32 * 1024 * 1024;]==]
    BREAKS "a file of more than 16 MiB is taken for a HEX file of the device"
    TEST HexFile.IsCopiedWholeUpToItsFirstCtrlZAndAtMost16MiB)

# ---- the commands (commands/) ---------------------------------------------------------------

mutant(NAME program-unmasks-after-check
    FILE commands/program.cpp
    TEXT [==[        interrupts_enable();
        check();]==]
    WITH [==[        check();
        interrupts_enable();]==]
    BREAKS "a failed program step ends the run with interrupts still masked"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME program-address-before-load
    FILE commands/program.cpp
    TEXT [==[        device_load_block(block_buffer);
        device_set_block(block);]==]
    WITH [==[        device_set_block(block);
        device_load_block(block_buffer);]==]
    BREAKS "the block address is sent before the block's data"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME verify-checks-before-reading
    FILE commands/verify.cpp
    TEXT [==[        device_read_block(readback_buffer);
        // A device that stopped answering is reported here, before any comparison.
        check();]==]
    WITH [==[        check();
        device_read_block(readback_buffer);]==]
    BREAKS "verify looks at error_code before the block is read back"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME program-no-check-before-erase
    FILE commands/common.cpp
    TEXT [==[    while (read_data_record(&block)) {
    }
    check();]==]
    WITH [==[    while (read_data_record(&block)) {
    }
    error_code = 0;]==]
    BREAKS "a bad record is found only after the erase"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

mutant(NAME verify-no-check-before-prompt
    FILE commands/verify.cpp
    TEXT [==[    check_hex_file();
    start_device();]==]
    WITH [==[    start_device();]==]
    BREAKS "verify compares a file that program refuses and reports a false difference"
    TEST Commands.VerifyRefusesA16ByteRecordFileBeforeThePrompt)

mutant(NAME check-leaves-reader-at-end
    FILE commands/common.cpp
    TEXT [==[    hex_text_at = 0;]==]
    WITH [==[]==]
    BREAKS "program and verify find no record once the file has been checked"
    TEST Commands.ProgramErasesThenProgramsEveryRecord)

mutant(NAME read-shows-whole-identifier
    FILE commands/read.cpp
    TEXT [==[device_read_id() & 0xFFu]==]
    WITH [==[device_read_id()]==]
    BREAKS "the read command shows the identifier's high byte too"
    TEST Commands.ReadDumpsEveryBlock)

mutant(NAME verify-skips-last-byte
    FILE commands/verify.cpp
    TEXT [==[        for (unsigned i = 0; i < BLOCK_SIZE; ++i) {]==]
    WITH [==[        for (unsigned i = 0; i + 1 < BLOCK_SIZE; ++i) {]==]
    BREAKS "verify never compares the last byte of a block"
    TEST Commands.VerifyComparesEveryRecordWithTheDevice)

# ---- the platform (platform/) ---------------------------------------------------------------

mutant(NAME sim-mask-is-unmask
    FILE sim/sim_port.cpp
    TEXT [==[void interrupts_disable() {
    sim::the_port.set_interrupts(false);]==]
    WITH [==[void interrupts_disable() {
    sim::the_port.set_interrupts(true);]==]
    BREAKS "masking interrupts reaches the port as unmasking"
    TEST Wire.EachRunTakesTheStepsOfItsCommand)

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

mutant(NAME standard-error-left-closed
    FILE util/descriptors.h
    TEXT [==[    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {]==]
    WITH [==[    for (int fd = 0; fd <= 1; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {]==]
    BREAKS "a closed standard error is not opened on /dev/null, so a file can take its place"
    TEST CliDescriptors.ClosedStandardDescriptorsAreOpenedOnDevNull)

mutant(NAME ppdev-never-released
    FILE platform/hw_ppdev.cpp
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

mutant(NAME locale-name-not-read
    FILE cli/texts.cpp
    TEXT [==[utf8 = name != nullptr && names_utf8(name);]==]
    WITH [==[utf8 = name != nullptr && names_utf8(name) && name[0] == '\0';]==]
    BREAKS "a UTF-8 terminal whose locale is not installed gets the Shift-JIS bytes"
    TEST CliLocale.ALocaleThatIsNotInstalledGivesUtf8WhenItsNameSaysSo)

mutant(NAME setuid-takes-any-base
    FILE platform/hw_choice.cpp
    TEXT [==[if (!parse_base(text, &base) || (secure && !kernel_lists_base(base))) return false;]==]
    WITH [==[if (!parse_base(text, &base) || (secure && !kernel_lists_base(base) && false)) return false;]==]
    BREAKS "a setuid run takes from the caller's environment an I/O base that no port has"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME ppdev-lock-shared
    FILE platform/hw_ppdev.cpp
    TEXT [==[if (flock(fd, LOCK_EX | LOCK_NB) != 0) {]==]
    WITH [==[if (flock(fd, LOCK_SH | LOCK_NB) != 0) {]==]
    BREAKS "two runs share one parallel port"
    TEST HardwareBuild.ASecondRunOnAPortInUseIsOneLine)

mutant(NAME gpio-return-inverted
    FILE platform/hw_gpio.cpp
    TEXT [==[return (values.bits & RETURN_LINE) != 0 ? STATUS_RETURN : 0;]==]
    WITH [==[return (values.bits & RETURN_LINE) != 0 ? 0 : STATUS_RETURN;]==]
    BREAKS "on GPIO lines a busy device reads as ready and every bit clocked in is inverted"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-waits-without-reading
    FILE platform/hw_ftdi.cpp
    TEXT [==[    while (asked < transfer.end) {
        if (reading != nullptr) finish_reading();
        keep_reading();
    }]==]
    WITH [==[]==]
    BREAKS "a long run of writes to an FTDI chip waits while the chip's receive FIFO is full, and the run stalls"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-sample-gives-the-outputs
    FILE platform/hw_ftdi.cpp
    TEXT [==[*sample.into = status_of(read_back[sample.at - reading_from]);]==]
    WITH [==[*sample.into = status_of(on_the_pins);]==]
    BREAKS "on an FTDI chip a received bit is read from the outputs, not from the return line"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-transfer-per-access
    FILE platform/hw_ftdi.cpp
    TEXT [==[    if (filled == TRANSFER_BYTES) [[unlikely]]]==]
    WITH [==[    if (filled == 1) [[unlikely]]]==]
    BREAKS "every access to an FTDI chip is a USB transfer of its own, thousands of round trips more"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-interface-b-on-any-chip
    FILE platform/hw_ftdi.cpp
    TEXT [==[            if (choice.interface == 1 && !k.two_interfaces) continue;]==]
    WITH [==[]==]
    BREAKS "ftdi:B with only an FT232H attached says the chip is in use instead of that none has an interface B"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-serial-ignored
    FILE platform/hw_ftdi.cpp
    TEXT [==[            if (choice.serial != nullptr && std::strcmp(serial, choice.serial) != 0) continue;]==]
    WITH [==[]==]
    BREAKS "a serial number in ftdi: is ignored and another chip is taken"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-rate-rounded-faster
    FILE platform/hw_ftdi.cpp
    TEXT [==[std::uint64_t eighths = (wanted + per - 1) / per;]==]
    WITH [==[std::uint64_t eighths = wanted / per;]==]
    BREAKS "an FTDI chip's clock is rounded to accesses shorter than the floor"
    TEST FtdiBuild.TheFloorSetsTheChipsClock)

mutant(NAME ftdi-floor-below-fastest-taken
    FILE platform/hw_ftdi.cpp
    TEXT [==[    if (std::uint64_t{floor_ns} * k.fastest_rate * k.bytes_per_rate < NS_PER_S) return 0;]==]
    WITH [==[]==]
    BREAKS "a floor shorter than the FTDI chip's fastest access is taken, and the accesses last longer than asked"
    TEST FtdiBuild.AChipThatCannotBeHadIsOneLine)

mutant(NAME ftdi-latency-default
    FILE platform/hw_ftdi.cpp
    TEXT [==[constexpr unsigned char LATENCY_MS = 1;]==]
    WITH [==[constexpr unsigned char LATENCY_MS = 16;]==]
    BREAKS "every round trip to an FTDI chip waits 16 ms for the chip's latency timer instead of 1 ms"
    TEST FtdiBuild.RunsLikeTheSimulator)

mutant(NAME ftdi-lines-twice
    FILE platform/hw_choice.cpp
    TEXT [==[                if (ftdi.lines[j] == ftdi.lines[i]) return false;]==]
    WITH [==[]==]
    BREAKS "ftdi: takes one bit for two of the adapter's lines"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME ftdi-setuid-any-device
    FILE platform/hw_choice.cpp
    TEXT [==[    if (ftdi.vendor != FTDI_VENDOR) return false;]==]
    WITH [==[    if (ftdi.vendor != FTDI_VENDOR) return true;]==]
    BREAKS "a setuid run opens the USB device of any vendor that ftdi: names"
    TEST FtdiBuild.AValueThatIsNoFtdiPortIsOneLineAndOpensNothing)

mutant(NAME output-line-named-lptprog
    FILE platform/console.cpp
    TEXT [==["%s: standard output: %s\n", platform_program_name,]==]
    WITH [==["%s: standard output: %s\n", "lptprog",]==]
    BREAKS "lptprog-pins says lptprog when its standard output cannot be written"
    TEST WiringCheck.OutputThatCannotBeWrittenIsSaidInItsOwnName)

# ---- the layer table (tests/layers) ----------------------------------------------------------

mutant(NAME layers-command-reaches-entry
    FILE commands/read.cpp
    TEXT [==[#include "cli/base.h"]==]
    WITH [==[#include "cli/cli.h"]==]
    BREAKS "a command includes the tool's entry above it, and nothing says so"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)

mutant(NAME layers-platform-reaches-sim
    FILE platform/hw_port.cpp
    TEXT [==[#include "platform/privileges.h"]==]
    WITH [==[#include "platform/privileges.h"
#include "sim/sim.h"]==]
    BREAKS "the hardware port reaches into the simulator, and nothing says so"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)

# ---- the port drivers and their order (platform/hw_*.cpp) ------------------------------------

mutant(NAME drivers-reasons-run-together
    FILE platform/hw_port.cpp
    TEXT [==[            if (tried) port_why("; ");]==]
    WITH [==[]==]
    BREAKS "the reasons of ppdev and of direct I/O run together in the one line"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME drivers-no-fallback
    FILE platform/hw_port.cpp
    TEXT [==[    {PORT_NODE, {&PPDEV_DRIVER, DIRECT_IO}},]==]
    WITH [==[    {PORT_NODE, {&PPDEV_DRIVER, nullptr}},]==]
    BREAKS "a named ppdev node that cannot be had is never tried by direct I/O at its base"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME drivers-other-node-taken-as-port
    FILE platform/hw_port.cpp
    TEXT [==[if (choice->kind != PORT_FIRST) refuse_port_choice();]==]
    WITH [==[if (choice->kind == PORT_BASE) refuse_port_choice();]==]
    BREAKS "a path in LPTPROG_PORT that is no ppdev node is tried as a port instead of refused"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME direct-first-port-without-base
    FILE platform/hw_direct.cpp
    TEXT [==[if (first_port && (!choice.secure || kernel_lists_base(*base))) {]==]
    WITH [==[if (first_port && false) {]==]
    BREAKS "the first port is no longer tried at 0x378 when the kernel lists no base for it"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ppdev-hint-lost
    FILE platform/hw_ppdev.cpp
    TEXT [==[    port_why_reason(error, hint(error));
    return PORT_REFUSED;
}]==]
    WITH [==[    port_why_reason(error, nullptr);
    return PORT_REFUSED;
}]==]
    BREAKS "a ppdev node that cannot be opened says no longer what to do about it"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME gpio-wiring-unnamed
    FILE platform/hw_gpio.cpp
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

mutant(NAME image-byte-order-mark-kept
    FILE companion/image/text.h
    TEXT [==[    if (begins_with_byte_order_mark(input)) input = input.subspan(sizeof BYTE_ORDER_MARK);]==]
    WITH [==[]==]
    BREAKS "Intel HEX behind a byte order mark is refused for its first line"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-lone-return-joins-lines
    FILE companion/image/text.h
    TEXT [==[if (ch == CARRIAGE_RETURN && ends_ == ANY_LINE_END) {]==]
    WITH [==[if (false) {]==]
    BREAKS "a file whose lines end in lone carriage returns reads as one line"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-blank-only-empty
    FILE companion/image/text.h
    TEXT [==[if (ch != ' ' && ch != '\t' && ch != CARRIAGE_RETURN) return false;]==]
    WITH [==[if (ch != '\t' && ch != CARRIAGE_RETURN) return false;]==]
    BREAKS "a line of blanks ahead of the records makes a firmware file text in no form"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-unknown-text-binary
    FILE companion/image/forms.cpp
    TEXT [==[            return Fault{line.number, 0, NO_FORM};]==]
    WITH [==[            *form = Form::binary;]==]
    BREAKS "a comment line or leading spaces make the text a binary that goes to the device"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-tool-output-binary
    FILE companion/image/forms.cpp
    TEXT [==[if (looks_like_dump(input) || holds_tool_output(input)) {]==]
    WITH [==[if (looks_like_dump(input)) {]==]
    BREAKS "a failed read's Shift-JIS message is taken for a binary and programmed"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-bad-utf8-text
    FILE companion/image/forms.cpp
    TEXT [==[            if (i == 0) return false;]==]
    WITH [==[            if (i == 0) return true;]==]
    BREAKS "a byte that is no UTF-8 no longer makes the input a binary"
    TEST ImageTool.ABinaryIsWhatIsNoTextOrWhatFromBinSays)

mutant(NAME image-empty-taken
    FILE companion/image/forms.cpp
    TEXT [==[    if (input.empty()) return Fault{0, NO_OFFSET, "empty: no firmware, image or dump"};
    if (form == Form::dump) {]==]
    WITH [==[    if (form == Form::dump) {]==]
    BREAKS "an empty file with --from becomes a HEX file that erases the device"
    TEST ImageTool.WhatCannotBePlacedIsRefused)

mutant(NAME image-failed-read-unnamed
    FILE companion/image/dump.cpp
    TEXT [==[        if (line.number == f->line) f->text = failure_on(line) + f->text;]==]
    WITH [==[        if (line.number == f->line && false) f->text = failure_on(line) + f->text;]==]
    BREAKS "a dump refused for a failed read does not say that the read failed there"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-bin-takes-any-form
    FILE companion/lptprog-image.cpp
    TEXT [==[    if (form != Form::intel_hex) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "bin reads a dump or a binary as HEX instead of naming hex"
    TEST ImageTool.BadInputIsOneLineAndNoOutput)

mutant(NAME image-elf-takes-nobits
    FILE companion/image/elf.cpp
    TEXT [==[section.sh_type != SHT_NOBITS &&]==]
    WITH [==[]==]
    BREAKS ".bss, which holds no contents, is read as if it had some"
    TEST ImageElf.EachAllocatedSectionWithContentsGoesToItsLoadAddress)

mutant(NAME image-elf-run-address
    FILE companion/image/elf.cpp
    TEXT [==[if (in_file && in_memory) return segment.p_paddr + (section.sh_offset - segment.p_offset);]==]
    WITH [==[if (in_file && in_memory) return section.sh_addr;]==]
    BREAKS "initialised data goes where it runs in RAM, not where it is loaded"
    TEST ImageElf.EachAllocatedSectionWithContentsGoesToItsLoadAddress)

mutant(NAME image-elf-unallocated-taken
    FILE companion/image/elf.cpp
    TEXT [==[const bool loaded = (section.sh_flags & SHF_ALLOC) != 0 &&]==]
    WITH [==[const bool loaded =]==]
    BREAKS "a section that is not loaded, such as .comment, reaches the device"
    TEST ImageElf.EachAllocatedSectionWithContentsGoesToItsLoadAddress)

mutant(NAME image-elf-section-ignored
    FILE companion/image/elf.cpp
    TEXT [==[            if (at == wanted.end()) continue;]==]
    WITH [==[]==]
    BREAKS "--section takes every section, not only those it names"
    TEST ImageElf.SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem)

mutant(NAME check-damaged-exact
    FILE companion/image/check.cpp
    TEXT [==[    if (*exact && errors) {]==]
    WITH [==[    if (*exact && errors && false) {]==]
    BREAKS "a bad checksum is an error, yet the summary says the device will hold exactly what the file says"
    TEST ImageTool.CheckFindsEachFinding)

mutant(NAME check-errors-exit-0
    FILE companion/image/check.cpp
    TEXT [==[    report.status = errors == 0 && exact ? 0 : 1;]==]
    WITH [==[    report.status = exact ? 0 : 1;]==]
    BREAKS "check exits 0 on a file with errors"
    TEST ImageTool.CheckFindsEachFinding)

mutant(NAME check-other-forms-taken
    FILE companion/image/check.cpp
    TEXT [==[    findings->push_back(
        {0, true, format("lptprog reads only Intel HEX, not %s", form_title(request.form))});]==]
    WITH [==[]==]
    BREAKS "check exits 0 on S-records, a binary or an ELF file, which lptprog does not read"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-base-not-rounded
    FILE companion/image/check.cpp
    TEXT [==[        base = lowest - lowest % BLOCK_SIZE;]==]
    WITH [==[        base = lowest;]==]
    BREAKS "the --base that check suggests is not the start of a block"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-hint-without-from
    FILE companion/image/check.cpp
    TEXT [==[    if (request.form_given) options += std::string(" --from ") + form_option(request.form);]==]
    WITH [==[]==]
    BREAKS "the command that check gives leaves out the --from that it was asked with"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-name-unquoted
    FILE companion/image/check.cpp
    TEXT [==[    if (plain) return word;]==]
    WITH [==[    if (plain || true) return word;]==]
    BREAKS "the command that check gives breaks in the shell on a name with a blank"
    TEST ImageTool.CheckQuotesTheNameInTheCommandItGives)

mutant(NAME check-second-mark-unsaid
    FILE companion/image/tool_reading.cpp
    TEXT [==[        if (line_buffer[at] == MARK) return second_mark(input, line_offset, at);]==]
    WITH [==[        if (line_buffer[at] == MARK && false) return second_mark(input, line_offset, at);]==]
    BREAKS "check does not say that lptprog refuses two records on one line for their second mark"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-byte-order-mark-unnoted
    FILE companion/image/check.cpp
    TEXT [==[    if (begins_with_byte_order_mark(bytes)) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "check does not say that a byte order mark stands before the first record"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME image-diff-without-from
    FILE companion/lptprog-image.cpp
    TEXT [==[    read_image(a.names[0], a.from, image_a);]==]
    WITH [==[    read_image(a.names[0], std::nullopt, image_a);]==]
    BREAKS "diff leaves out the --from that it is given for its first file"
    TEST ImageTool.DiffTellsTheFormsApartAsHexDoes)
mutant(NAME direct-pokes-another-drivers-region
    FILE platform/hw_direct.cpp
    TEXT [==[    if (const char* region = io_region_of_another_driver(base, PORT_SPAN)) {
        port_why("I/O base 0x%x: %s in /proc/ioports, not to a parallel port",
                 static_cast<unsigned>(base), region);
        return PORT_REFUSED;
    }
]==]
    WITH [==[]==]
    BREAKS "direct I/O is given a base that the kernel lists for the interrupt controller or the keyboard"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-containing-only
    FILE platform/hw_ioports.cpp
    TEXT [==[first <= high && last >= low]==]
    WITH [==[first <= low && last >= high]==]
    BREAKS "a base whose registers reach only partly into another driver's region is taken"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-parport-a-driver
    FILE platform/hw_ioports.cpp
    TEXT [==[!starts_with(name, length, "parport") && ]==]
    WITH [==[]==]
    BREAKS "the parallel port's own region in /proc/ioports refuses the port itself"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME ioports-pci-address-a-driver
    FILE platform/hw_ioports.cpp
    TEXT [==[    if (length != sizeof SHAPE - 1) return false;]==]
    WITH [==[    if (length != sizeof SHAPE - 1 || length > 0) return false;]==]
    BREAKS "a card's range with no driver bound refuses a base inside it, such as a PCI port card's"
    TEST HardwareBuild.ABaseInAnotherDriversRegionIsRefusedBeforeIoperm)

mutant(NAME setuid-guesses-the-usual-base
    FILE platform/hw_direct.cpp
    TEXT [==[if (first_port && (!choice.secure || kernel_lists_base(*base))) {]==]
    WITH [==[if (first_port) {]==]
    BREAKS "a setuid run without ppdev pokes 0x378 though the kernel lists no port there"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

# ---- the simulator's files and lptprog-image's output (sim/, companion/) --------------------

mutant(NAME foreign-link-followed
    FILE paths/paths.cpp
    TEXT [==[if (!trusted(seen, walk) && via.status.st_uid != seen.st_uid)]==]
    WITH [==[if (!trusted(seen, walk) && via.status.st_uid != walk.caller)]==]
    BREAKS "another user's link to root's file hands root's write to that user"
    TEST FrontEnd.AnotherUsersLinkLeadsOnlyIntoThatUsersOwnFiles)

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
    TEXT [==[    int fd = open(self, O_WRONLY | O_NOCTTY | O_CLOEXEC);]==]
    WITH [==[    int fd = openat(target.folder(), target.name(), O_WRONLY | O_NOCTTY | O_CLOEXEC);]==]
    BREAKS "a FIFO swapped for a device node makes root open the device"
    TEST Paths.AFileInPlaceIsOpenedAsItWasLookedAt)

mutant(NAME descriptor-name-resolved
    FILE paths/paths.cpp
    TEXT [==[if (std::strcmp(name, n.name) == 0) return n.fd;]==]
    WITH [==[if (std::strcmp(name, n.name) == 0) return -1;]==]
    BREAKS "--trace /dev/stdout replaces the file on standard output instead of writing to it"
    TEST FrontEnd.ADescriptorNameIsWrittenThroughTheDescriptor)

mutant(NAME trace-written-in-place
    FILE sim/writers.cpp
    TEXT [==[(!target_.exists() || S_ISREG(target_.status().st_mode));]==]
    WITH [==[!target_.exists();]==]
    BREAKS "an old trace is overwritten while the run goes on, and its hard links with it"
    TEST FrontEnd.ARecordReplacesItsOldFileOnlyAtTheEnd)

mutant(NAME trace-renamed-over-a-new-link
    FILE sim/writers.cpp
    TEXT [==[        changed = target_.unchanged();]==]
    WITH [==[]==]
    BREAKS "a trace replaces whatever took its name during the run"
    TEST FrontEnd.ANameChangedDuringTheRunIsLeftAsItIs)

mutant(NAME image-renamed-over-a-new-link
    FILE sim/image.cpp
    TEXT [==[error == 0 ? target_.unchanged() : paths::Refusal::NONE;]==]
    WITH [==[paths::Refusal::NONE;]==]
    BREAKS "the image write-back replaces a file that took the image's name during the run"
    TEST FrontEnd.ANameChangedDuringTheRunIsLeftAsItIs)

mutant(NAME tool-file-not-compared
    FILE sim/front_end.cpp
    TEXT [==[    if (stat(path, &st) == 0) return FileKey::of(st);]==]
    WITH [==[    if (stat(path, &st) == 0) return {};]==]
    BREAKS "lptprog-sim --trace fw.hex -- fw.hex empties the file it is about to program"
    TEST FrontEnd.TheToolsFileIsNeverOneOfTheSimulatorsFiles)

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

mutant(NAME image-output-over-a-changed-name
    FILE companion/image/output.cpp
    TEXT [==[        const paths::Refusal changed = where.unchanged();]==]
    WITH [==[        const paths::Refusal changed = paths::Refusal::NONE;]==]
    BREAKS "lptprog-image -o renames over a name that became a link since it was looked at"
    TEST ImageTool.ANameThatBecameALinkWhileItWasWrittenIsLeftAsItIs)


# ---- the English line behind a failure's message ---------------------------------------------

mutant(NAME read-setup-step-unnamed
    FILE commands/read.cpp
    TEXT [==[    device_step = {STEP_SET_UP, 0};]==]
    WITH [==[]==]
    BREAKS "a read whose set-up hangs is said to have hung in its start-up"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

mutant(NAME erase-step-unnamed
    FILE commands/program.cpp
    TEXT [==[    device_step = {STEP_ERASE, 0};]==]
    WITH [==[]==]
    BREAKS "a program whose erase hangs is said to have hung in its set-up"
    TEST Commands.ProgramThatLosesTheDeviceKeepsWhatWasDone)

mutant(NAME verify-step-is-read
    FILE commands/verify.cpp
    TEXT [==[device_step = {STEP_READ_BACK, block};]==]
    WITH [==[device_step = {STEP_READ, block};]==]
    BREAKS "a verify that loses the device names the block but not that it was being read back"
    TEST Commands.VerifyFailuresBeforeAnyBlock)

mutant(NAME directory-reason-lost
    FILE commands/common.cpp
    TEXT [==[        error = EISDIR;]==]
    WITH [==[]==]
    BREAKS "a directory given as the HEX file is not said to be one"
    TEST Commands.ProgramThatCannotOpenItsFileSaysSoBeforeThePrompt)

mutant(NAME bad-digit-column-from-0
    FILE hex/hex.cpp
    TEXT [==[failure.column = static_cast<unsigned>(p - line_buffer) + 1;]==]
    WITH [==[failure.column = static_cast<unsigned>(p - line_buffer);]==]
    BREAKS "a bad digit's column is one short"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME line-numbers-from-0
    FILE hex/hex.cpp
    TEXT [==[    unsigned number = 1;]==]
    WITH [==[    unsigned number = 0;]==]
    BREAKS "the refused record's line number is one short"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME other-form-unseen
    FILE hex/hex.cpp
    TEXT [==[    return hex_text_length > 0 && hex_text[0] != MARK;]==]
    WITH [==[    return false;]==]
    BREAKS "a file of another form is pointed to check instead of the conversion"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME linear-base-as-unknown-type
    FILE hex/hex.cpp
    TEXT [==[const bool base = type == SEGMENT_BASE || type == LINEAR_BASE;]==]
    WITH [==[const bool base = type == SEGMENT_BASE;]==]
    BREAKS "an extended linear address beyond the device is called an unknown record type"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME hang-said-to-be-busy
    FILE sim/sim_port.cpp
    TEXT [==[    if (model.hung()) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "lptprog-sim does not name --hang-at as the cause of a silent device"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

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

# ---- the command lines of the companions and the simulator ----------------------------------

mutant(NAME image-h-unknown
    FILE companion/lptprog-image.cpp
    TEXT [==[    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {]==]
    WITH [==[    if (std::strcmp(command, "--help") == 0) {]==]
    BREAKS "lptprog-image -h is an unknown command instead of the usage"
    TEST ImageTool.HelpAndVersionGoToStandardOutput)

mutant(NAME image-usage-without-reason
    FILE companion/lptprog-image.cpp
    TEXT [==[    std::fprintf(stderr, "lptprog-image: %s\n", wrong.c_str());
    std::fputs(USAGE, stderr);]==]
    WITH [==[    (void)wrong;
    std::fputs(USAGE, stderr);]==]
    BREAKS "a wrong command line of lptprog-image gets the bare usage without saying what was wrong"
    TEST ImageTool.AWrongCommandLineSaysWhatIsWrongThenGivesTheUsage)

mutant(NAME pins-help-on-stderr
    FILE companion/lptprog-pins.cpp
    TEXT [==[            answer(USAGE);]==]
    WITH [==[            usage();]==]
    BREAKS "lptprog-pins --help prints the usage on standard error with status 2"
    TEST WiringCheck.HelpAndVersionGoToStandardOutputAndTouchNoPort)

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

# ---- the package --------------------------------------------------------------------------

mutant(NAME package-without-udev-rule
    FILE CMakeLists.txt
    TEXT [==[install(FILES docs/60-lptprog.rules DESTINATION lib/udev/rules.d)]==]
    WITH [==[]==]
    BREAKS "the package leaves out the udev rule that gives the ports to group lp"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-docs-elsewhere
    FILE CMakeLists.txt
    TEXT [==[docs/hardware-setup.md DESTINATION ${CMAKE_INSTALL_DOCDIR})]==]
    WITH [==[docs/hardware-setup.md DESTINATION share/lptprog)]==]
    BREAKS "the docs that the pages point to are not where the pages say"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

# ---- the manual pages and the way out of the prompt -----------------------------------------

mutant(NAME page-bare-backslash
    FILE docs/lptprog.1
    TEXT [==[lptprog firmware.hex </dev/null \e]==]
    WITH [==[lptprog firmware.hex </dev/null \]==]
    BREAKS "an example line of lptprog.1 ends in a bare backslash and renders as one long line"
    TEST ManualPages.RenderWithoutAWarningWithinEightyColumns)

mutant(NAME version-not-in-footers
    FILE CMakeLists.txt
    TEXT [==[project(lptprog VERSION 1.0 LANGUAGES CXX)]==]
    WITH [==[project(lptprog VERSION 1.1 LANGUAGES CXX)]==]
    BREAKS "the manual pages' footers give another version than --version and the package"
    TEST ManualPages.FootersCarryTheProjectsVersion)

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
    FILE platform/hw_ppdev.cpp
    TEXT [==[    port_why("%s: ", shown_value(node));]==]
    WITH [==[    port_why("%s: ", node);]==]
    BREAKS "a node's name from LPTPROG_PORT reaches the terminal with its control bytes, uncut"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME modprobe-for-a-wrong-name
    FILE platform/hw_ppdev.cpp
    TEXT [==[return some_ppdev_node() ? nullptr : "modprobe ppdev";]==]
    WITH [==[return some_ppdev_node() && false ? nullptr : "modprobe ppdev";]==]
    BREAKS "a mistyped node is answered with modprobe ppdev, though ppdev is there"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ioperm-enosys-without-hint
    FILE platform/hw_direct.cpp
    TEXT [==[        case ENOSYS:]==]
    WITH [==[        case ENOSYS + 1000:]==]
    BREAKS "a kernel without port access is not told to use ppdev"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME gpio-count-not-said
    FILE platform/hw_choice.cpp
    TEXT [==[    if (count != GPIO_PORT_LINES) {]==]
    WITH [==[    if (count != GPIO_PORT_LINES) return false;
    if (false) {]==]
    BREAKS "four or six GPIO offsets get the generic not-a-port line"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME gpio-repeat-not-said
    FILE platform/hw_choice.cpp
    TEXT [==[            if (offsets[j] == offsets[i]) {]==]
    WITH [==[            if (offsets[j] == offsets[i]) {
                return false;]==]
    BREAKS "a GPIO offset given twice gets the generic not-a-port line"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME guessed-base-not-said
    FILE platform/hw_port.cpp
    TEXT [==[    if (guessed_base) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "a silent device behind the guessed 0x378 reads as an empty adapter, not a missing port"
    TEST HardwareGuess.ASilentDeviceBehindAGuessedBaseIsSaidToBeSo)

mutant(NAME second-mark-column-from-0
    FILE hex/hex.cpp
    TEXT [==[        if (line_buffer[at] == MARK) return at + 1;]==]
    WITH [==[        if (line_buffer[at] == MARK) return at;]==]
    BREAKS "the column of a second record mark is one short"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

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

mutant(NAME hold-four-decimals
    FILE companion/lptprog-pins.cpp
    TEXT [==[if (fraction_digits > MILLISECOND_DIGITS) return "more than three decimals";]==]
    WITH [==[if (fraction_digits > MILLISECOND_DIGITS + 1) return "more than three decimals";]==]
    BREAKS "a hold of four decimals is taken, its last one dropped"
    TEST WiringCheck.AWrongCommandLineSaysWhatIsWrongAndTouchesNoPort)

mutant(NAME gpio-offset-leading-zero
    FILE platform/hw_choice.cpp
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
    FILE platform/hw_choice.cpp
    TEXT [==[LARGEST_LINE_OFFSET = 65535;]==]
    WITH [==[LARGEST_LINE_OFFSET = 65536;]==]
    BREAKS "GPIO line 65536 is taken as a line and asked of the chip"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME choice-adjacent-line-twice
    FILE platform/hw_choice.cpp
    TEXT [==[        for (unsigned j = 0; j < i; ++j) {
            if (offsets[j] == offsets[i]) {]==]
    WITH [==[        for (unsigned j = 0; j + 1 < i; ++j) {
            if (offsets[j] == offsets[i]) {]==]
    BREAKS "a GPIO line named twice in a row is taken for two lines"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME choice-line-wraps-at-64-bits
    FILE util/number.h
    TEXT [==[if (error == std::errc::result_out_of_range || number > highest) return Reading::TOO_LARGE;]==]
    WITH [==[if (number > highest) return Reading::TOO_LARGE;]==]
    BREAKS "a GPIO line beyond 64 bits reads as line 0, and the run drives it"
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
    FILE platform/hw_gpio.cpp
    TEXT [==[return error == EINVAL || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;]==]
    WITH [==[return error == EINVAL || error == KERNEL_ENOTSUPP;]==]
    BREAKS "a chip that refuses the pull-up with EOPNOTSUPP ends the run instead of being asked again"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-enotsupp-not-asked-again
    FILE platform/hw_gpio.cpp
    TEXT [==[return error == EINVAL || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;]==]
    WITH [==[return error == EINVAL || error == EOPNOTSUPP;]==]
    BREAKS "a chip whose driver refuses the pull-up with the kernel's ENOTSUPP ends the run"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-outputs-start-high
    FILE platform/hw_gpio.cpp
    TEXT [==[rest.attr.values = 0;]==]
    WITH [==[rest.attr.values = OUTPUT_LINES;]==]
    BREAKS "the GPIO outputs start high, so the device sees enable and reset before the prompt"
    TEST HardwareBuild.RunsLikeTheSimulator)

mutant(NAME gpio-lost-lines-left-driving
    FILE platform/hw_gpio.cpp
    TEXT [==[    gpio_v2_line_values rest = {lines_of(LINES_AT_REST), OUTPUT_LINES};
    ioctl(lines_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &rest);]==]
    WITH [==[]==]
    BREAKS "a GPIO run whose chip fails mid-run leaves the lines driving the device"
    TEST HardwareBuild.AnAccessThatFailsEndsTheRunWithTheLinesPutToRest)

mutant(NAME gpio-pull-up-said-when-refused
    FILE platform/hw_gpio.cpp
    TEXT [==[        pulled_up = false;
        lines = request_lines(offsets, platform_program_name, false);]==]
    WITH [==[        lines = request_lines(offsets, platform_program_name, false);]==]
    BREAKS "lptprog-pins says the chip's pull-up holds the return line when the chip refused one"
    TEST WiringCheck.RunsOnGpioLines)

mutant(NAME gpio-line-count-off-by-one
    FILE platform/hw_gpio.cpp
    TEXT [==[if (offsets[i] >= info.lines) {]==]
    WITH [==[if (offsets[i] > info.lines) {]==]
    BREAKS "a line one past the chip's last is asked for, and the refusal does not say the chip has no such line"
    TEST HardwareBuild.APortThatCannotBeHadIsOneLineAndNothingElse)

mutant(NAME ppdev-lost-lines-left-driving
    FILE platform/hw_ppdev.cpp
    TEXT [==[    std::uint8_t rest = LINES_AT_REST;
    ioctl(port_fd, PPWDATA, &rest);]==]
    WITH [==[]==]
    BREAKS "a parallel port that fails mid-run is left driving the device"
    TEST HardwareBuild.AnAccessThatFailsEndsTheRunWithTheLinesPutToRest)

mutant(NAME ppdev-any-character-device
    FILE platform/hw_ppdev.cpp
    TEXT [==[return S_ISCHR(node.st_mode) && major(node.st_rdev) == PP_MAJOR;]==]
    WITH [==[return S_ISCHR(node.st_mode);]==]
    BREAKS "LPTPROG_PORT naming another driver's device opens it and sends it the port's requests"
    TEST HardwareBuild.AWrongPortOrFloorIsOneLineAndTouchesNoPort)

mutant(NAME ppdev-in-use-unsaid
    FILE platform/hw_ppdev.cpp
    TEXT [==[        if (error == EWOULDBLOCK) return PORT_IN_USE;
        port_why("flock %s: ", shown_value(node));]==]
    WITH [==[        port_why("flock %s: ", shown_value(node));]==]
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

# ---- the simulator (sim/) -------------------------------------------------------------------

mutant(NAME sim-new-image-ignores-umask
    FILE paths/paths.cpp
    TEXT [==[return 0666 & ~mask;]==]
    WITH [==[return 0644 & ~mask;]==]
    BREAKS "a new image is never writable by the group or others, whatever the umask allows"
    TEST FrontEnd.ANewImageTakesTheModeThatTheUmaskLeaves)

mutant(NAME sim-old-image-mode-lost
    FILE sim/image.cpp
    TEXT [==[exists_ ? paths::carried_mode(status_.st_mode) :]==]
    WITH [==[exists_ ? 0644 :]==]
    BREAKS "an image written back loses its mode"
    TEST FrontEnd.ImageRoundTrip)

mutant(NAME sim-read-image-replaced
    FILE sim/image.cpp
    TEXT [==[if (temporary_ == MADE || std::memcmp(contents, original_.data(), MEMORY_SIZE) == 0) {]==]
    WITH [==[if (temporary_ == MADE) {]==]
    BREAKS "an image that the run only read is replaced all the same, a new file under the links to it"
    TEST FrontEnd.ImageRoundTrip)

mutant(NAME sim-owner-not-kept
    FILE sim/image.cpp
    TEXT [==[if (exists_ && geteuid() == 0 && fchown(fd_, status_.st_uid, status_.st_gid) != 0) {]==]
    WITH [==[if (exists_ && geteuid() == 0) {]==]
    BREAKS "root's run hands another user's image back owned by root"
    TEST FrontEnd.TheImageKeepsItsOwnerAndModeButNeverItsSetIdBits)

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

# ---- the companions (companion/) ------------------------------------------------------------

mutant(NAME srec-s6-count-read-as-s5
    FILE companion/image/firmware.cpp
    TEXT [==[ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};]==]
    WITH [==[ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 2, 4, 3, 2};]==]
    BREAKS "an S6 count record's 24-bit count is read as 16 bits, and a good file is refused"
    TEST ImageTool.AnyFirmwareFileProgramsTheFirmware)

mutant(NAME srec-s5-count-read-as-s6
    FILE companion/image/firmware.cpp
    TEXT [==[ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};]==]
    WITH [==[ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 3, 3, 4, 3, 2};]==]
    BREAKS "an S5 count record's 16-bit count is read as 24 bits, and a good file is refused"
    TEST ImageTool.AnyFirmwareFileProgramsTheFirmware)

mutant(NAME srec-short-count-passes
    FILE companion/image/firmware.cpp
    TEXT [==[if (address != data_records) {]==]
    WITH [==[if (address > data_records) {]==]
    BREAKS "a count record that gives fewer records than the file has passes unnoticed"
    TEST ImageTool.WhatCannotBePlacedIsRefused)

mutant(NAME ihex-wraps-without-segment
    FILE companion/image/firmware.cpp
    TEXT [==[if (segmented && count > wrap) {]==]
    WITH [==[if (count > wrap) {]==]
    BREAKS "a record across 64 KiB with no address record wraps to 0 instead of going on"
    TEST ImageTool.OnlyTheBlocksThatTheFileTouchesAreWritten)

mutant(NAME ihex-segment-never-wraps
    FILE companion/image/firmware.cpp
    TEXT [==[if (segmented && count > wrap) {]==]
    WITH [==[if (segmented && count > wrap + 0x10000) {]==]
    BREAKS "a record across 64 KiB after a segment record goes on past the segment instead of wrapping"
    TEST ImageTool.WhatCannotBePlacedIsRefused)

mutant(NAME after-end-notes-last-line
    FILE companion/image/firmware.cpp
    TEXT [==[if (f->after_end == 0 && !is_blank(line)) f->after_end = line.number;]==]
    WITH [==[if (!is_blank(line)) f->after_end = line.number;]==]
    BREAKS "check's note of data after the end record names the last such line, not the first"
    TEST ImageTool.CheckFindsEachFinding)

mutant(NAME after-end-notes-blank-line
    FILE companion/image/firmware.cpp
    TEXT [==[if (f->after_end == 0 && !is_blank(line)) f->after_end = line.number;]==]
    WITH [==[if (f->after_end == 0) f->after_end = line.number;]==]
    BREAKS "check's note of data after the end record names a blank line"
    TEST ImageTool.CheckFindsEachFinding)

mutant(NAME output-mode-without-execute
    FILE paths/paths.h
    TEXT [==[return old_mode & 01777;]==]
    WITH [==[return old_mode & 01666;]==]
    BREAKS "-o over an executable file takes its execute bits away"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME output-new-file-ignores-umask
    FILE companion/image/output.cpp
    TEXT [==[        fchmod(fd, paths::new_file_mode());]==]
    WITH [==[]==]
    BREAKS "a new -o file keeps the temporary file's 0600, whatever the umask says"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME output-owner-not-kept
    FILE companion/image/output.cpp
    TEXT [==[const int owned = fchown(fd, old.st_uid, old.st_gid);]==]
    WITH [==[const int owned = 0;]==]
    BREAKS "root's -o over another user's file hands it back owned by root"
    TEST OutputTarget.ARegularFileIsReplacedWithItsModeAndOwner)

mutant(NAME output-ignored-break-taken
    FILE companion/image/output.cpp
    TEXT [==[        if (now.sa_handler == SIG_IGN) continue;]==]
    WITH [==[]==]
    BREAKS "lptprog-image started with the break ignored is ended by it half way through its output"
    TEST ImageTool.ABreakDuringTheWriteLeavesTheTargetAndNothingElse)
