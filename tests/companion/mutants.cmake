# Mutation rows of lptprog-image and lptprog-pins (companion/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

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

mutant(NAME image-elf-magic-first-byte
    FILE companion/image/forms.cpp
    TEXT [==[std::memcmp(input.data(), ELF_MAGIC, 4) == 0]==]
    WITH [==[input[0] == ELF_MAGIC[0]]==]
    BREAKS "a binary whose first byte is 0x7F is taken for ELF and refused"
    TEST ImageTool.ABinaryIsWhatIsNoTextOrWhatFromBinSays)

mutant(NAME image-elf-magic-three-bytes
    FILE companion/image/forms.cpp
    TEXT [==[std::memcmp(input.data(), ELF_MAGIC, 4) == 0]==]
    WITH [==[std::memcmp(input.data(), ELF_MAGIC, 3) == 0]==]
    BREAKS "a 16 KiB binary that begins with 0x7F, E and L is taken for ELF and refused"
    TEST ImageTool.OnlyTheBlocksThatTheFileTouchesAreWritten)

mutant(NAME dump-stray-behind-last-blank
    FILE companion/image/dump.cpp
    TEXT [==[(group[3] != ' ' || left > BYTE_GROUP_LENGTH)]==]
    WITH [==[(group[3] != ' ' || left > BYTE_GROUP_LENGTH + 1)]==]
    BREAKS "a block line with one stray character behind its last blank is taken as a whole dump"
    TEST ImageTool.BadInputIsOneLineAndNoOutput)

mutant(NAME dump-stray-for-last-blank
    FILE companion/image/dump.cpp
    TEXT [==[(group[3] != ' ' || left > BYTE_GROUP_LENGTH)]==]
    WITH [==[(left > BYTE_GROUP_LENGTH)]==]
    BREAKS "a stray character right behind a block's 64th byte is called a badly written byte, not a 65th"
    TEST ImageTool.BadInputIsOneLineAndNoOutput)

