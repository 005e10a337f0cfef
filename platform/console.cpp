// Console and process set-up on Linux, shared by both port implementations.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "util/descriptors.h"

namespace {

termios saved_terminal;
// Set while the terminal on standard input is in key mode, so that a signal that ends the
// process during the wait puts it back first.
volatile std::sig_atomic_t terminal_changed = 0;
bool waiting_signals_set = false;

constexpr int WAIT_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[3];

void restore_terminal() {
    if (terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_changed = 0;
    }
}

void on_interrupt(int) {
    restore_terminal();
    platform_exit_from_signal(1);
}

// Ends the process as the signal would have, with the terminal back as it was: the action that
// stood before the wait takes the signal (the simulator's end of a run, or the default).
void on_fatal_signal_in_wait(int sig) {
    restore_terminal();
    for (int i = 0; i < 3; ++i) {
        if (WAIT_SIGNALS[i] == sig) sigaction(sig, &saved_actions[i], nullptr);
    }
    std::raise(sig);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

bool same_key_mode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

// ---- standard output

// Standard output goes through a stream of the tool's own, whose writes keep the reason of the
// first one that fails: the C library's error flag keeps none, and errno is long overwritten by
// the time the run ends. The stream is made once at start; its buffer is static, so that
// printing never allocates.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 4096;
char output_buffer[OUTPUT_BUFFER_SIZE];
int output_error = 0;

ssize_t write_standard_output(void*, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        ssize_t put = write(STDOUT_FILENO, data + written, size - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
            continue;
        }
        if (put == -1 && errno == EINTR) continue;
        // A descriptor left non-blocking by another program can still be written, only later.
        if (put == -1 && errno == EAGAIN) {
            pollfd output = {STDOUT_FILENO, POLLOUT, 0};
            poll(&output, 1, -1);
            continue;
        }
        int error = put == -1 ? errno : EIO;  // a write that took nothing is as bad
        // A reader that went away is no failure of the run (`lptprog -r | head`).
        if (error != EPIPE && output_error == 0) output_error = error;
        break;
    }
    return static_cast<ssize_t>(written);
}

void own_standard_output() {
    std::fflush(stdout);
    cookie_io_functions_t functions = {};
    functions.write = write_standard_output;
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;
    // Line by line on a terminal, as the C library's own standard output is there.
    int mode = isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;
    if (std::setvbuf(stream, output_buffer, mode, sizeof output_buffer) != 0) {
        std::fclose(stream);
        return;
    }
    stdout = stream;
}

}  // namespace

void platform_start() {
    open_standard_descriptors();
    // A closed pipe on standard output must not kill a run half way through a device, nor must
    // a file size limit on it (`ulimit -f`): a write past the limit then fails as on a full disk.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    own_standard_output();
    // A break that was ignored when the tool started (a background job of a script) stays
    // ignored, as it would with no handler at all.
    struct sigaction inherited;
    if (sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
        set_handler(SIGINT, on_interrupt);
}

const char* platform_program_name = "lptprog";

const char* shown(const char* text, char (&out)[SHOWN_SIZE]) {
    std::size_t used = 0;
    if (*text == '\0') return std::strcpy(out, "\"\"");
    std::size_t characters = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0';
         ++p, ++characters) {
        if (characters == SHOWN_CHARACTERS) {
            std::memcpy(out + used, "...", 3);
            used += 3;
            break;
        }
        if (*p >= 0x20 && *p < 0x7F) {
            out[used++] = static_cast<char>(*p);
        } else {
            std::snprintf(out + used, 5, "\\x%02X", *p);
            used += 4;
        }
    }
    out[used] = '\0';
    return out;
}

int flush_standard_output(int status) {
    std::fflush(stdout);
    if (output_error == 0) return status;
    char line[160];
    std::snprintf(line, sizeof line, "%s: standard output: %s\n", platform_program_name,
                  std::strerror(output_error));
    std::fputs(line, stderr);
    return 1;
}

namespace {

void key_wait_begin() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    termios key_mode = saved_terminal;
    // Not cfmakeraw: that clears OPOST and would break the line ends of the output.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    // A signal that was ignored when the tool started (nohup) stays ignored.
    for (int i = 0; i < 3; ++i) {
        sigaction(WAIT_SIGNALS[i], nullptr, &saved_actions[i]);
        if (saved_actions[i].sa_handler != SIG_IGN)
            set_handler(WAIT_SIGNALS[i], on_fatal_signal_in_wait);
    }
    waiting_signals_set = true;
    terminal_changed = 1;
    // TCSANOW keeps keys typed ahead: a key pressed before the prompt ends the wait at once.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) != 0) {
        terminal_changed = 0;
        return;
    }
    // tcsetattr reports success when any change took; a terminal that refused the key mode
    // still gets its wait, only with its own line discipline.
    termios now;
    if (tcgetattr(STDIN_FILENO, &now) == 0 && !same_key_mode(now, key_mode)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    }
}

// Blocks in the kernel until a byte or the end of input can be read, with mask (when given) as
// the signal mask meanwhile; false when broken_off (when given) was set first.
bool input_ready(const volatile std::sig_atomic_t* broken_off, const sigset_t* mask) {
    // Standard input opened for writing only (the write end of a pipe, say) never polls
    // readable, yet its read fails at once; that read ends the wait.
    int mode = fcntl(STDIN_FILENO, F_GETFL);
    if (mode == -1 || (mode & O_ACCMODE) == O_WRONLY) return true;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    // The end of input and a hang-up count as readable, so that the read that follows ends the
    // wait.
    for (;;) {
        if (broken_off != nullptr && *broken_off != 0) return false;
        if (ppoll(&input, 1, nullptr, mask) != -1 || errno != EINTR) return true;
    }
}

int read_key() {
    unsigned char key = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) return key;
        if (got == -1 && errno == EINTR) continue;
        return -1;
    }
}

void key_wait_end() {
    restore_terminal();
    if (waiting_signals_set) {
        for (int i = 0; i < 3; ++i) sigaction(WAIT_SIGNALS[i], &saved_actions[i], nullptr);
        waiting_signals_set = false;
    }
}

}  // namespace

void console_say(const char* line) {
    std::fflush(stdout);
    std::fputs(line, stderr);
}

bool console_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

long platform_process_id() {
    return static_cast<long>(getpid());
}

int console_wait_key(void (*taken)(bool waiting), const volatile std::sig_atomic_t* broken_off) {
    // The prompt must reach the operator even when output goes through a pipe.
    std::fflush(stdout);
    // The end signals are held off while their handlers change hands, so that none of them
    // finds a handler without the one it must hand on to.
    sigset_t end_signals, before;
    sigemptyset(&end_signals);
    sigaddset(&end_signals, SIGINT);
    for (int sig : WAIT_SIGNALS) sigaddset(&end_signals, sig);
    sigprocmask(SIG_BLOCK, &end_signals, &before);
    key_wait_begin();
    if (taken != nullptr) taken(true);
    bool ready = broken_off == nullptr || input_ready(broken_off, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (broken_off == nullptr) ready = input_ready(nullptr, nullptr);
    int key = ready && (broken_off == nullptr || *broken_off == 0) ? read_key() : -1;
    sigprocmask(SIG_BLOCK, &end_signals, nullptr);
    key_wait_end();
    if (taken != nullptr) taken(false);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return key;
}
