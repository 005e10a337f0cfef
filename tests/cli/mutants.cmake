# Mutation rows of the operator prompt, the failure exit and the texts (cli/). The format and the
# rules are in tests/mutants/mutants.cmake, which includes this file.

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

# ---- the platform (platform/) ---------------------------------------------------------------

mutant(NAME locale-name-not-read
    FILE cli/texts.cpp
    TEXT [==[utf8 = name != nullptr && names_utf8(name);]==]
    WITH [==[utf8 = name != nullptr && names_utf8(name) && name[0] == '\0';]==]
    BREAKS "a UTF-8 terminal whose locale is not installed gets the Shift-JIS bytes"
    TEST CliLocale.ALocaleThatIsNotInstalledGivesUtf8WhenItsNameSaysSo)

# ---- the next step of each English line (cli/) -----------------------------------------------

mutant(NAME mismatch-without-next-step
    FILE cli/error.cpp
    TEXT [==[            add_mismatch_steps(name);]==]
    WITH [==[            if (false) add_mismatch_steps(name);]==]
    BREAKS "a verify that finds a difference leaves the operator without the next step"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME mismatch-step-takes-dash-name-as-option
    FILE cli/error.cpp
    TEXT [==[    return name[0] == '-' ? "./" : "";]==]
    WITH [==[    return name == nullptr ? "./" : "";]==]
    BREAKS "the command proposed for a file whose name begins with a dash reads it as an option"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME usage-silent-on-standard-error
    FILE cli/dispatch.cpp
    TEXT [==[    print_english_usage(program_name);]==]
    WITH [==[    if (false) print_english_usage(program_name);]==]
    BREAKS "lptprog --help and --version find nothing in English and no version"
    TEST CliFrontEnd.EachCommandLineTakesItsRoad)

mutant(NAME usage-english-name-unescaped
    FILE cli/dispatch.cpp
    TEXT [==[    shown(program_name[0] != '\0' ? program_name : platform_program_name, name);]==]
    WITH [==[    std::snprintf(name, sizeof name, "%s", program_name[0] != '\0' ? program_name : platform_program_name);]==]
    BREAKS "a program name with control bytes acts on the terminal in the English usage"
    TEST CliFrontEnd.UsageTextShowsTheProgramNameInTheLocalesCharacters)

mutant(NAME usage-english-before-usage-text
    FILE cli/dispatch.cpp
    TEXT [==[    std::fflush(stdout);
    std::fprintf(stderr,]==]
    WITH [==[    std::fprintf(stderr,]==]
    BREAKS "in a log of both outputs the English usage comes before the usage text"
    TEST Commands.OneLogOfBothOutputsReadsInOrder)

mutant(NAME prompt-line-without-terminal
    FILE cli/prompt.cpp
    TEXT [==[    if (console_is_terminal()) say_how_to_leave();]==]
    WITH [==[    say_how_to_leave();]==]
    BREAKS "an unattended run with input from a file or /dev/null says how to leave a wait it never makes"
    TEST CliKeyWait.AWaitOnATerminalSaysHowToLeaveItByTheRunsId)

mutant(NAME prompt-line-unsaid
    FILE cli/prompt.cpp
    TEXT [==[    if (console_is_terminal()) say_how_to_leave();]==]
    WITH [==[    if (false) say_how_to_leave();]==]
    BREAKS "the prompt on a terminal never says that Ctrl-C starts the run, nor how to abandon it"
    TEST CliKeyWait.AWaitOnATerminalSaysHowToLeaveItByTheRunsId)


# ---- the English line of a refused file (cli/) ------------------------------------------------

mutant(NAME nul-byte-called-line-end
    FILE cli/error.cpp
    TEXT [==[            } else if (f.value == 0) {]==]
    WITH [==[            } else if (f.value == 0x100000) {]==]
    BREAKS "a NUL byte inside a record is not named as one"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME byte-order-mark-at-start-checks
    FILE cli/error.cpp
    TEXT [==[                return f.line == 1;]==]
    WITH [==[                return false;]==]
    BREAKS "a byte order mark at the start points to check instead of the conversion that reads behind it"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME segment-base-at-16k-inside
    FILE cli/error.cpp
    TEXT [==[            if (f.detail * SEGMENT_SIZE < DEVICE_BYTES) {]==]
    WITH [==[            if (f.detail * SEGMENT_SIZE <= DEVICE_BYTES) {]==]
    BREAKS "a segment base of 0x0400, which puts the data past the device, is said to keep them on it"
    TEST CliFailureExit.TheEnglishLineNamesTheCauseAndTheNextStep)

mutant(NAME segment-base-inside-called-beyond
    FILE cli/error.cpp
    TEXT [==[            if (f.value != SEGMENT_BASE_TYPE) {]==]
    WITH [==[            if (true) {]==]
    BREAKS "a segment base that keeps the data inside the device is said to put them beyond"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME other-form-unnamed
    FILE cli/error.cpp
    TEXT [==[    if (add_other_form(f, name)) return;]==]
    WITH [==[    if (add_other_form(f, name) && false) return;]==]
    BREAKS "an S-record file is named by its first line's fault instead of its form"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME not-text-without-from
    FILE cli/error.cpp
    TEXT [==[    const char* from = f.form == FORM_INTEL_HEX_UNSEEN ? " --from ihex" : "";]==]
    WITH [==[    const char* from = "";]==]
    BREAKS "the next step for a HEX file with a stray control byte lets lptprog-image take it for a binary"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)
