/*
 * Turns port writes and decoded device frames into recorded rule breaches, then into report lines.
 * Writes arrive through the inline test in check_write(), which calls in here only when something
 * is wrong; frames arrive through check_event() after the device model has decoded them. Both
 * paths append to one bounded list in order of arrival. The text is made only on output, by one
 * formatter that the normal end and the signal path share.
 */
#include "sim/checker.h"

namespace sim {

// One write can break two rules and then gives two violations with the same access number: 03
// followed by 12 is outside the six values and also moves the data line while the clock stays
// high.
[[gnu::noinline, gnu::cold]] void ProtocolChecker::report_write(std::uint64_t access,
                                                                std::uint8_t previous,
                                                                std::uint8_t value) {
    if (!allowed_write(value)) report({.access = access, .rule = BAD_VALUE, .seen = value});
    if ((previous & value & LINE_CLOCK) && ((previous ^ value) & LINE_DATA))
        report({.access = access, .rule = DATA_MOVED, .seen = value, .before = previous});
    // Both values may be allowed and the step still wrong: 13 to 01 drops clock and data together,
    // and the device latches the level in the write that lowers the clock, so it takes a 0. This
    // excludes DATA_MOVED, which needs the clock high in both writes.
    if ((previous & ~value & LINE_CLOCK) && ((previous ^ value) & LINE_DATA))
        report({.access = access, .rule = DATA_FALLING, .seen = value, .before = previous});
}

void ProtocolChecker::check_event(std::uint64_t access, const Event& event) {
    switch (event.kind) {
        case Event::WRITE:
            // started is 0 for a write that starts no command, so plain register writes pass. The
            // keys come from the event because the device clears its own registers as soon as an
            // erase or program has started.
            if ((event.started == CMD_ERASE || event.started == CMD_PROGRAM) &&
                (event.key_1 != KEY_1 || event.key_2 != KEY_2))
                report({.access = access,
                        .rule = NO_KEY,
                        .seen = event.started,
                        .key_1 = event.key_1,
                        .key_2 = event.key_2});
            break;
        case Event::READ:
            if (event.operand != REG_ID_HIGH && event.operand != REG_ID_LOW &&
                !is_page_register(event.operand))
                report({.access = access, .rule = UNKNOWN_READ, .seen = event.operand});
            break;
        case Event::BAD_HANDSHAKE:
            report({.access = access, .rule = BAD_HANDSHAKE, .seen = event.data});
            break;
        // DROPPED and HANDSHAKE events report nothing.
        default:
            break;
    }
}

// Register numbers and written values in the device's own notation, upper case; the trace's
// port values in lower case, as the trace shows them.
namespace {

LineBuffer& hex2_upper(LineBuffer& line, std::uint8_t value) {
    const char* digits = "0123456789ABCDEF";
    char pair[2] = {digits[value >> 4], digits[value & 15]};
    return line.add(pair, 2);
}

}  // namespace

void ProtocolChecker::format(const Violation& v, LineBuffer* line) {
    line->add("lptprog-sim: access ").decimal(v.access).add(": ");
    switch (v.rule) {
        case BAD_VALUE:
            // These values repeat the mask in allowed_write(), so the two must change together;
            // the key and register numbers in the texts below likewise repeat the constants of
            // device_model.h.
            line->add("expected a write of 00, 01, 03, 05, 11 or 13, saw W ").hex2(v.seen);
            break;
        case DATA_MOVED:
            line->add("expected the data line held while the clock is high, saw W ")
                .hex2(v.seen)
                .add(" after W ")
                .hex2(v.before);
            break;
        case DATA_FALLING:
            line->add("expected the data line held as the clock falls, saw W ")
                .hex2(v.seen)
                .add(" after W ")
                .hex2(v.before);
            break;
        case NO_KEY:
            line->add(v.seen == CMD_ERASE
                          ? "expected the unlock key FC = 15, FE = 56 before erase, "
                          : "expected the unlock key FC = 15, FE = 56 before program, ");
            line->add("saw FC = ");
            hex2_upper(*line, v.key_1).add(", FE = ");
            hex2_upper(*line, v.key_2);
            break;
        case UNKNOWN_READ:
            line->add("expected a read of F8, F9 or 80 to BF, saw a read of ");
            hex2_upper(*line, v.seen);
            break;
        case BAD_HANDSHAKE:
            line->add("expected 111110 after operation 11, saw ").bits(v.seen, 6);
            break;
    }
    line->add("\n");
}

namespace {

void more_line(std::uint64_t more, LineBuffer* line) {
    line->add("lptprog-sim: ").decimal(more).add(" more protocol violations not shown\n");
}

}  // namespace

std::vector<std::string> ProtocolChecker::lines() const {
    std::vector<std::string> out;
    // The range ends at the smaller of total_ and KEPT, so slots of the array that were never
    // filled are not read.
    for (const Violation& v : *this) {
        LineBuffer line;
        format(v, &line);
        out.emplace_back(line.data(), line.size());
    }
    // With 1003 violations, 1000 lines are followed by one that says 3 more; with exactly 1000
    // there is no such line.
    if (total_ > KEPT) {
        LineBuffer line;
        more_line(total_ - KEPT, &line);
        out.emplace_back(line.data(), line.size());
    }
    return out;
}

// Builds no vector or string, unlike lines(), because allocating memory is not async-signal-safe;
// each line is written out before the next is formatted.
void ProtocolChecker::write_lines(int fd) const {
    for (const Violation& v : *this) {
        LineBuffer line;
        format(v, &line);
        line.write_to(fd);
    }
    if (total_ > KEPT) {
        LineBuffer line;
        more_line(total_ - KEPT, &line);
        line.write_to(fd);
    }
}

}  // namespace sim
