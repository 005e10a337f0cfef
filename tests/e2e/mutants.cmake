# Mutation rows of the commands (commands/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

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
    start_device(FOR_PROGRAMMING_OR_VERIFYING);]==]
    WITH [==[    start_device(FOR_PROGRAMMING_OR_VERIFYING);]==]
    BREAKS "verify compares a file that program refuses and reports a false difference"
    TEST Commands.VerifyRefusesA16ByteRecordFileBeforeThePrompt)

mutant(NAME check-leaves-reader-at-end
    FILE commands/common.cpp
    TEXT [==[    hex_text_at = 0;]==]
    WITH [==[]==]
    BREAKS "program and verify find no record once the file has been checked"
    TEST Commands.ProgramErasesThenProgramsEveryRecord)

mutant(NAME read-shows-whole-identifier
    FILE commands/common.cpp
    TEXT [==[use == FOR_READING ? id & 0xFFu : id]==]
    WITH [==[id]==]
    BREAKS "the read command shows the identifier's high byte too"
    TEST Commands.ReadDumpsEveryBlock)

mutant(NAME read-setup-checked-before-identifier
    FILE commands/common.cpp
    TEXT [==[    if (use != FOR_READING) check();]==]
    WITH [==[    check();]==]
    BREAKS "a read whose set-up fails no longer shows the identifier line before its message"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

mutant(NAME setup-unchecked-before-erase
    FILE commands/common.cpp
    TEXT [==[    if (use != FOR_READING) check();]==]
    WITH [==[]==]
    BREAKS "a program whose set-up fails goes on to the identifier line and the erase"
    TEST Commands.ProgramThatLosesTheDeviceKeepsWhatWasDone)

mutant(NAME verify-skips-last-byte
    FILE commands/verify.cpp
    TEXT [==[        for (unsigned i = 0; i < BLOCK_SIZE; ++i) {]==]
    WITH [==[        for (unsigned i = 0; i + 1 < BLOCK_SIZE; ++i) {]==]
    BREAKS "verify never compares the last byte of a block"
    TEST Commands.VerifyComparesEveryRecordWithTheDevice)

# ---- the English line behind a failure's message ---------------------------------------------

mutant(NAME read-setup-step-unnamed
    FILE commands/common.cpp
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
