// Running the tool's entry in a child process, as the front end's tests need: every road of
// the entry but one ends the process. A child is watched from outside: its standard output and
// standard error whole, its exit status, and a journal of what it did to the port and which
// commands it started, kept in memory shared with the test so that it survives an end taken
// from a signal handler.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- processes ---------------------------------------------------------------------------

// A child's end as it reads in a failure message: "exit 1", "signal 15".
std::string describe_status(int status);

struct Outcome {
    std::string status;
    std::string out;
    std::string err;
    std::vector<std::string> journal;
};

// A child whose standard output and standard error go to pipes, and whose standard input is a
// pipe that the test writes (the body may put something else in its place).
class PipeChild {
  public:
    explicit PipeChild(std::function<void()> body);
    ~PipeChild();
    PipeChild(const PipeChild&) = delete;
    PipeChild& operator=(const PipeChild&) = delete;

    pid_t pid() const { return pid_; }
    // Reads standard output until it holds text; false when it ends or the guard runs out.
    bool read_until(std::string_view text);
    void write_input(std::string_view bytes);
    void close_input();
    // Closes the input, reads both outputs to their end and waits for the child.
    Outcome finish();

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
};

// A child whose standard input is a pseudo-terminal, its controlling terminal, with the
// terminal's default settings. Its standard output goes to the terminal too, or to a pipe (as
// in `lptprog -r | tee dump`); standard error goes to a pipe. The test keeps the terminal's
// slave side open, so that its settings can be read after the child has gone.
class PtyChild {
  public:
    enum class Output { TERMINAL, PIPE };
    explicit PtyChild(std::function<void()> body, Output output = Output::TERMINAL);
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    pid_t pid() const { return pid_; }
    // The terminal's settings now, before the child started, and when it had ended.
    termios settings() const;
    const termios& start_settings() const { return start_settings_; }
    const termios& end_settings() const { return end_settings_; }
    // Reads standard output until it holds text; false when the guard runs out.
    bool read_until(std::string_view text);
    // Waits until the terminal has left line mode, that is, until the key wait has begun.
    bool wait_for_key_mode();
    void type(std::string_view keys);
    Outcome finish();
    // What the terminal showed, when standard output goes to a pipe.
    const std::string& terminal_text() const { return terminal_text_; }

  private:
    pid_t pid_ = -1;
    int master_ = -1, slave_ = -1, out_ = -1, err_ = -1;
    std::string out_text_, terminal_text_, err_text_;
    termios start_settings_ = {}, end_settings_ = {};
};

// Waits until the process sleeps in the kernel; false when the guard runs out first.
bool wait_until_sleeping(pid_t pid);

// Two sets of terminal settings, equal when every field is; and a line showing a set.
bool same_settings(const termios& a, const termios& b);
std::string describe_settings(const termios& t);

}  // namespace cli_test
