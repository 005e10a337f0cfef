// lptprog-pins: a wiring check of the adapter on the port that lptprog would use (the first
// parallel port, or the one LPTPROG_PORT names). It drives the lines one at a time, with only
// the values that the tool itself writes, long enough to be seen on a meter or an LED, shows
// the return line after each step, and then runs the device's start-up to see whether the
// device answers ready. It tells a wiring fault from a missing or dead device: with no device
// the return line stays high through the pull-up. A device that answers is then set up and its
// identifier read, nothing erased or written, and the check reports the polls of every ready
// wait and the timing of the accesses, so that a bench is checked in a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/state.h"
#include "device/device.h"
#include "link/link.h"
#include "platform/platform.h"
#include "platform/port_wiring.h"
#include "util/duration.h"
#include "util/number.h"
#include "wire/wire.h"

namespace {

constexpr const char* PROGRAM = "lptprog-pins";
constexpr unsigned DEFAULT_HOLD_MS = 2000;
constexpr const char* DEFAULT_HOLD_TEXT = "2";
constexpr unsigned LONGEST_HOLD_S = 600;
constexpr unsigned MILLISECOND_DIGITS = 3;
// With the key mode of the console, Ctrl-C arrives as a key.
constexpr int KEY_CTRL_C = 3;

// The lines in the order of the port's wiring places.
enum Line : unsigned { ENABLE, CLOCK, RESET, DATA, RETURN };
constexpr const char* LINE_NAMES[] = {"enable", "clock", "reset", "data"};

// From rest, enable alone, then each other line in turn with enable held high.
struct LineStep {
    std::uint8_t value;
    Line line;  // the one line driven high besides enable (ENABLE: enable alone)
};
constexpr LineStep LINE_STEPS[] = {
    {LINES_AT_REST, ENABLE},           {LINE_ENABLE, ENABLE},
    {LINE_ENABLE | LINE_CLOCK, CLOCK}, {LINE_ENABLE | LINE_RESET, RESET},
    {LINE_ENABLE | LINE_DATA, DATA},
};
constexpr unsigned STEPS = sizeof LINE_STEPS / sizeof LINE_STEPS[0] + 1;  // and the start-up

// The adapter must never see a value that the tool does not write.
static_assert(LINE_STEPS[1].value == LINES_IN_USE && LINE_STEPS[1].value == LINES_ZERO_LOW);
static_assert(LINE_STEPS[2].value == LINES_ZERO_HIGH);
static_assert(LINE_STEPS[3].value == LINES_RESET);
static_assert(LINE_STEPS[4].value == LINES_IDLE);

unsigned hold_ms = DEFAULT_HOLD_MS;
const char* hold_text = DEFAULT_HOLD_TEXT;
bool step_by_key = false;
const PortWiring* wiring = nullptr;

// ---- the lines at rest on every way out ---------------------------------------------------

// Set once the port is ours; from then on every signal that ends the check puts the lines to
// rest first.
volatile sig_atomic_t port_held = 0;

// Ctrl-C, and the ends that a terminal, a session or a kill send.
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr unsigned END_SIGNAL_COUNT = sizeof END_SIGNALS / sizeof END_SIGNALS[0];
// What each signal did before the check took it: the console's Ctrl-C handler (which puts a
// terminal in key mode back and ends the run) and, during a key wait, the console's handlers
// that put the terminal back before the signal ends the process.
struct sigaction outside_wait[END_SIGNAL_COUNT];
struct sigaction during_wait[END_SIGNAL_COUNT];
struct sigaction* volatile chained = outside_wait;

bool is_handler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler != SIG_DFL &&
           action.sa_handler != SIG_IGN;
}

// A signal that must wait for the main flow, where the port cannot be written from a handler
// (an FTDI chip); 0 while none came.
volatile sig_atomic_t ending_signal = 0;

