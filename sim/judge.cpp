// Reading a trace and replaying it through the model and the checker: its lines, the port's
// accesses, the frames the model decodes, the ready waits, the bytes read and the steps.
#include "sim/judge.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "util/number.h"

namespace sim {

namespace {

constexpr std::uint8_t LIVE = LINE_ENABLE | LINE_RESET;
// A line longer than this is no trace line; a comment may be longer, and is cut.
constexpr std::size_t LONGEST_LINE = 4096;
constexpr const char* NOT_A_LINE = "not a trace line: W xx, D, S xx, I 0 or I 1";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex2(std::uint8_t value) {
    LineBuffer line;
    line.hex2(value);
    return {line.data(), line.size()};
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "bit 6 differs", "bits 7, 5 and 0 differ".
std::string differing_bits(std::uint8_t mask) {
    std::string text;
    int count = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if (((mask >> bit) & 1) == 0) continue;
        std::uint8_t rest = static_cast<std::uint8_t>(mask & ((1u << bit) - 1));
        text += std::to_string(bit);
        ++count;
        if (rest != 0) text += (rest & (rest - 1)) == 0 ? " and " : ", ";
    }
    return (count == 1 ? "bit " : "bits ") + text + (count == 1 ? " differs" : " differ");
}

}  // namespace

// ---- periods and phases ----------------------------------------------------------------------

void Judge::Spread::add(std::uint64_t value, std::uint64_t access, std::uint64_t time) {
    if (value < SMALL) {
        ++small_[value];
    } else {
        ++large_[value];
    }
    if (count_ == 0 || value < shortest_) {
        shortest_ = value;
        shortest_at_ = access;
    }
    ++count_;
    if (value < bound_ && below_++ == 0) {
        first_below_ = value;
        first_below_at_ = access;
        first_below_time_ = time;
    }
}

// The lower median: the value that at least half of them do not exceed.
std::uint64_t Judge::Spread::median() const {
    if (count_ == 0) return 0;
    const std::uint64_t half = (count_ + 1) / 2;
    std::uint64_t seen = 0;
    for (std::size_t v = 0; v < SMALL; ++v) {
        seen += small_[v];
        if (seen >= half) return v;
    }
    for (const auto& [value, n] : large_) {
        seen += n;
        if (seen >= half) return value;
    }
    return 0;
}

// ---- reading the lines -----------------------------------------------------------------------

Judge::Judge(const JudgeSettings& settings) : settings_(settings) {
    model_.set_identifier(settings.id);
    // The trace says when the device is ready; until then the model stays busy.
    model_.set_busy_pulses(UINT32_MAX);
    if (settings.contents != nullptr) {
        model_.memory() = *settings.contents;
        known_.fill(0xFF);
    }
    page_known_.fill(0xFF);
    Step first;
    first.first = 1;
    steps_.push_back(first);
}

// A line too long for any trace line: said so when it begins as one.
bool Judge::refuse_long(const std::string& start) {
    return refuse(could_begin_a_line(start) ? "longer than any trace line" : NOT_A_LINE);
}

bool Judge::refuse(const std::string& why) {
    error_ = "line " + std::to_string(line_) + ": " + why;
    failed_ = true;
    return false;
}

bool Judge::feed(const char* data, std::size_t size) {
    if (failed_) return false;
    while (size > 0) {
        const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
        if (end == nullptr) {
            std::size_t room = LONGEST_LINE - std::min(carry_.size(), LONGEST_LINE);
            carry_.append(data, std::min(size, room));
            if (size > room) carry_overflow_ = true;
            return true;
        }
        const std::size_t length = static_cast<std::size_t>(end - data);
        bool ok;
        if (carry_.empty() && !carry_overflow_) {
            ok = line(data, length);
        } else {
            std::size_t room = LONGEST_LINE - std::min(carry_.size(), LONGEST_LINE);
            carry_.append(data, std::min(length, room));
            if (length > room) carry_overflow_ = true;
            ok = carry_overflow_ && carry_[0] != '#' ? (++line_, refuse_long(carry_))
                                                     : line(carry_.data(), carry_.size());
            carry_.clear();
            carry_overflow_ = false;
        }
        if (!ok) return false;
        data = end + 1;
        size -= length + 1;
    }
    return true;
}

bool Judge::line(const char* text, std::size_t size) {
    ++line_;
    if (size > 0 && text[0] == '#') return line_ == 1 ? header(text, size) : true;
    if (size > LONGEST_LINE) return refuse_long(std::string(text, LONGEST_LINE));
    const char kind = size > 0 ? text[0] : '\0';
    std::uint8_t value = 0;
    std::size_t at = 1;
    switch (kind) {
        case 'W':
        case 'S': {
            const int high = size >= 4 && text[1] == ' ' ? hex_digit(text[2]) : -1;
            const int low = high >= 0 ? hex_digit(text[3]) : -1;
            if (low < 0) return refuse(NOT_A_LINE);
            value = static_cast<std::uint8_t>(high << 4 | low);
            at = 4;
            break;
        }
        case 'D':
            break;
        case 'I':
            if (size < 3 || text[1] != ' ' || (text[2] != '0' && text[2] != '1'))
                return refuse(NOT_A_LINE);
            value = text[2] == '1';
            at = 3;
            break;
        default:
            return refuse(NOT_A_LINE);
    }
    bool has_time = false;
    std::uint64_t time = 0;
    if (at < size) {
        if (size < at + 3 || text[at] != ' ' || text[at + 1] != '@') return refuse(NOT_A_LINE);
        if (read_number(std::string_view(text + at + 2, size - at - 2), 10, 0, UINT64_MAX, &time) !=
            Reading::NUMBER)
            return refuse("the time is not a number of nanoseconds");
        has_time = true;
    }
    if (kind == 'I') {
        masked_ = value == 0;
        return true;
    }
    // The first access says whether the trace has times; every other one must say the same.
    if (timed_ == UNKNOWN) timed_ = has_time ? TIMED : UNTIMED;
    if (has_time != (timed_ == TIMED))
        return refuse(has_time ? "an access with a time in a trace whose accesses have none"
                               : "an access without a time in a trace whose accesses have one");
    if (has_time && accesses_ > 0 && time < last_time_)
        return refuse("the time goes back, @" + std::to_string(time) + " after @" +
                      std::to_string(last_time_));
    access(kind, value, time);
    return !failed_;
}

// "# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 1000": a field is its key, a
// space and its value, the fields apart by "; "; keys the judge does not know are passed over.
bool Judge::header(const char* text, std::size_t size) {
    constexpr std::string_view MARK = "# lptprog trace";
    std::string_view rest(text, size);
    if (rest.substr(0, MARK.size()) != MARK) return true;
    rest.remove_prefix(MARK.size());
    while (rest.substr(0, 2) == "; ") {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find("; "), rest.size());
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end);
        const std::size_t space = std::min(field.find(' '), field.size());
        const std::string_view key = field.substr(0, space);
        const std::string_view value = field.substr(std::min(space + 1, field.size()));
        if (key == "driver") {
            driver_ = value;
        } else if (key == "port") {
            port_ = value;
        } else if (key == "floor_ns") {
            // Far above any floor the tool takes (a millisecond), and twice it still a number.
            if (read_number(value, 10, 0, UINT32_MAX, &floor_ns_) != Reading::NUMBER)
                return refuse("floor_ns: not a number of nanoseconds");
            has_floor_ = true;
            periods_.set_bound(floor_ns_);
            // Each clock phase lasts two accesses at least.
            clock_high_.set_bound(2 * floor_ns_);
            clock_low_.set_bound(2 * floor_ns_);
        }
    }
    return true;
}

