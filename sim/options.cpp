// The simulator's own options: one table says what each is called, whether it takes a value,
// how the value is read and where it goes; the parser and the help text both read it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "sim/front_end.h"
#include "util/number.h"

namespace sim {

namespace {

// A value as it was read.
struct Value {
    // Points into argv, so a setter may keep it without copying.
    const char* text = nullptr;  // the argument itself
    std::uint64_t number = 0;    // the number, the access number, the stuck address
    std::uint64_t second = 0;    // the stuck byte, the signal
};

// Declared ahead because Reader takes a Row and Row in turn holds a Reader.
struct Row;
// How a value is read: false with what is wrong with it.
using Reader = bool (*)(const Row& row, std::string_view text, Value* value, std::string* wrong);
// How it sets the option: false with what is wrong (an address given twice).
using Setter = bool (*)(Options& o, const Value& value, std::string* wrong);

// The views refer to string literals, so a row owns nothing. An empty value name is what tells the
// parser that no argument follows; such a row has a null read, which must not be called.
struct Row {
    std::string_view name;
    std::string_view value;  // the value's name in the help; empty: the option takes none
    Reader read;
    Setter set;
    bool repeatable;
    std::uint64_t min, max;     // the bounds of a number
    std::string_view expected;  // what a value that cannot be read is told
    std::string_view help;      // its lines in the help text
};

// ---- reading values -------------------------------------------------------------------------

std::string_view without_0x(std::string_view text) {
    // At most one prefix is removed, in either case of the x.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return text;
}

std::string upper_hex(std::uint64_t value, int digits) {
    // Room for the 16 hex digits of a 64-bit number and the terminating null. The digits argument
    // is a least width filled with zeros: 1F at width 4 gives 001F.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The parser has already put the argument into value.text, so there is nothing to convert and only
// an empty name is refused.
bool read_file_name(const Row& row, std::string_view text, Value*, std::string* wrong) {
    if (text.empty()) return *wrong = row.expected, false;
    return true;
}

bool read_decimal(const Row& row, std::string_view text, Value* value, std::string* wrong) {
    // A number below the minimum gets the same text as one that is no number, since that text
    // names the lower bound. So --busy 0 is told "decimal from 1", while --busy 4294967296 is told
    // "at most 4294967295".
    switch (read_number(text, 10, row.min, row.max, &value->number)) {
        case Reading::TOO_LARGE:
            return *wrong = "too large, at most " + std::to_string(row.max), false;
        case Reading::NOT_A_NUMBER:
        case Reading::TOO_SMALL:
            return *wrong = row.expected, false;
        case Reading::NUMBER:
            break;
    }
    return true;
}

constexpr std::size_t ID_DIGITS = 4;

bool read_identifier(const Row& row, std::string_view text, Value* value, std::string* wrong) {
    text = without_0x(text);
    // The bounds come before the length: 12345 is told it is too large, while 00012 is within the
    // bounds and is refused below for its five digits.
    switch (read_number(text, 16, row.min, row.max, &value->number)) {
        case Reading::TOO_LARGE:
            return *wrong = "too large, at most " + upper_hex(row.max, 1), false;
        case Reading::NOT_A_NUMBER:
        case Reading::TOO_SMALL:
            return *wrong = row.expected, false;
        case Reading::NUMBER:
            break;
    }
    // Leading zeros count as digits too: the identifier is written as the device's 16 bits.
    if (text.size() > ID_DIGITS) return *wrong = row.expected, false;
    return true;
}

constexpr std::uint64_t BYTE_MAX = 0xFF;

// ADDR=VALUE, both hex with an optional 0x, ADDR below the memory's size.
bool read_stuck(const Row& row, std::string_view text, Value* value, std::string* wrong) {
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return *wrong = row.expected, false;
    // Both halves are read before either is judged, so a malformed half is reported ahead of one
    // that is too large: 5000=xx gets the expected form, 5000=100 the address limit. With a
    // minimum of 0, neither half can be too small.
    Reading address =
        read_number(without_0x(text.substr(0, equals)), 16, 0, row.max, &value->number);
    Reading byte =
        read_number(without_0x(text.substr(equals + 1)), 16, 0, BYTE_MAX, &value->second);
    if (address == Reading::NOT_A_NUMBER || byte == Reading::NOT_A_NUMBER)
        return *wrong = row.expected, false;
    if (address == Reading::TOO_LARGE)
        return *wrong = "address too large, at most " + upper_hex(row.max, 4), false;
    if (byte == Reading::TOO_LARGE)
        return *wrong = "value too large, at most " + upper_hex(BYTE_MAX, 2), false;
    return true;
}

struct SignalName {
    std::string_view name;
    int signal;
};
// The names match exactly, in capitals and without SIG. The error text in read_interrupt and the
// help of --interrupt-at list them too and must follow a change here.
constexpr SignalName SIGNALS[] = {
    {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}};

// N or N:SIGNAL.
bool read_interrupt(const Row& row, std::string_view text, Value* value, std::string* wrong) {
    std::size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text, so both forms share this
    // call.
    if (!read_decimal(row, text.substr(0, colon), value, wrong)) return false;
    value->second = SIGINT;
    if (colon == std::string_view::npos) return true;
    for (const SignalName& s : SIGNALS) {
        // 5:TERM gives access 5 and SIGTERM. A bare 5: leaves an empty name, which matches none
        // and is an error.
        if (text.substr(colon + 1) == s.name) {
            value->second = static_cast<std::uint64_t>(s.signal);
            return true;
        }
    }
    *wrong = "expected INT, TERM, HUP or QUIT after the colon";
    return false;
}

// ---- where values go ------------------------------------------------------------------------

template <const char* Options::*Field>
bool set_name(Options& o, const Value& value, std::string*) {
    // Only the pointer is stored; the name stays in argv.
    o.*Field = value.text;
    return true;
}

template <auto Field>
bool set_number(Options& o, const Value& value, std::string*) {
    using Type = std::remove_reference_t<decltype(o.*Field)>;
    // The cast narrows without a check, so the row's maximum must fit the field's type, as 0xFFFF
    // does for a 16-bit identifier.
    o.*Field = static_cast<Type>(value.number);
    return true;
}

template <bool Options::*Field>
bool set_flag(Options& o, const Value&, std::string*) {
    o.*Field = true;
    return true;
}

bool set_stuck(Options& o, const Value& value, std::string* wrong) {
    // The reader has held the address below MEMORY_SIZE and the value to FF, so neither cast loses
    // anything.
    auto address = static_cast<std::uint16_t>(value.number);
    // emplace leaves an existing entry alone and reports false. The option may be repeated, but
    // not for one address: 10=1 and then 0x10=2 gives "address 0010 given twice".
    if (o.stuck.emplace(address, static_cast<std::uint8_t>(value.second)).second) return true;
    *wrong = "address " + upper_hex(address, 4) + " given twice";
    return false;
}

// One argument fills two fields, which set_number cannot do.
bool set_interrupt(Options& o, const Value& value, std::string*) {
    o.interrupt_at = value.number;
    o.interrupt_signal = static_cast<int>(value.second);
    return true;
}

// ---- the table ------------------------------------------------------------------------------

constexpr std::string_view FILE_NAME = "expected a file name";

// The help text gives the defaults in words.
static_assert(DEFAULT_ID == 0xA53C && DEFAULT_BUSY_PULSES == 8);

// The order here is the order of the help text, and a row's index is its place in the parser's
// given array. A new row needs no change in the parser unless it may go with --judge, whose
// companions are named there.
constexpr Row ROWS[] = {
    {"--image", "FILE", read_file_name, set_name<&Options::image>, false, 0, 0, FILE_NAME,
     "the device's 16,384 bytes; a missing file is an erased\n"
     "device; written back, through a temporary file beside it,\n"
     "when they changed"},
    {"--id", "HEX", read_identifier, set_number<&Options::id>, false, 0, 0xFFFF,
     "expected 1 to 4 hex digits",
     "the identifier the device answers, 1 to 4 hex digits\n"
     "(default a53c)"},
    {"--absent", "", nullptr, set_flag<&Options::absent>, false, 0, 0, "",
     "no device in the adapter"},
    {"--hang-at", "N", read_decimal, set_number<&Options::hang_at>, false, 1, UINT64_MAX,
     "expected a busy period number, decimal from 1",
     "from its N-th busy period on (from 1), the device never\n"
     "becomes ready"},
    {"--stuck", "ADDR=VALUE", read_stuck, set_stuck, true, 0, MEMORY_SIZE - 1,
     "expected ADDR=VALUE in hex, ADDR below 4000, VALUE to FF",
     "the byte at ADDR (hex, below 4000) always reads VALUE\n"
     "(hex, to FF) over the wire; repeatable"},
    {"--busy", "N", read_decimal, set_number<&Options::busy>, false, 1, UINT32_MAX,
     "expected a number of clock pulses, decimal from 1",
     "clock pulses each command keeps the device busy\n"
     "(default 8)"},
    {"--interrupt-at", "N[:SIGNAL]", read_interrupt, set_interrupt, false, 1, UINT64_MAX,
     "expected an access number, decimal from 1",
     "the signal INT (the default), TERM, HUP or QUIT arrives\n"
     "just before port access N"},
    {"--trace", "FILE", read_file_name, set_name<&Options::trace>, false, 0, 0, FILE_NAME,
     "every port access, one line each: W xx a data write,\n"
     "D a data read, S xx a status read, I 0 / I 1 interrupts\n"
     "masked / unmasked"},
    {"--vcd", "FILE", read_file_name, set_name<&Options::vcd>, false, 0, 0, FILE_NAME,
     "the port lines as a VCD waveform, one time step per port\n"
     "access"},
    {"--judge", "FILE", read_file_name, set_name<&Options::judge>, false, 0, 0, FILE_NAME,
     "judges FILE, a trace of a simulated or real run: its\n"
     "steps, waits, timing, violations and differences from\n"
     "the model, on standard output; status 0 when clean, 1\n"
     "when not, 2 when unreadable; with only --vcd (its\n"
     "waveform), --id and --image (what the device holds)"},
    {"--help", "", nullptr, set_flag<&Options::help>, false, 0, 0, "",
     "this text (only as the first argument)"},
    {"--version", "", nullptr, set_flag<&Options::version>, false, 0, 0, "",
     "the version (only as the first argument)"},
};

const Row* find_row(std::string_view name) {
    for (const Row& row : ROWS) {
        // Only the full name matches: a shortened option, or one written as --id=HEX, is unknown.
        if (row.name == name) return &row;
    }
    return nullptr;
}

std::string line(std::string_view option, std::string_view value, std::string_view what) {
    std::string text = "lptprog-sim: ";
    text += option;
    // A null view means that no value belongs in the message, while an empty argument has a
    // pointer and is shown as a pair of quotes. So an empty name for --image reads: lptprog-sim:
    // --image "": expected a file name.
    if (value.data() != nullptr) {
        text += ' ';
        text += value.empty() ? std::string_view("\"\"") : value;
    }
    text += ": ";
    text += what;
    return text;
}

}  // namespace

// Walks the arguments up to the first that belongs to the tool, and for each option finds its row,
// reads the value and sets the field. It stops at the first error, and *o then keeps what was set
// before it.
bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    bool given[std::size(ROWS)] = {};
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            // The separator itself is skipped, so the tool never sees it.
            ++i;
            break;
        }
        // An argument such as -r or a plain file name begins the tool's part and is left in place.
        if (arg.substr(0, 2) != "--") break;
        const Row* row = find_row(arg);
        if (row == nullptr) return *error = line(arg, {}, "no such simulator option"), false;
        // find_row returns a pointer into ROWS, so the difference is the row's index.
        bool& seen = given[row - ROWS];
        std::string wrong;
        if (row->value.empty()) {
            if (seen) return *error = line(arg, {}, "given twice"), false;
            seen = true;
            // The result is not looked at because the rows without a value all use set_flag, which
            // cannot fail.
            row->set(*o, Value{}, &wrong);
            if (o->help || o->version) {
                // The rest is not looked at: help was asked for.
                if (i != 1) return *error = line(arg, {}, "only as the first argument"), false;
                o->tool_first = argc;
                return true;
            }
            continue;
        }
        if (i + 1 >= argc) return *error = line(arg, {}, "needs a value"), false;
        // The next argument is the value whatever it looks like: in --image --id the file name is
        // --id.
        std::string_view text = argv[++i];
        // Checked before the value is read, so a second one cannot replace the first.
        if (seen && !row->repeatable) return *error = line(arg, text, "given twice"), false;
        seen = true;
        Value value;
        value.text = argv[i];
        // The setter runs only when the reader has succeeded; whichever of them fails has put its
        // reason into wrong.
        if (!row->read(*row, text, &value, &wrong) || !row->set(*o, value, &wrong))
            return *error = line(arg, text, wrong), false;
    }
    // A trace is judged on its own: no tool runs and no fault is set.
    if (o->judge != nullptr) {
        for (const Row& row : ROWS) {
            const bool with_judge = row.name == "--judge" || row.name == "--vcd" ||
                                    row.name == "--id" || row.name == "--image";
            if (given[&row - ROWS] && !with_judge)
                return *error = line(row.name, {}, "not with --judge"), false;
        }
        // What follows a "--" counts as well, since i then stands at the argument after it.
        if (i < argc) return *error = line("--judge", o->judge, "takes no tool arguments"), false;
    }
    // A value equal to argc means that the tool gets no arguments.
    o->tool_first = i < argc ? i : argc;
    return true;
}