void on_end_signal(int sig) {
    if (port_held && !port_signal_safe()) {
        ending_signal = sig;
        return;
    }
    if (port_held) port_write_data_from_signal(LINES_AT_REST);
    for (unsigned i = 0; i < END_SIGNAL_COUNT; ++i) {
        if (END_SIGNALS[i] == sig && is_handler(chained[i])) chained[i].sa_handler(sig);
    }
    // Ctrl-C ends with status 1, as the tool's does; the others with the signal's own end,
    // once the records of the run (LPTPROG_TRACE, LPTPROG_VCD) are in place.
    if (sig == SIGINT) platform_exit_from_signal(1);
    port_records_end_from_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The end that a signal left to the main flow: the lines to rest, sent at once, then the
// signal's own end as the handler would have made it.
void end_if_signalled() {
    const int sig = ending_signal;
    if (sig == 0) return;
    port_write_data(LINES_AT_REST);
    port_resolve_samples();
    if (sig == SIGINT) platform_exit(1);
    port_records_end_from_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Takes each end signal from `first` on that is not ignored (a signal ignored when the check
// started, under nohup say, stays ignored), keeping what was there in saved.
void take_end_signals(unsigned first, struct sigaction* saved) {
    struct sigaction action = {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (unsigned i = first; i < END_SIGNAL_COUNT; ++i) {
        if (sigaction(END_SIGNALS[i], nullptr, &saved[i]) != 0 || saved[i].sa_handler == SIG_IGN)
            continue;
        // Already the check's own (a key wait off a terminal changes nothing): nothing to chain.
        if (saved[i].sa_handler == on_end_signal) saved[i].sa_handler = SIG_DFL;
        sigaction(END_SIGNALS[i], &action, nullptr);
    }
}

// The console's key wait takes SIGTERM, SIGHUP and SIGQUIT for itself while it lasts; the
// check takes them back on top, so that the lines go to rest before the console's handler
// puts the terminal back. The console holds the signals off meanwhile.
void take_back_end_signals(bool waiting) {
    if (!waiting) {
        chained = outside_wait;
        return;
    }
    // Ctrl-C keeps the console's own handler, which puts the terminal back as well.
    during_wait[0] = outside_wait[0];
    take_end_signals(1, during_wait);
    chained = during_wait;
}

// ---- the command line ---------------------------------------------------------------------

constexpr const char* USAGE =
    "usage: lptprog-pins [--hold SECONDS] [--step]\n"
    "       lptprog-pins --help | --version\n"
    "  --hold SECONDS  how long each line stays driven (default 2; decimals allowed)\n"
    "  --step          wait for a key after each step instead\n";

[[noreturn]] void usage() {
    std::fputs(USAGE, stderr);
    std::exit(2);
}

// Asked for: on standard output, and nothing else is done.
[[noreturn]] void answer(const char* text) {
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 2);
}

[[noreturn]] void bad_option(const char* what, const char* value, const char* why) {
    std::fprintf(stderr, "%s: %s%s%s: %s\n", PROGRAM, what, value != nullptr ? " " : "",
                 value != nullptr ? value : "", why);
    usage();
}

// Decimal seconds with up to three decimals, into milliseconds; else what is wrong with it.
const char* parse_hold(const char* text, unsigned* ms) {
    constexpr const char* NOT_SECONDS = "not a number of seconds (decimal, such as 2 or 0.5)";
    constexpr const char* TOO_LONG = "too long: at most 600 seconds";
    std::uint64_t whole = 0, fraction = 0;
    std::string_view rest;
    switch (read_number(text, 10, 0, LONGEST_HOLD_S, &whole, &rest)) {
        case Reading::NUMBER:
            break;
        case Reading::TOO_LARGE:
            return TOO_LONG;
        default:
            return NOT_SECONDS;
    }
    std::size_t fraction_digits = 0;
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        std::string_view after = rest;
        if (read_number(rest, 10, 0, UINT64_MAX, &fraction, &after) != Reading::NOT_A_NUMBER)
            fraction_digits = rest.size() - after.size();
        if (fraction_digits > MILLISECOND_DIGITS) return "more than three decimals";
        rest = after;
    }
    if (!rest.empty()) return NOT_SECONDS;
    for (; fraction_digits < MILLISECOND_DIGITS; ++fraction_digits) fraction *= 10;
    *ms = static_cast<unsigned>(whole * 1000 + fraction);
    if (*ms > LONGEST_HOLD_S * 1000) return TOO_LONG;
    return nullptr;
}

void parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--step") == 0) {
            step_by_key = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            answer(USAGE);
        } else if (std::strcmp(argv[i], "--version") == 0) {
            answer("lptprog-pins " LPT_VERSION "\n");
        } else if (std::strcmp(argv[i], "--hold") == 0) {
            if (i + 1 == argc) bad_option("--hold", nullptr, "a number of seconds is missing");
            if (const char* why = parse_hold(argv[i + 1], &hold_ms))
                bad_option("--hold", argv[i + 1], why);
            hold_text = argv[++i];
        } else {
            bad_option("unknown option", argv[i],
                       "not one of --hold, --step, --help and --version");
        }
    }
}