// ---- the port ----------------------------------------------------------------------------------

void Judge::access(char kind, std::uint8_t value, std::uint64_t time) {
    ++accesses_;
    const std::uint8_t before = data_;
    if (timed_ == TIMED) {
        if (accesses_ > 1) {
            const std::uint64_t period = time - last_time_;
            periods_.add(period, accesses_, time);
            if (period > GAP_NS && (before & LINE_ENABLE)) {
                if (gaps_.size() < GAPS_KEPT) gaps_.push_back({accesses_, period});
                ++gaps_total_;
                gaps_length_ += period;
            }
        }
        last_time_ = time;
    }
    times_[accesses_ % TIMES] = time;
    if (accesses_ == 1) {
        first_time_ = time;
        steps_.front().began = time;
    }
    if (accesses_ == current().last + 1) after_last_time_ = time;
    rested_ = kind == 'W' && value == 0;
    if (kind != 'D') end_delay();
    if (accesses_ == 1 && settings_.vcd != nullptr) {
        settings_.vcd->set_timescale(timed_ == TIMED ? "1 ns" : "1 us");
        if (!settings_.vcd->open(VcdWriter::state(0, STATUS_RETURN, masked_), &error_)) {
            vcd_failed_ = failed_ = true;
            return;
        }
    }
    switch (kind) {
        case 'W':
            write(value);
            break;
        case 'D':
            if (waiting_) close_wait();
            ++delay_reads_;
            break;
        default:
            status(value);
            break;
    }
    if (settings_.vcd != nullptr)
        settings_.vcd->step(timed_ == TIMED ? time : accesses_,
                            VcdWriter::state(data_, vcd_return_, masked_));
}

