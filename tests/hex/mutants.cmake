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

# ---- the port lines ---------------------------------------------------------------------------

mutant(NAME second-mark-column-from-0
    FILE hex/hex.cpp
    TEXT [==[        if (line_buffer[at] == MARK) return at + 1;]==]
    WITH [==[        if (line_buffer[at] == MARK) return at;]==]
    BREAKS "the column of a second record mark is one short"
    TEST Commands.ProgramAndVerifyRefuseABadFileBeforeTouchingTheDevice)