// ---- the steps ----------------------------------------------------------------------------

[[noreturn]] void stop() {
    port_write_data(LINES_AT_REST);
    std::printf("Stopped; the lines are back at rest (data register 00).\n");
    platform_exit(1);
}

// The time a person needs to look: a meter settles, an LED shows. The end signals are held off
// between the look at the flag and the sleep and let in only by the sleep itself, so that one
// that comes in that gap still breaks the hold off instead of waiting out all of it.
void hold() {
    std::fflush(stdout);
    constexpr long NS_PER_S = 1000000000L;
    sigset_t ends, open;
    sigemptyset(&ends);
    for (int sig : END_SIGNALS) sigaddset(&ends, sig);
    sigprocmask(SIG_BLOCK, &ends, &open);
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(hold_ms / 1000);
    until.tv_nsec += static_cast<long>(hold_ms % 1000) * 1000000L;
    if (until.tv_nsec >= NS_PER_S) {
        until.tv_sec += 1;
        until.tv_nsec -= NS_PER_S;
    }
    while (ending_signal == 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left = {until.tv_sec - now.tv_sec, until.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += NS_PER_S;
        }
        if (left.tv_sec < 0) break;
        ppoll(nullptr, 0, &left, &open);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    end_if_signalled();
}

void between_steps() {
    if (!step_by_key) {
        hold();
        return;
    }
    std::printf("  press a key for the next step (Ctrl-C stops)\n");
    // Where the handler only leaves a flag, that flag breaks off the wait.
    const int key =
        console_wait_key(take_back_end_signals, port_signal_safe() ? nullptr : &ending_signal);
    end_if_signalled();
    if (key == KEY_CTRL_C) stop();
}

void show_step(unsigned step, const LineStep& s) {
    std::printf("Step %u of %u: ", step, STEPS);
    const char* const* place = wiring->place;
    if (s.value == LINES_AT_REST) {
        std::printf("rest: enable (%s), clock (%s), reset (%s) and data (%s) low", place[ENABLE],
                    place[CLOCK], place[RESET], place[DATA]);
    } else if (s.line == ENABLE) {
        std::printf("enable, %s, high", place[ENABLE]);
    } else {
        std::printf("%s, %s, high with enable", LINE_NAMES[s.line], place[s.line]);
    }
    std::printf("; data register %02X\n", s.value);
}

void show_return_line(bool expected_high, const char* why) {
    const bool high = (port_read_status() & STATUS_RETURN) != 0;
    const char* saw = high ? "high" : "low";
    const char* expected = expected_high ? "high" : "low";
    const char* place = wiring->place[RETURN];
    if (high == expected_high) {
        std::printf("  return line, %s: %s, as on a working adapter (%s)\n", place, saw, why);
    } else {
        std::printf("  return line, %s: %s, where a working adapter shows %s (%s)\n", place, saw,
                    expected, why);
    }
}

void show_header() {
    std::printf("%s: wiring check of the adapter on %s\n", PROGRAM, wiring->port);
    if (step_by_key) {
        std::printf("Each step waits for a key; measure against %s.\n", wiring->ground);
    } else {
        std::printf("Each step holds for %s s; measure against %s.\n", hold_text, wiring->ground);
    }
    if (wiring->pull_up == PULL_UP_ADAPTER) return;
    if (wiring->pull_up == PULL_UP_CHIP) {
        std::printf("The return line, %s, is an input with the chip's pull-up.\n",
                    wiring->place[RETURN]);
    } else {
        std::printf(
            "The chip refused a pull-up on the return line, %s: it is a plain input, and the "
            "adapter's pull-up must hold it high.\n",
            wiring->place[RETURN]);
    }
}

// ---- the report of the device's steps --------------------------------------------------------

// The set-up, then the identifier, as the tool reads it before every command: true when the
// set-up answered ready.
bool read_identifier() {
    device_step = {STEP_SET_UP, 0};
    device_setup();
    end_if_signalled();
    if (error_code != 0) {
        std::printf(
            "The device did not answer ready after its set-up, though it did after its "
            "start-up; its identifier is not read.\n");
        return false;
    }
    const unsigned id = device_read_id();
    end_if_signalled();
    std::printf(
        "The device answered its set-up; its identifier is %04x (read only: nothing is erased "
        "or written).\n",
        id);
    return true;
}

// As lptprog-sim --judge gives times.
const char* duration(std::uint64_t ns, char (&text)[32]) {
    return duration_text(ns, text);
}

// The polls of each ready wait, by the step it belongs to: a device answers a few polls after
// each command, and a wait that runs to the bound found no device ready.
void show_waits(unsigned start_up_waits) {
    std::printf("Ready waits:");
    for (unsigned w = 0; w < ready_waits && w < NOTED_WAITS; ++w) {
        const char* between = w == 0 ? " start-up " : w == start_up_waits ? "; set-up " : " and ";
        const std::uint32_t polls = ready_wait_polls[w];
        std::printf("%s%lu poll%s%s", between, static_cast<unsigned long>(polls),
                    polls == 1 ? "" : "s",
                    polls == READY_ROUNDS * READY_POLLS_PER_ROUND ? " without ready" : "");
    }
    std::printf(" (at most %u each).\n", READY_ROUNDS * READY_POLLS_PER_ROUND);
}

// What the accesses of the device's steps took, as the port timed them: a floor that the
// bench does not keep, a port slower than it should be, or pauses show here.
void show_timing(const PortTiming& t) {
    char span[32], mean[32], shortest[32], longest[32];
    const std::uint64_t periods = t.accesses > 1 ? t.accesses - 1 : 1;
    std::printf(
        "Access timing from the start-up on: %llu accesses in %s, %s each on average, the "
        "shortest %s and the longest %s",
        static_cast<unsigned long long>(t.accesses), duration(t.span_ns, span),
        duration(t.span_ns / periods, mean), duration(t.shortest_ns, shortest),
        duration(t.longest_ns, longest));
    if (t.floor_ns != 0) {
        std::printf(" (the floor %lu ns).\n", static_cast<unsigned long>(t.floor_ns));
    } else {
        std::printf(" (no floor).\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform_program_name = PROGRAM;
    parse_options(argc, argv);
    platform_start();
    take_end_signals(0, outside_wait);

    port_keep_timing();
    port_acquire();
    port_held = 1;
    wiring = port_wiring();
    show_header();

    unsigned step = 0;
    for (const LineStep& s : LINE_STEPS) {
        show_step(++step, s);
        port_write_data(s.value);
        // A USB bridge sends what it has batched only now: the line shows from here on.
        port_resolve_samples();
        between_steps();
        // Before its start-up the device does not answer, and with none the pull-up holds it.
        show_return_line(true, "the pull-up");
    }

    std::printf(
        "Step %u of %u: the device start-up: the reset pulse on %s, then the start-up "
        "commands\n",
        ++step, STEPS, wiring->place[RESET]);
    // The timing and the waits of the device's own steps, from the start-up on.
    port_timing_restart();
    port_write_data(LINES_IN_USE);
    device_step = {STEP_START_UP, 0};
    device_init();
    end_if_signalled();
    const bool answered = error_code == 0;
    const unsigned start_up_waits = ready_waits;
    show_return_line(false, "the device ready");
    bool set_up = false;
    if (answered) {
        std::printf(
            "The device answered ready after its start-up: the adapter and the device "
            "work.\n");
        set_up = read_identifier();
    } else {
        std::printf(
            "The device did not answer ready after its start-up; in a working adapter it "
            "does.\n"
            "With no device, or an unpowered one, the return line stays high through the "
            "pull-up: check that the device sits in the adapter, then the wires of %s.\n",
            wiring->wires);
    }
    // A USB bridge knows the times of its accesses once they have come back.
    port_resolve_samples();
    show_waits(start_up_waits);
    show_timing(port_timing());
    port_write_data(LINES_AT_REST);
    std::printf("The lines are back at rest (data register 00).\n");
    platform_exit(set_up ? 0 : 1);
}