void Judge::write(std::uint8_t value) {
    const std::uint8_t previous = data_;
    data_ = value;
    const std::size_t before = static_cast<std::size_t>(checker_.count());
    checker_.check_write(accesses_, previous, value);
    checked(before);
    // A poll's clock pulse keeps the data line at 1; anything else ends the wait.
    if (waiting_ && value != 0x11 && value != 0x13) close_wait();
    if (value == previous) return;
    if ((value & LIVE) != LINE_ENABLE) {
        // The interface starts over: a read is broken off.
        end_read();
        read_falls_ = 0;
    }
    const bool live = (previous & LIVE) == LINE_ENABLE && (value & LIVE) == LINE_ENABLE;
    if (live && ((previous ^ value) & LINE_CLOCK)) {
        if (last_edge_ != 0 && timed_ == TIMED) {
            const std::uint64_t phase = last_time_ - last_edge_time_;
            (previous & LINE_CLOCK ? clock_high_ : clock_low_).add(phase, accesses_, last_time_);
        }
        last_edge_ = accesses_;
        last_edge_time_ = last_time_;
        // The device's bit times after a read frame end at its falls; they are the read's.
        if ((previous & LINE_CLOCK) && read_falls_ > 0 && --read_falls_ == 0) {
            if (reading_) reach(current(), accesses_, last_time_);
            end_read();
        }
    } else if (!live) {
        last_edge_ = 0;
    }
    if (model_.lines(previous, value)) event(model_.event());
}

void Judge::checked(std::size_t before) {
    for (std::uint64_t k = before; k < checker_.count(); ++k) {
        if (k >= ProtocolChecker::KEPT) {
            ++findings_total_;
            continue;
        }
        const ProtocolChecker::Violation& v = checker_.begin()[k];
        LineBuffer line, prefix;
        ProtocolChecker::format(v, &line);
        prefix.add("lptprog-sim: access ").decimal(v.access).add(": ");
        std::string_view text(line.data(), line.size());
        if (text.substr(0, prefix.size()) == std::string_view(prefix.data(), prefix.size()))
            text.remove_prefix(prefix.size());
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        find(v.access, time_of(v.access), std::string(text));
    }
}

void Judge::find(std::uint64_t access, std::uint64_t time, std::string text) {
    if (findings_.size() < KEPT) findings_.push_back({access, time, std::move(text)});
    ++findings_total_;
}

