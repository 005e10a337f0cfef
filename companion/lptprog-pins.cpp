// lptprog-pins: a wiring check of the adapter on the first parallel port. It drives the lines
// one at a time, with only the values that the tool itself writes, long enough to be seen on a
// meter or an LED, shows the return line after each step, and then runs the device's start-up
// to see whether the device answers ready. It tells a wiring fault from a missing or dead
// device: with no device the return line stays high through the adapter's pull-up.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "device/device.h"
#include "link/link.h"
#include "platform/platform.h"

namespace {

constexpr unsigned DEFAULT_HOLD_MS = 2000;
constexpr const char* DEFAULT_HOLD_TEXT = "2";
constexpr unsigned LONGEST_HOLD_MS = 600000;
constexpr unsigned MILLISECOND_DIGITS = 3;
// With the key mode of the console, Ctrl-C arrives as a key.
constexpr int KEY_CTRL_C = 3;

// From rest, enable alone, then each other line in turn with enable held high.
struct LineStep {
    std::uint8_t value;
    const char* lines;
};
constexpr LineStep LINE_STEPS[] = {
    {LINES_AT_REST, "rest: enable (pin 2), clock (pin 3), reset (pin 4) and data (pin 6) low"},
    {LINE_ENABLE, "enable, pin 2, high"},
    {LINE_ENABLE | LINE_CLOCK, "clock, pin 3, high with enable"},
    {LINE_ENABLE | LINE_RESET, "reset, pin 4, high with enable"},
    {LINE_ENABLE | LINE_DATA, "data, pin 6, high with enable"},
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

// Set once the port is ours; from then on every way out puts the lines to rest.
volatile sig_atomic_t port_held = 0;
// The console's own Ctrl-C handler, which puts a terminal in key mode back and ends the run.
struct sigaction console_interrupt;

void on_interrupt(int sig) {
    if (port_held) port_write_data_from_signal(LINES_AT_REST);
    const bool handler = (console_interrupt.sa_flags & SA_SIGINFO) == 0 &&
                         console_interrupt.sa_handler != SIG_DFL &&
                         console_interrupt.sa_handler != SIG_IGN;
    if (handler) console_interrupt.sa_handler(sig);
    platform_exit_from_signal(1);
}

void take_interrupt() {
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &console_interrupt);
}

[[noreturn]] void usage() {
    std::fputs(
        "usage: lptprog-pins [--hold SECONDS] [--step]\n"
        "  --hold SECONDS  how long each line stays driven (default 2; decimals allowed)\n"
        "  --step          wait for a key after each step instead\n",
        stderr);
    std::exit(2);
}

// Decimal seconds with up to three decimals, into milliseconds; false when it is none.
bool parse_hold(const char* text, unsigned* ms) {
    unsigned whole = 0, fraction = 0, fraction_digits = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + static_cast<unsigned>(*p++ - '0');
        if (whole > LONGEST_HOLD_MS / 1000) return false;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9' && fraction_digits < MILLISECOND_DIGITS) {
            fraction = fraction * 10 + static_cast<unsigned>(*p++ - '0');
            ++fraction_digits;
        }
    }
    if (*p != '\0') return false;
    for (; fraction_digits < MILLISECOND_DIGITS; ++fraction_digits) fraction *= 10;
    *ms = whole * 1000 + fraction;
    return *ms <= LONGEST_HOLD_MS;
}

void parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--step") == 0) {
            step_by_key = true;
        } else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc &&
                   parse_hold(argv[i + 1], &hold_ms)) {
            hold_text = argv[++i];
        } else {
            usage();
        }
    }
}

[[noreturn]] void stop() {
    port_write_data(LINES_AT_REST);
    std::printf("Stopped; the lines are back at rest (data register 00).\n");
    platform_exit(1);
}

// The time a person needs to look: a meter settles, an LED shows.
void hold() {
    std::fflush(stdout);
    timespec left = {static_cast<time_t>(hold_ms / 1000),
                     static_cast<long>(hold_ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void between_steps() {
    if (!step_by_key) {
        hold();
        return;
    }
    std::printf("  press a key for the next step (Ctrl-C stops)\n");
    if (wait_key() == KEY_CTRL_C) stop();
}

void show_return_line(bool expected_high, const char* why) {
    const bool high = (port_read_status() & STATUS_RETURN) != 0;
    const char* saw = high ? "high" : "low";
    const char* expected = expected_high ? "high" : "low";
    if (high == expected_high) {
        std::printf("  return line, pin 13 (status bit 4): %s, as on a working adapter (%s)\n", saw,
                    why);
    } else {
        std::printf(
            "  return line, pin 13 (status bit 4): %s, where a working adapter shows %s "
            "(%s)\n",
            saw, expected, why);
    }
}

}  // namespace

int main(int argc, char** argv) {
    parse_options(argc, argv);
    platform_start();
    take_interrupt();

    std::printf("lptprog-pins: wiring check of the adapter on the first parallel port\n");
    if (step_by_key) {
        std::printf("Each step waits for a key; measure against ground, pins 18 to 25.\n");
    } else {
        std::printf("Each step holds for %s s; measure against ground, pins 18 to 25.\n",
                    hold_text);
    }
    port_acquire();
    port_held = 1;

    unsigned step = 0;
    for (const LineStep& s : LINE_STEPS) {
        std::printf("Step %u of %u: %s; data register %02X\n", ++step, STEPS, s.lines, s.value);
        port_write_data(s.value);
        between_steps();
        // Before its start-up the device does not answer, and with none the pull-up holds it.
        show_return_line(true, "the pull-up");
    }

    std::printf(
        "Step %u of %u: the device start-up: the reset pulse on pin 4, then the start-up "
        "commands\n",
        ++step, STEPS);
    port_write_data(LINES_IN_USE);
    device_init();
    const bool answered = error_code == 0;
    show_return_line(false, "the device ready");
    if (answered) {
        std::printf(
            "The device answered ready after its start-up: the adapter and the device "
            "work.\n");
    } else {
        std::printf(
            "The device did not answer ready after its start-up; in a working adapter it "
            "does.\n"
            "With no device, or an unpowered one, the return line stays high through the "
            "pull-up: check that the device sits in the adapter, then the wires of pins "
            "2, 3, 4, 6 and 13.\n");
    }
    port_write_data(LINES_AT_REST);
    std::printf("The lines are back at rest (data register 00).\n");
    platform_exit(answered ? 0 : 1);
}