const char* const USAGE_LINE = "Usage: lptprog-sim [simulator options] [--] [tool arguments...]\n";

std::string help_text() {
    // The option column, then what it does; a long option puts its text on the next line.
    constexpr std::size_t COLUMN = 23;
    std::string text = USAGE_LINE;
    text +=
        "\n"
        "Runs lptprog on a simulated adapter and device. The tool arguments are those\n"
        "of lptprog (-r, -v FILE, or FILE). Simulator options end at \"--\" or at the\n"
        "first argument that does not begin with \"--\".\n"
        "\n";
    for (const Row& row : ROWS) {
        std::string option = "  " + std::string(row.name);
        if (!row.value.empty()) option += " " + std::string(row.value);
        text += option;
        // The 1 keeps at least one space before the text. "  --stuck ADDR=VALUE" has 20 characters
        // and is padded by 3; "  --interrupt-at N[:SIGNAL]" has 27 and gets a line of its own.
        if (option.size() + 1 > COLUMN) {
            text += "\n";
            // Once cleared, the option counts as no width, and the first help line is padded by
            // the full column.
            option.clear();
        }
        std::string_view help = row.help;
        // Only the first line is padded by what the option has left of the column; the lines after
        // it get all 23 spaces.
        for (std::size_t pad = COLUMN - option.size(); !help.empty(); pad = COLUMN) {
            std::size_t end = help.find('\n');
            text.append(pad, ' ');
            text += help.substr(0, end);
            text += "\n";
            // Takes off the line and its line end. The last line has none, so everything left goes
            // and the loop ends.
            help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
        }
    }
    text +=
        "\n"
        "Everything the simulator says of its own goes to standard error. Exit status:\n"
        "3 when the tool broke the adapter's protocol (one line per violation), else 2\n"
        "when a simulator option or file could not be used or written, else the\n"
        "tool's own. TERM, HUP and QUIT end the run as Ctrl-C does, the image written\n"
        "back and the trace flushed, and then the simulator with that signal.\n";
    return text;
}

namespace {

// Returns the exit status. The flush belongs to the test, since a write may fail only when the
// buffer is emptied.
int print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "lptprog-sim: standard output: %s\n", std::strerror(errno));
    return 2;
}

}  // namespace

int print_help() {
    return print(help_text());
}

int print_version() {
    // LPT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
    return print("lptprog-sim " LPT_VERSION "\n");
}

}  // namespace sim