void Judge::status(std::uint8_t value) {
    const std::uint8_t line = value & STATUS_RETURN;
    vcd_return_ = line;
    if (read_falls_ > 0) {
        // A bit of the register the device sends; the byte is its last eight.
        if (reading_) {
            trace_bits_ = trace_bits_ << 1 | (line ? 1 : 0);
            model_bits_ = model_bits_ << 1 | (model_.return_line() ? 1 : 0);
            sample_access_[samples_ % sample_access_.size()] = accesses_;
            sample_time_[samples_ % sample_time_.size()] = time_of(accesses_);
            ++samples_;
            reach(current(), accesses_, time_of(accesses_));
        }
        return;
    }
    // Once a wait has given up, the tool's waits return at once: what it reads now is the
    // bytes of a device that does not answer.
    if (silent_) return;
    // A poll of a ready wait.
    if (!waiting_) {
        waiting_ = true;
        wait_ = {};
        wait_.first = accesses_ > 4 ? accesses_ - 4 : 1;
        wait_.began = time_of(wait_.first);
        wait_differs_ = 0;
    }
    ++wait_.polls;
    wait_.last = accesses_;
    wait_.ended = time_of(accesses_);
    if (model_.busy()) {
        // However long the device is busy, it is the model's busy period until the trace
        // reads ready.
        if (line == 0) {
            model_.end_busy();
            wait_.ready = true;
        }
    } else {
        if (line != model_.return_line()) {
            if (wait_differs_++ == 0) {
                wait_differs_at_ = accesses_;
                wait_differs_time_ = time_of(accesses_);
                wait_before_start_ = !model_.started();
            }
        }
        wait_.ready = line == 0;
    }
    if (wait_.ready) close_wait();
}

// A wait that the trace cut short says nothing of whether the device would have answered.
void Judge::close_wait(bool cut) {
    waiting_ = false;
    if (wait_differs_ > 0) {
        find(wait_differs_at_, wait_differs_time_,
             wait_before_start_
                 ? counted(wait_differs_, "poll", "polls") +
                       " read ready before the start-up command, where the model is busy"
                 : std::to_string(wait_differs_) + " of the wait's " +
                       counted(wait_.polls, "poll", "polls") +
                       " read busy where the model is ready");
    }
    if (!wait_.ready && !cut) {
        if (wait_.polls >= READY_POLLS) {
            silent_ = true;
            find(
                wait_.last, wait_.ended,
                "no ready in " + std::to_string(wait_.polls) + " polls: the device did not answer");
        } else {
            find(wait_.last, wait_.ended,
                 "the wait ended after " + std::to_string(wait_.polls) +
                     " polls, none of them ready");
            // The tool went on as if it had read ready: so does the model.
            model_.end_busy();
        }
    }
    item(ITEM_WAIT, 0, &wait_);
}

void Judge::end_delay() {
    if (delay_reads_ != 0 && delay_reads_ != DELAY_READS)
        find(accesses_, time_of(accesses_),
             "a delay of " + std::to_string(delay_reads_) +
                 " data-register reads, where each of the tool's is " +
                 std::to_string(DELAY_READS));
    delay_reads_ = 0;
}

// ---- frames and bytes ------------------------------------------------------------------------

void Judge::event(const Event& e) {
    const std::size_t before = static_cast<std::size_t>(checker_.count());
    checker_.check_event(accesses_, e);
    checked(before);
    if (waiting_) close_wait();
    switch (e.kind) {
        case Event::WRITE:
            if (e.started != 0) {
                const bool unlocked = e.key_1 == KEY_1 && e.key_2 == KEY_2;
                const std::size_t first = std::size_t{model_.block_register()} * PAGE_SIZE;
                if (e.started == CMD_ERASE && unlocked) known_.fill(0xFF);
                // Programming clears bits: those the page clears are known after it.
                if (e.started == CMD_PROGRAM && unlocked) {
                    for (std::size_t i = 0; i < PAGE_SIZE; ++i)
                        known_[first + i] |= static_cast<std::uint8_t>(~model_.page()[i]);
                }
                if (e.started == CMD_READ_BLOCK) {
                    page_block_ = model_.block_register();
                    for (std::size_t i = 0; i < PAGE_SIZE; ++i) page_known_[i] = known_[first + i];
                }
                item(ITEM_START, e.started);
            } else if (e.op == OP_WRITE_A && e.operand == REG_BLOCK) {
                item(ITEM_BLOCK, e.data);
            } else if (e.op == OP_WRITE_A && is_page_register(e.operand)) {
                item(ITEM_PAGE, e.operand);
            } else if (e.op == OP_WRITE_B && e.operand == REG_START && e.data == sim::START) {
                item(ITEM_EMPTY_START, 0);
            }
            break;
        case Event::READ:
            begin_read(e.operand);
            item(ITEM_READ, e.operand);
            break;
        case Event::HANDSHAKE:
            item(ITEM_SHAKE, 0);
            break;
        default:
            break;
    }
}

