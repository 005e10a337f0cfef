// Running the tool's entry in a child process, as the front end's tests need: every road of
// the entry but one ends the process. The child is one of tests/support/run.h, watched from
// outside: its standard output and standard error whole, its exit status, and a journal of
// what it did to the port and which commands it started, kept in memory shared with the test
// so that it survives an end taken from a signal handler.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run.h"

namespace cli_test {

// ---- journal ----------------------------------------------------------------------------

// Empties the journal; the test calls it before each child.
void journal_reset();
// Appends one entry; only plain copies, so a signal handler may call it.
void journal(const char* entry);
void journal(const std::string& entry);
// Appends one entry for a port access: "W 0f", "S 57".
void journal_access(char kind, unsigned value);
// The entries so far, in order.
std::vector<std::string> journal_entries();

// ---- the tool's entry --------------------------------------------------------------------

// In a child: sets LC_ALL, calls the tool's entry with this argument vector (the program's
// name first; an empty vector gives an argument count of 0) and, when the entry returns, notes
// "returned N" and ends the process with that status as the tool's main does. At the end it
// notes any descriptor above 2 that the entry left open.
[[noreturn]] void run_tool(const std::vector<std::string>& args, const char* locale);

// What a double of a command does once it has noted its call; empty: the double prints one line
// naming itself and returns 0. Set by the test before it starts the child.
extern std::function<int()> command_body;

// Opens a HEX file for a double that notes "hex_file closed" in the journal when it is closed;
// with marked_in_output, the close also prints CLOSE_MARK on standard output, behind whatever
// the tool had printed by then, so that the output shows what came before the close.
void open_recorded_hex_file(bool marked_in_output = false);
inline constexpr const char* CLOSE_MARK = "(hex_file closed)\n";

// The port's clock of the tests' seam: each read moves it on by clock_step_ms, so that a ready
// wait of a given number of rounds lasts a given time; 0 (the default): it stands still.
extern std::uint64_t clock_ms;
extern std::uint64_t clock_step_ms;

// ---- the children -------------------------------------------------------------------------

struct Outcome {
    std::string status;  // as a failure message reads it: "exit 1", "signal 15"
    std::string out;
    std::string err;
    std::vector<std::string> journal;
};

// A child whose body runs the entry, with a guard of 20 s and no core file left by a signal
// that ends it; at its end, the journal.
class EntryChild : public run::Child {
  public:
    EntryChild(const std::function<void()>& body, const run::Options& options);
    Outcome finish();

  private:
    bool output_on_terminal_;
};

// A child whose standard output and standard error go to pipes, and whose standard input is a
// pipe that the test writes (the body may put something else in its place).
class PipeChild : public EntryChild {
  public:
    explicit PipeChild(const std::function<void()>& body);
};

// A child whose standard input is a pseudo-terminal, its controlling terminal, with the
// terminal's default settings. Its standard output goes to the terminal too, or to a pipe (as
// in `lptprog -r | tee dump`); standard error goes to a pipe.
class PtyChild : public EntryChild {
  public:
    enum class Output { TERMINAL, PIPE };
    explicit PtyChild(const std::function<void()>& body, Output output = Output::TERMINAL);
    // The terminal's settings before the child started, and as it left them.
    const termios& start_settings() const { return terminal_settings_at_start(); }
    termios end_settings() const { return terminal_settings(); }
    void type(std::string_view keys) { write_input(keys); }
};

}  // namespace cli_test
