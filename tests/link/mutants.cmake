# Mutation rows of the line driver (link/). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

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

mutant(NAME not-ready-polls-of-a-round
    FILE link/link.cpp
    TEXT [==[->value = READY_ROUNDS * READY_POLLS_PER_ROUND;]==]
    WITH [==[->value = READY_ROUNDS;]==]
    BREAKS "the English line of a silent device gives the wrong number of polls"
    TEST Commands.ReadStopsAtTheFirstCheckThatFails)

# ---- the long ready wait (link/) ---------------------------------------------------------------

mutant(NAME long-wait-said-every-round
    FILE link/link.cpp
    TEXT [==[        if (!long_wait_said && port_clock_ms() - began > LONG_WAIT_MS)]==]
    WITH [==[        if (port_clock_ms() - began > LONG_WAIT_MS)]==]
    BREAKS "a silent wait fills standard error with a line a round instead of one"
    TEST CliLongWait.AWaitOfMoreThanTwoSecondsSaysSoOnceWithItsStepAndTheRunsId)

mutant(NAME long-wait-at-two-seconds
    FILE link/link.cpp
    TEXT [==[port_clock_ms() - began > LONG_WAIT_MS)]==]
    WITH [==[port_clock_ms() - began >= LONG_WAIT_MS)]==]
    BREAKS "a wait of exactly 2 s is said to have gone on for more"
    TEST CliLongWait.AWaitOfMoreThanTwoSecondsSaysSoOnceWithItsStepAndTheRunsId)

mutant(NAME long-wait-polls-a-round-short
    FILE link/link.cpp
    TEXT [==[            say_long_wait((round + 1u) * READY_POLLS_PER_ROUND);]==]
    WITH [==[            say_long_wait(round * READY_POLLS_PER_ROUND);]==]
    BREAKS "the long wait's line gives a round fewer polls than were made"
    TEST CliLongWait.AWaitOfMoreThanTwoSecondsSaysSoOnceWithItsStepAndTheRunsId)

mutant(NAME long-wait-from-the-clocks-start
    FILE link/link.cpp
    TEXT [==[    const std::uint64_t began = port_clock_ms();]==]
    WITH [==[    const std::uint64_t began = 0;]==]
    BREAKS "every wait on a real port is said to be long, however short"
    TEST LongWait.AWaitOfMoreThanTwoSecondsOnAnFtdiChipSaysSoOnceWithTheRunsId)

mutant(NAME long-wait-step-unnamed
    FILE link/link.cpp
    TEXT [==[platform_program_name, step_name(device_step),]==]
    WITH [==[platform_program_name, "the device",]==]
    BREAKS "the long wait's line does not say which step waits"
    TEST CliLongWait.AWaitOfMoreThanTwoSecondsSaysSoOnceWithItsStepAndTheRunsId)

mutant(NAME ready-wait-polls-one-short
    FILE link/link.cpp
    TEXT [==[note_wait(round * READY_POLLS_PER_ROUND + poll + 1u);]==]
    WITH [==[note_wait(round * READY_POLLS_PER_ROUND + poll);]==]
    BREAKS "the wiring check reports each ready wait a poll shorter than it was"
    TEST WiringCheck.DrivesEachLineThenStartsTheDevice)