void Judge::begin_read(std::uint8_t reg) {
    end_read();
    reading_ = true;
    read_register_ = reg;
    read_falls_ = READ_BIT_TIMES;
    samples_ = 0;
    trace_bits_ = model_bits_ = 0;
}

// The byte as the tool takes it, the last eight samples, held against the model's.
void Judge::end_read() {
    if (!reading_) return;
    reading_ = false;
    if (samples_ < 8) return;
    const auto seen = static_cast<std::uint8_t>(trace_bits_);
    const auto model = static_cast<std::uint8_t>(model_bits_);
    std::uint8_t known = 0;
    std::string what;
    if (read_register_ == REG_ID_HIGH || read_register_ == REG_ID_LOW) {
        known = 0xFF;
        const bool high = read_register_ == REG_ID_HIGH;
        (high ? id_high_ : id_low_) = seen;
        id_bytes_ |= high ? 1 : 2;
        what = high ? "the identifier's high byte" : "the identifier's low byte";
    } else if (is_page_register(read_register_)) {
        const std::size_t index = read_register_ & 0x3F;
        known = page_known_[index];
        what = "byte " + hex2(static_cast<std::uint8_t>(index)) + " of block " +
               std::to_string(page_block_);
        if (known != 0xFF) {
            // Taken as read: a later read of the byte must show the same.
            std::uint8_t& stored = model_.memory()[std::size_t{page_block_} * PAGE_SIZE + index];
            stored = static_cast<std::uint8_t>((stored & known) | (seen & ~known));
            known_[std::size_t{page_block_} * PAGE_SIZE + index] = 0xFF;
        }
    }
    const auto differ = static_cast<std::uint8_t>((seen ^ model) & known);
    if (differ == 0) return;
    // The first sample that differs, most significant first.
    int bit = 7;
    while (((differ >> bit) & 1) == 0) --bit;
    const std::size_t sample = (samples_ - 1 - static_cast<unsigned>(bit)) % sample_access_.size();
    find(sample_access_[sample], sample_time_[sample],
         what + " read as " + hex2(seen) + " where the model gives " + hex2(model) + " (" +
             differing_bits(differ) + ")");
}

// ---- steps -------------------------------------------------------------------------------------

namespace {

struct Expect {
    std::uint8_t kind;   // the item
    std::uint8_t value;  // the code of a start, the register of a read
};

}  // namespace

bool Judge::takes(Step& s, ItemKind kind, std::uint8_t value) {
    // What each step does, in order, once it is open.
    static constexpr Expect START_UP_WORK[] = {
        {ITEM_START, CMD_START_UP}, {ITEM_WAIT, 0}, {ITEM_START, CMD_SET_UP}, {ITEM_WAIT, 0}};
    static constexpr Expect COMMAND_WORK[] = {
        {ITEM_START, 0}, {ITEM_WAIT, 0}, {ITEM_SHAKE, 0}, {ITEM_WAIT, 0}};
    static constexpr Expect ID_WORK[] = {{ITEM_READ, REG_ID_HIGH}, {ITEM_READ, REG_ID_LOW}};
    auto follow = [&](const Expect* work, std::size_t length, bool any_value) {
        if (s.phase >= length || work[s.phase].kind != kind) return false;
        if (!any_value && kind != ITEM_WAIT && work[s.phase].value != value) return false;
        ++s.phase;
        return true;
    };
    if (s.pending) {
        if (kind == ITEM_PAGE) {
            s.kind = PROGRAM;
            return true;
        }
        if (kind == ITEM_BLOCK) {
            s.block = value;
            s.has_block = true;
            return true;
        }
        if (kind == ITEM_START &&
            (value == CMD_PROGRAM || (value == CMD_READ_BLOCK && s.kind == BLOCK))) {
            s.kind = value == CMD_PROGRAM ? PROGRAM : READ_BACK;
            s.block = model_.block_register();
            s.pending = false;
            s.phase = 1;
            return true;
        }
        return false;
    }
    switch (s.kind) {
        case START_UP:
            // The last start-up table ends in starts with no command held.
            if (s.phase == std::size(START_UP_WORK) && kind == ITEM_EMPTY_START) return true;
            return follow(START_UP_WORK, std::size(START_UP_WORK), false);
        case SET_UP:
        case ERASE:
        case PROGRAM:
            return follow(COMMAND_WORK, std::size(COMMAND_WORK), true);
        case IDENTIFIER:
            return follow(ID_WORK, std::size(ID_WORK), false);
        case READ_BACK:
            if (s.phase == 1 && kind == ITEM_WAIT) return ++s.phase, true;
            // After a failed wait the tool's waits pass at once: the bytes may follow the command.
            if (kind == ITEM_READ && is_page_register(value) && s.reads < PAGE_SIZE) {
                s.phase = 2;
                ++s.reads;
                return true;
            }
            return false;
        default:
            return false;
    }
}

