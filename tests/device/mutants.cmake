# Mutation rows of the device commands and their tables (device/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

# ---- the line driver (link/) ----------------------------------------------------------------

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