mutant(NAME image-elf-empty-section-taken
    FILE companion/image/elf.cpp
    TEXT [==[    return (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type != SHT_NOBITS &&
           section.sh_size != 0;]==]
    WITH [==[    return (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type != SHT_NOBITS;]==]
    BREAKS "--section naming an allocated section without contents writes a file of only the end record"
    TEST ImageElf.SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem)

mutant(NAME image-failure-words-all-one
    FILE companion/image/dump.cpp
    TEXT [==[                return std::string(ENDED_WITH[code]) + "; ";]==]
    WITH [==[                return std::string(ENDED_WITH[1]) + "; ";]==]
    BREAKS "a program run's output kept in place of a dump is called a read that found no device"
    TEST ImageTool.EachFormIsToldApartAndOnlyFirmwareIsTaken)

mutant(NAME image-elf-sections-unbounded
    FILE companion/image/elf.cpp
    TEXT [==[        if (total > limit) {]==]
    WITH [==[        if (false) {]==]
    BREAKS "an ELF file whose thousands of section headers name the same bytes is read as if they were all there"
    TEST ImageMemory.SectionHeadersOverTheSameBytesCostOnlyTheirHeaders)

mutant(NAME image-elf-section-copied
    FILE companion/image/elf.cpp
    TEXT [==[        f->runs.push_back({0, load_address(header.shdr, segments),]==]
    WITH [==[        static std::vector<std::vector<std::uint8_t>> copies;
        copies.emplace_back(begin, begin + data->d_size);
        f->runs.push_back({0, load_address(header.shdr, segments),]==]
    BREAKS "each section header's bytes are copied, so that headers over the same bytes take memory without bound"
    TEST ImageMemory.SectionHeadersOverTheSameBytesCostOnlyTheirHeaders)

mutant(NAME image-out-of-memory-aborts
    FILE companion/lptprog-image.cpp
    TEXT [==[    std::set_new_handler(out_of_memory);]==]
    WITH [==[    (void)out_of_memory;]==]
    BREAKS "an input that needs more memory than the process may have ends in an abort, not one line"
    TEST ImageMemory.RunningOutOfMemoryIsOneLineAndStatus2)

mutant(NAME image-elf-headers-past-the-end
    FILE companion/image/elf.cpp
    TEXT [==[    if (listed != 0 && (file_header.e_shoff > file_size ||]==]
    WITH [==[    if (false && (file_header.e_shoff > file_size ||]==]
    BREAKS "a truncated ELF file, or one with a huge count or a wrapped offset of its section headers, is said to have no section"
    TEST ImageElf.AMalformedFileSaysWhatIsWrongWithIt)

mutant(NAME image-elf-extended-count-missed
    FILE companion/image/elf.cpp
    TEXT [==[: file_header.e_shoff != 0 ? std::max<std::size_t>(count, 1)]==]
    WITH [==[: file_header.e_shoff != 0 ? count]==]
    BREAKS "an ELF file whose header counts no section headers at an offset past its end is said to have no section"
    TEST ImageElf.AMalformedFileSaysWhatIsWrongWithIt)

mutant(NAME image-section-named-by-its-first-byte-outside
    FILE companion/image/forms.cpp
    TEXT [==[        if (!run.section.empty() && !bytes.empty() && !inside(run.address, bytes.size(), base)) {]==]
    WITH [==[        if (false && !inside(run.address, bytes.size(), base)) {]==]
    BREAKS "a section partly outside the device is named by the first address outside, not as the section from its first to its last address"
    TEST ImageElf.SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem)

mutant(NAME image-section-end-unchecked
    FILE companion/image/forms.cpp
    TEXT [==[    return address >= base && address - base < DEVICE_SIZE &&
           size <= DEVICE_SIZE - (address - base);]==]
    WITH [==[    return (void)size, address >= base && address - base < DEVICE_SIZE;]==]
    BREAKS "a section that begins inside the device and ends outside it is named by one address only"
    TEST ImageElf.SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem)

mutant(NAME image-section-last-address
    FILE companion/image/forms.cpp
    TEXT [==[address_text(address + (size - 1))]==]
    WITH [==[address_text(address + size)]==]
    BREAKS "a section outside the device is named with an address past its last"
    TEST ImageElf.SectionsOutsideTheDeviceAreRefusedByNameAndSectionPicksThem)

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
    TEXT [==[    return (section.sh_flags & SHF_ALLOC) != 0 && section.sh_type != SHT_NOBITS &&]==]
    WITH [==[    return section.sh_type != SHT_NOBITS &&]==]
    BREAKS "a section that is not loaded, such as .comment, reaches the device"
    TEST ImageElf.EachAllocatedSectionWithContentsGoesToItsLoadAddress)

mutant(NAME image-elf-section-ignored
    FILE companion/image/elf.cpp
    TEXT [==[                if (wanted_[w] != name) continue;]==]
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
    FILE companion/image/next_step.cpp
    TEXT [==[        placing.base = lowest - lowest % BLOCK_SIZE;]==]
    WITH [==[        placing.base = lowest;]==]
    BREAKS "the --base that check suggests is not the start of a block"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-hint-without-from
    FILE companion/image/next_step.cpp
    TEXT [==[    if (placing.form_given) options += std::string(" --from ") + form_option(placing.form);]==]
    WITH [==[]==]
    BREAKS "the command that check gives leaves out the --from that it was asked with"
    TEST ImageTool.CheckOnEachForm)

mutant(NAME check-name-unquoted
    FILE companion/image/next_step.cpp
    TEXT [==[    if (plain) return word;]==]
    WITH [==[    if (plain || true) return word;]==]
    BREAKS "the command that check gives breaks in the shell on a name with a blank"
    TEST ImageTool.CheckQuotesTheNameInTheCommandItGives)

mutant(NAME refusal-without-next-step
    FILE companion/lptprog-image.cpp
    TEXT [==[    if (!placing) return "";]==]
    WITH [==[    if (true) return "";]==]
    BREAKS "hex and diff refuse firmware linked at a flash base without the --base command that check gives"
    TEST ImageElf.HexAndCheckGiveTheCommandThatPlacesTheFirmware)

mutant(NAME next-step-without-sections
    FILE companion/image/next_step.cpp
    TEXT [==[        if (!placing.sections.empty() && fits(input, placing)) return placing;]==]
    WITH [==[        if (false && fits(input, placing)) return placing;]==]
    BREAKS "an AVR ELF file whose .eeprom and .fuse lie outside gets no --section options that would take it"
    TEST ImageElf.HexAndCheckGiveTheCommandThatPlacesTheFirmware)

mutant(NAME next-step-sections-only-at-0
    FILE companion/image/next_step.cpp
    TEXT [==[        if (placing.base != asked.base) bases.push_back(placing.base);]==]
    WITH [==[]==]
    BREAKS "firmware at a flash base with one section elsewhere gets no --section and --base command"
    TEST ImageElf.HexAndCheckGiveTheCommandThatPlacesTheFirmware)

mutant(NAME next-step-base-unsaid
    FILE companion/image/next_step.cpp
    TEXT [==[placing.base != asked.base ? " the device from " + address_text(placing.base) : ""]==]
    WITH [==[std::string()]==]
    BREAKS "hex's next step does not say from which base the firmware fits"
    TEST ImageElf.HexAndCheckGiveTheCommandThatPlacesTheFirmware)

mutant(NAME next-step-output-dropped
    FILE companion/image/next_step.cpp
    TEXT [==[    if (out != nullptr) command += " -o " + shell_word(out);]==]
    WITH [==[    if (out != nullptr && false) command += " -o " + shell_word(out);]==]
    BREAKS "the command in hex's next step writes to standard output, not to the -o file it was given"
    TEST ImageElf.HexAndCheckGiveTheCommandThatPlacesTheFirmware)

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
    TEXT [==[{form_or_refuse(inputs[0], a.from), form_or_refuse(inputs[1], a.from)}]==]
    WITH [==[{form_or_refuse(inputs[0], std::nullopt), form_or_refuse(inputs[1], a.from)}]==]
    BREAKS "diff leaves out the --from that it is given for its first file"
    TEST ImageTool.DiffTellsTheFormsApartAsHexDoes)

mutant(NAME diff-hex-only-as-lptprog-reads-it
    FILE companion/lptprog-image.cpp
    TEXT [==[        if (reading.code == 0) return program_image(reading, image);]==]
    WITH [==[        return program_image(reading, image);]==]
    BREAKS "diff compares a HEX file of 16-byte records, which lptprog refuses, as the little that lptprog reads of it"
    TEST ImageTool.DiffComparesWhatTheDeviceHoldsOnceTheFileIsProgrammed)

mutant(NAME diff-hex-as-its-format-says
    FILE companion/lptprog-image.cpp
    TEXT [==[    if (form == Form::intel_hex && !a.base_given) {]==]
    WITH [==[    if (false) {]==]
    BREAKS "diff compares a HEX file that lptprog takes as the format reads it, not as programming it leaves the device"
    TEST ImageTool.DiffComparesWhatTheDeviceHoldsOnceTheFileIsProgrammed)

mutant(NAME diff-base-ignored
    FILE companion/lptprog-image.cpp
    TEXT [==[    Device device;
    if (auto fault = import_input(input.view(), form, a.base, a.sections, &device)) {
        refuse_fault(input, *fault, next_step(input, a, form, [&](const Placing& placing) {
                         return "lptprog-image diff "]==]
    WITH [==[    Device device;
    if (auto fault = import_input(input.view(), form, 0, a.sections, &device)) {
        refuse_fault(input, *fault, next_step(input, a, form, [&](const Placing& placing) {
                         return "lptprog-image diff "]==]
    BREAKS "diff --base compares firmware linked at a flash base as if it were linked at 0"
    TEST ImageTool.DiffComparesWhatTheDeviceHoldsOnceTheFileIsProgrammed)

mutant(NAME diff-section-refused-beside-elf
    FILE companion/lptprog-image.cpp
    TEXT [==[    if (forms[0] != Form::elf && forms[1] != Form::elf) sections_or_refuse(inputs[0], a, forms[0]);]==]
    WITH [==[    sections_or_refuse(inputs[0], a, forms[0]);]==]
    BREAKS "diff of a device image with one section of an ELF file refuses --section for the image"
    TEST ImageElf.CheckAndDiffReadItAsHexDoes)

# ---- the simulator's files and lptprog-image's output (sim/, companion/) --------------------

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

# ---- the one number reader (util/number.h) ---------------------------------------------------

mutant(NAME hold-four-decimals
    FILE companion/lptprog-pins.cpp
    TEXT [==[if (fraction_digits > MILLISECOND_DIGITS) return "more than three decimals";]==]
    WITH [==[if (fraction_digits > MILLISECOND_DIGITS + 1) return "more than three decimals";]==]
    BREAKS "a hold of four decimals is taken, its last one dropped"
    TEST WiringCheck.AWrongCommandLineSaysWhatIsWrongAndTouchesNoPort)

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

mutant(NAME output-ignored-break-taken
    FILE companion/image/output.cpp
    TEXT [==[        if (now.sa_handler == SIG_IGN) continue;]==]
    WITH [==[]==]
    BREAKS "lptprog-image started with the break ignored is ended by it half way through its output"
    TEST ImageTool.ABreakDuringTheWriteLeavesTheTargetAndNothingElse)

# ---- the wiring check's report (companion/lptprog-pins.cpp) -----------------------------------

mutant(NAME pins-identifier-not-read
    FILE companion/lptprog-pins.cpp
    TEXT [==[        set_up = read_identifier();]==]
    WITH [==[        set_up = true || read_identifier();]==]
    BREAKS "the wiring check no longer reads the identifier or waits for the set-up, and says nothing of either"
    TEST WiringCheck.ReportsTheIdentifierThePollsOfEachWaitAndTheTiming)

mutant(NAME pins-set-up-failure-passes
    FILE companion/lptprog-pins.cpp
    TEXT [==[    platform_exit(set_up ? 0 : 1);]==]
    WITH [==[    platform_exit(answered || set_up ? 0 : 1);]==]
    BREAKS "a device that never answers its set-up passes the wiring check with status 0"
    TEST WiringCheck.ReportsTheIdentifierThePollsOfEachWaitAndTheTiming)

mutant(NAME pins-timing-from-the-line-steps
    FILE companion/lptprog-pins.cpp
    TEXT [==[    port_timing_restart();]==]
    WITH [==[]==]
    BREAKS "the report's timing takes in the seconds that the line steps are held, and its longest time is the hold"
    TEST WiringCheck.DrivesEachLineThenStartsTheDevice)

mutant(NAME pins-wait-without-ready-unsaid
    FILE companion/lptprog-pins.cpp
    TEXT [==[                    polls == READY_ROUNDS * READY_POLLS_PER_ROUND ? " without ready" : "");]==]
    WITH [==[                    "");]==]
    BREAKS "a ready wait that ran to its bound reads like one that ended ready"
    TEST WiringCheck.DrivesEachLineThenStartsTheDevice)

mutant(NAME pins-records-left-by-its-handler
    FILE companion/lptprog-pins.cpp
    TEXT [==[    if (sig == SIGINT) platform_exit_from_signal(1);
    port_records_end_from_signal();]==]
    WITH [==[    if (sig == SIGINT) platform_exit_from_signal(1);]==]
    BREAKS "SIGTERM ends a recorded wiring check on a parallel port with the trace's temporary file left and no trace"
    TEST Records.TheWiringCheckRecordsItsRunUpToASignal)

mutant(NAME pins-records-left-after-the-flag
    FILE companion/lptprog-pins.cpp
    TEXT [==[    if (sig == SIGINT) platform_exit(1);
    port_records_end_from_signal();]==]
    WITH [==[    if (sig == SIGINT) platform_exit(1);]==]
    BREAKS "SIGTERM ends a recorded wiring check on an FTDI chip with the trace's temporary file left and no trace"
    TEST Records.TheWiringCheckRecordsItsRunUpToASignal)

mutant(NAME pins-long-wait-unnamed
    FILE companion/lptprog-pins.cpp
    TEXT [==[    device_step = {STEP_START_UP, 0};]==]
    WITH [==[]==]
    BREAKS "the wiring check's long start-up wait is said to be the device's, not the start-up's"
    TEST LongWait.TheWiringChecksLongWaitNamesItsStep)