bool Judge::complete(const Step& s) {
    switch (s.kind) {
        case START_UP:
        case SET_UP:
        case ERASE:
        case PROGRAM:
            return !s.pending && s.phase == 4;
        case IDENTIFIER:
            return s.phase == 2;
        case READ_BACK:
            return s.reads == PAGE_SIZE;
        case BLOCK:
            return false;
        default:
            return true;
    }
}

void Judge::item(ItemKind kind, std::uint8_t value, const Wait* wait) {
    const std::uint64_t at = wait != nullptr ? wait->last : accesses_;
    const std::uint64_t time = wait != nullptr ? wait->ended : time_of(accesses_);
    Step& s = current();
    if (takes(s, kind, value)) {
        if (wait != nullptr) s.waits.push_back(*wait);
        reach(s, at, time);
        return;
    }
    switch (kind) {
        case ITEM_START:
        case ITEM_SHAKE:
        case ITEM_READ: {
            // The command names the step. A step opened by a block or page write that took
            // nothing more is no step (the set-up's table holds such a write): it gives way.
            StepKind named = COMMAND;
            std::uint8_t phase = 1;
            if (kind == ITEM_SHAKE) {
                named = HANDSHAKE;
            } else if (kind == ITEM_READ) {
                named = value == REG_ID_HIGH || value == REG_ID_LOW ? IDENTIFIER : READ;
                phase = value == REG_ID_LOW ? 2 : 1;
            } else if (value == CMD_START_UP) {
                named = START_UP;
            } else if (value == CMD_SET_UP) {
                named = SET_UP;
            } else if (value == CMD_ERASE) {
                named = ERASE;
            } else if (value == CMD_PROGRAM) {
                named = PROGRAM;
            } else if (value == CMD_READ_BLOCK) {
                named = READ_BACK;
            }
            const bool on_block = named == PROGRAM || named == READ_BACK;
            open_step(named, false, on_block ? model_.block_register() : value);
            current().phase = phase;
            reach(current(), at, time);
            break;
        }
        case ITEM_PAGE:
            if (complete(s)) open_step(PROGRAM, true, 0);
            break;
        case ITEM_BLOCK:
            if (complete(s)) {
                open_step(BLOCK, true, value);
                current().has_block = true;
            }
            break;
        case ITEM_WAIT:
            s.waits.push_back(*wait);
            reach(s, at, time);
            break;
        default:
            break;
    }
}

void Judge::open_step(StepKind kind, bool pending, std::uint8_t block) {
    Step& s = current();
    // A step that took nothing (the start-up of a trace that has none) is no step.
    const bool empty = s.last < s.first;
    const std::uint64_t first = empty ? s.first : s.last + 1;
    const std::uint64_t began = empty ? s.began : after_last_time_;
    if (empty) steps_.pop_back();
    Step next;
    next.kind = kind;
    next.pending = pending;
    next.first = first;
    next.last = first - 1;
    next.began = next.ended = began;
    next.block = block;
    steps_.push_back(std::move(next));
}

// ---- the end -----------------------------------------------------------------------------------

