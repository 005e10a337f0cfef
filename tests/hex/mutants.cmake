# Mutation rows of the HEX reader (hex/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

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

# ---- the English line behind a failure's message ---------------------------------------------

# ---- where a refused file went wrong, as an editor shows it (hex/) ----------------------------

mutant(NAME editor-column-from-0
    FILE hex/refused.cpp
    TEXT [==[    return {line, static_cast<unsigned>(shown - begins + 1)};]==]
    WITH [==[    return {line, static_cast<unsigned>(shown - begins)};]==]
    BREAKS "every column of the English line is one short of the editor's"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME editor-lines-from-0
    FILE hex/refused.cpp
    TEXT [==[    unsigned line = 1;]==]
    WITH [==[    unsigned line = 0;]==]
    BREAKS "the refused record's line number is one short"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME editor-lone-carriage-return-no-line-end
    FILE hex/refused.cpp
    TEXT [==[    return text[at] == CARRIAGE_RETURN && (at + 1 == length || text[at + 1] != LINE_FEED);]==]
    WITH [==[    return text[at] == CARRIAGE_RETURN && at + 1 == length;]==]
    BREAKS "lines ended by a carriage return alone are counted as one, where every editor shows two"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME editor-line-feed-of-crlf-a-column-on
    FILE hex/refused.cpp
    TEXT [==[        --shown;]==]
    WITH [==[        shown = at;]==]
    BREAKS "the end of a CR LF line is put a column behind where an editor shows it"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME joined-lines-unsaid
    FILE hex/hex.cpp
    TEXT [==[    if (here.line > start.line) {]==]
    WITH [==[    if (here.line > start.line + 1000000) {]==]
    BREAKS "a line that the tool read from several of the file's never says that carriage returns were dropped"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME record-named-by-its-last-line
    FILE hex/hex.cpp
    TEXT [==[        refused->line = place_in_file(0).line;]==]
    WITH [==[]==]
    BREAKS "a record read from two lines is named by the second, where it does not begin"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME line-end-read-as-nul
    FILE hex/hex.cpp
    TEXT [==[        if (position >= line_length) failure.value = VALUE_LINE_END;]==]
    WITH [==[]==]
    BREAKS "a short last line is said to hold a NUL byte where it ends"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME before-mark-called-second-mark
    FILE hex/hex.cpp
    TEXT [==[    if (line_buffer[0] == MARK) {]==]
    WITH [==[    if (line_buffer[0] != 0) {]==]
    BREAKS "a space before a line's only record mark is called a second record mark"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME byte-order-mark-unnamed
    FILE hex/hex.cpp
    TEXT [==[std::memcmp(line_buffer, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0;]==]
    WITH [==[std::memcmp(line_buffer, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 1;]==]
    BREAKS "a byte order mark is named as a stray byte 0xEF"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME second-mark-column-one-on
    FILE hex/hex.cpp
    TEXT [==[        if (line_buffer[at] == MARK) return at;]==]
    WITH [==[        if (line_buffer[at] == MARK) return at + 1;]==]
    BREAKS "the column of a second record mark is one too many"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME linear-base-as-unknown-type
    FILE hex/hex.cpp
    TEXT [==[    if (type != SEGMENT_BASE && type != LINEAR_BASE) {]==]
    WITH [==[    if (type != SEGMENT_BASE) {]==]
    BREAKS "an extended linear address beyond the device is called an unknown record type"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME address-count-read-as-base
    FILE hex/hex.cpp
    TEXT [==[    if (count != BASE_COUNT) {]==]
    WITH [==[    if (count != BASE_COUNT && false) {]==]
    BREAKS "an address record of no bytes is refused for its checksum instead of its count"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME address-base-digit-unnamed
    FILE hex/hex.cpp
    TEXT [==[    const std::uint16_t base = hex_word(line_buffer + DATA_AT);]==]
    WITH [==[    const std::uint16_t base = 1;]==]
    BREAKS "a bad digit in an address record's base is reported as the base's rule"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-elf-unseen
    FILE hex/refused.cpp
    TEXT [==[    if (begins_with(text, length, ELF_MAGIC, sizeof ELF_MAGIC)) return FORM_ELF;]==]
    WITH [==[    if (begins_with(text, length, ELF_MAGIC, 0)) return FORM_ELF;]==]
    BREAKS "every refused file is said to be an ELF file"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-hex-with-a-nul-taken-for-binary
    FILE hex/refused.cpp
    TEXT [==[        return tool_output || !text_only || blanks_first ? FORM_INTEL_HEX_UNSEEN : FORM_INTEL_HEX;]==]
    WITH [==[        return !text_only ? FORM_BINARY : tool_output || blanks_first ? FORM_INTEL_HEX_UNSEEN : FORM_INTEL_HEX;]==]
    BREAKS "a HEX file with one stray NUL byte is offered to lptprog-image as a binary to program byte for byte"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-not-text-unseen
    FILE hex/refused.cpp
    TEXT [==[        return tool_output || !text_only || blanks_first ? FORM_INTEL_HEX_UNSEEN : FORM_INTEL_HEX;]==]
    WITH [==[        return tool_output || blanks_first ? FORM_INTEL_HEX_UNSEEN : FORM_INTEL_HEX;]==]
    BREAKS "the next step for a HEX file with a stray control byte lets lptprog-image take it for a binary"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-dump-unseen
    FILE hex/refused.cpp
    TEXT [==[    if (tool_output) return FORM_DUMP;]==]
    WITH [==[]==]
    BREAKS "a dump given to the tool is called a binary"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-invalid-utf8-is-text
    FILE hex/refused.cpp
    TEXT [==[            if (at == 0) return false;]==]
    WITH [==[            if (at == 0) return true;]==]
    BREAKS "a binary of bytes from 0x80 up is not named as one"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-s-records-unseen
    FILE hex/refused.cpp
    TEXT [==[    if (first.length >= 2 && text[first.at] == 'S' && text[first.at + 1] >= '0' &&]==]
    WITH [==[    if (first.length >= 2 && text[first.at] == 's' && text[first.at + 1] >= '0' &&]==]
    BREAKS "an S-record file is named by its first fault, not as S-records"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)

mutant(NAME form-blanks-before-mark-unseen
    FILE hex/refused.cpp
    TEXT [==[    const bool blanks_first = lead != first.at;]==]
    WITH [==[    const bool blanks_first = lead != first.at && false;]==]
    BREAKS "a file whose first record stands behind a space is pointed to a check that takes it for no firmware at all"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)