// Whether a line cut short could have been a trace line: a file that is no trace, a binary
// without a line end, is not taken for one that was cut.
bool Judge::could_begin_a_line(const std::string& text) {
    if (text.empty() || text[0] == '#') return true;
    std::size_t at = 1;
    switch (text[0]) {
        case 'W':
        case 'S':
            for (; at < text.size() && at < 4; ++at) {
                if (at == 1 ? text[at] != ' ' : hex_digit(text[at]) < 0) return false;
            }
            break;
        case 'I':
            for (; at < text.size() && at < 3; ++at) {
                if (at == 1 ? text[at] != ' ' : text[at] != '0' && text[at] != '1') return false;
            }
            break;
        case 'D':
            break;
        default:
            return false;
    }
    // The time: " @" and digits.
    for (std::size_t time = at; time < text.size(); ++time) {
        const char c = text[time];
        if (time == at ? c != ' ' : time == at + 1 ? c != '@' : c < '0' || c > '9') return false;
    }
    return true;
}

bool Judge::finish() {
    if (failed_) return false;
    const bool partial = !carry_.empty() || carry_overflow_;
    if (partial && (carry_overflow_ ? carry_[0] != '#' : !could_begin_a_line(carry_))) {
        ++line_;
        return carry_overflow_ ? refuse_long(carry_) : refuse(NOT_A_LINE);
    }
    if (waiting_) close_wait(true);
    end_read();
    if (settings_.vcd != nullptr && accesses_ == 0) {
        settings_.vcd->set_timescale("1 us");
        if (!settings_.vcd->open(VcdWriter::state(0, STATUS_RETURN, masked_), &error_)) {
            vcd_failed_ = failed_ = true;
            return false;
        }
    }
    if (settings_.vcd != nullptr && !vcd_failed_)
        settings_.vcd->end(timed_ == TIMED ? last_time_ : accesses_);
    reach(current(), accesses_, last_time_);
    if (current().last < current().first && steps_.size() > 1) steps_.pop_back();

    if (periods_.below() > 0)
        find(periods_.first_below_at(), periods_.first_below_time(),
             counted(periods_.below(), "access period", "access periods") +
                 " shorter than the floor of " + std::to_string(floor_ns_) + " ns, the first " +
                 std::to_string(periods_.first_below()) + " ns long");
    for (const Spread* phases : {&clock_high_, &clock_low_}) {
        if (phases->below() == 0) continue;
        find(phases->first_below_at(), phases->first_below_time(),
             counted(phases->below(),
                     phases == &clock_high_ ? "high clock phase" : "low clock phase",
                     phases == &clock_high_ ? "high clock phases" : "low clock phases") +
                 " shorter than two accesses at the floor (" + std::to_string(2 * floor_ns_) +
                 " ns), the first " + std::to_string(phases->first_below()) + " ns long");
    }
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.access < b.access; });

    // The tool ends every run, a failed one too, with the lines at rest; a trace that does not
    // was cut short by a signal or a full disk.
    if (partial) {
        cut_ = true;
        cut_reason_ = "its last line is partial";
    } else if (accesses_ == 0) {
        cut_ = true;
        cut_reason_ = "it holds no port access";
    } else if (!rested_) {
        cut_ = true;
        cut_reason_ = "it ends before the lines are put to rest";
    } else if (!silent_ && !complete(current()) &&
               !(current().kind == START_UP && current().phase == 0)) {
        // At rest with a step half done, and no wait that gave up to end the run there.
        cut_ = true;
        cut_reason_ = "it ends before its step's device work is done";
    }
    return true;
}

const Judge::Step* Judge::step_of(std::uint64_t access) const {
    auto after = std::upper_bound(steps_.begin(), steps_.end(), access,
                                  [](std::uint64_t a, const Step& s) { return a < s.first; });
    return after == steps_.begin() ? &steps_.front() : &*(after - 1);
}

std::string Judge::step_name(const Step& s) {
    switch (s.kind) {
        case START_UP:
            return "start-up";
        case SET_UP:
            return "set-up";
        case IDENTIFIER:
            return "identifier";
        case ERASE:
            return "erase";
        case BLOCK:
            return "block " + std::to_string(s.block);
        case PROGRAM:
            if (s.pending && !s.has_block) return "program of the next block";
            return "program of block " + std::to_string(s.block);
        case READ_BACK:
            return "read-back of block " + std::to_string(s.block);
        case COMMAND:
            return "command " + hex2(s.block);
        case HANDSHAKE:
            return "handshake";
        case READ:
            return "read of register " + hex2(s.block);
    }
    return "?";
}

}  // namespace sim
