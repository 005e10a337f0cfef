// The one way the tests start a process: a built executable run as a user runs it (its own
// argv[0], a chosen locale), or a body of the test's own in a forked child. Standard input
// comes from a file, a pipe or a pseudo-terminal; descriptor 3 can be a pipe; standard output
// can be read only up to a limit and then closed, as `| head -c N` does, or go to a file; a
// hook runs in the child just before the exec (drop to another user, set limits). Standard
// output and standard error are read back whole. A child that outlives its guard time is
// killed, and the test fails.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace run {

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    long max_resident_kb = 0;  // the peak of the child's resident memory (ru_maxrss)
};

enum class Input {
    FILE,      // stdin_path, opened for reading
    PIPE,      // a pipe: stdin_bytes written into it and closed, or written by the test
    TERMINAL,  // a pseudo-terminal, the child's controlling terminal; stdin_bytes typed on it
};

struct Options {
    std::string lc_all = "C";
    Input input = Input::FILE;
    std::string stdin_path = "/dev/null";
    // Input::PIPE and Input::TERMINAL: written as soon as the child runs; with PIPE the input
    // is then closed. Null: the test writes with write_input.
    const std::string* stdin_bytes = nullptr;
    // When set, descriptor 3 of the child is the read end of a pipe that is fed these bytes,
    // so that /dev/fd/3 names a file that can be read only once.
    const std::string* fd3_pipe = nullptr;
    // When set, standard output goes to this file as it stands, opened for writing only: never
    // created, never truncated, so that a device such as /dev/full stays what it is. `out` is
    // then empty.
    std::string stdout_path;
    // Input::TERMINAL: standard output and standard error go to the terminal too.
    bool output_to_terminal = false;
    // With output_to_terminal: standard error still goes to its own pipe.
    bool error_to_pipe = false;
    // Standard error goes where standard output goes, in one stream.
    bool error_to_output = false;
    // Standard output is read up to this many bytes and then closed; with 0 it is closed before
    // the child starts. Negative: read to the end.
    long read_limit = -1;
    // Set in the child's environment only, so that the test never loads what they name.
    std::vector<std::pair<std::string, std::string>> environment;
    // In the child after its descriptors are in place, just before the exec or the body.
    std::function<void()> before_exec;
    // Longer than any run of the tests takes, even under the sanitizers.
    std::chrono::seconds guard{240};
};

class Child {
  public:
    using Clock = std::chrono::steady_clock;

    // The executable is opened before the child changes anything, so that a build folder that
    // another user cannot reach still runs after a drop to that user.
    Child(const std::string& exe, const std::vector<std::string>& args, const Options& options = {})
        : options_(options) {
        program_ = open(exe.c_str(), O_RDONLY | O_CLOEXEC);
        if (program_ < 0) {
            ADD_FAILURE() << exe << " cannot be opened";
            return;
        }
        // Above the descriptors that the child puts in place.
        const int high = fcntl(program_, F_DUPFD_CLOEXEC, 10);
        close(program_);
        program_ = high;
        // A script (valgrind's wrapper) may need its own path in $0: it is run by its path.
        char mark[2] = {};
        const bool script = pread(program_, mark, 2, 0) == 2 && mark[0] == '#' && mark[1] == '!';
        start(true, [&] {
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (script) {
                execv(exe.c_str(), argv.data());
            } else {
                fexecve(program_, argv.data(), environ);
            }
            return 127;
        });
    }
    // The body runs in the child instead of an executable; what it returns is the status.
    explicit Child(const std::function<int()>& body, const Options& options = {})
        : options_(options) {
        start(false, body);
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_, feed_, master_, slave_, program_})
            if (fd >= 0) close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    void write_input(std::string_view bytes) {
        const int to = options_.input == Input::TERMINAL ? master_ : in_;
        while (to >= 0 && !bytes.empty()) {
            ssize_t put = write(to, bytes.data(), bytes.size());
            if (put == -1 && errno == EINTR) continue;
            if (put <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // Reads until standard output holds text (with output_to_terminal: until the terminal
    // shows it); false at the end of the output or when the guard runs out.
    bool read_until(std::string_view text) {
        std::string& seen = options_.output_to_terminal ? terminal_ : result_.out;
        while (seen.find(text) == std::string::npos) {
            if (!read_some()) return false;
        }
        return true;
    }

    // The terminal's settings as the child has them now (Input::TERMINAL); after finish, as it
    // left them.
    termios terminal_settings() const {
        if (slave_ < 0) return end_settings_;
        termios now = {};
        tcgetattr(slave_, &now);
        return now;
    }
    // The terminal's settings before the child started.
    const termios& terminal_settings_at_start() const { return start_settings_; }
    // Waits until the terminal has left line mode, that is, until a key wait has begun.
    bool wait_for_key_mode() {
        while (terminal_settings().c_lflag & ICANON) {
            if (Clock::now() >= deadline_ || ended()) return false;
            poll(nullptr, 0, 2);
        }
        return true;
    }
    // What the terminal showed (Input::TERMINAL), and standard output so far.
    const std::string& terminal_text() const { return terminal_; }
    const std::string& out() const { return result_.out; }

    void signal(int sig) { kill(pid_, sig); }

    // Closes the input, reads both outputs to their end and waits for the child.
    Result finish() {
        if (pid_ <= 0) return result_;
        close_input();
        while ((out_ >= 0 || err_ >= 0) && read_some()) {
        }
        int wstatus = 0;
        rusage usage = {};
        for (;;) {
            drain_terminal();
            pid_t got = wait4(pid_, &wstatus, WNOHANG, &usage);
            if (got == pid_) break;
            if (got == -1 && errno != EINTR) break;
            if (Clock::now() >= deadline_) {
                ADD_FAILURE() << "the child was still running after " << options_.guard.count()
                              << " s and was killed";
                kill(pid_, SIGKILL);
                waitpid(pid_, &wstatus, 0);
                break;
            }
            poll(nullptr, 0, 2);
        }
        reaped_ = true;
        drain_terminal();
        if (slave_ >= 0) read_terminal_to_end();
        result_.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result_.max_resident_kb = usage.ru_maxrss;
        return result_;
    }

  private:
    // exec: the body ends in an exec, and the child closes every descriptor of the test's.
    void start(bool exec, const std::function<int()>& body) {
        deadline_ = Clock::now() + options_.guard;
        // A child that never reads its input must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        int in[2] = {-1, -1}, out[2], err[2], feed[2] = {-1, -1}, gate[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(gate, O_CLOEXEC) != 0)
            std::abort();
        if (options_.input == Input::PIPE && pipe2(in, O_CLOEXEC) != 0) std::abort();
        if (options_.fd3_pipe && pipe2(feed, O_CLOEXEC) != 0) std::abort();
        if (options_.input == Input::TERMINAL) open_terminal();
        // Every descriptor of the child's making sits above those it puts in place.
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &feed[0], &feed[1],
                        &gate[0], &gate[1], &master_, &slave_})
            *fd = above_ten(*fd);
        std::fflush(nullptr);  // the child must not repeat the test's buffered output
        pid_ = fork();
        if (pid_ == 0) {
            for (int fd : {in[1], out[0], err[0], feed[1], gate[1], master_})
                if (fd >= 0) close(fd);
            // The tool keeps a break that it inherits ignored; runs need it live.
            for (int sig : {SIGINT, SIGPIPE, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int input = -1;
            if (options_.input == Input::FILE) input = open(options_.stdin_path.c_str(), O_RDONLY);
            if (options_.input == Input::PIPE) input = in[0];
            if (options_.input == Input::TERMINAL) {
                // The leader of a new session, with the terminal as its controlling terminal.
                setsid();
                ioctl(slave_, TIOCSCTTY, 0);
                input = slave_;
            }
            if (input >= 0) dup2(input, 0);
            dup2(out[1], 1);
            if (!options_.stdout_path.empty()) {
                int to = open(options_.stdout_path.c_str(), O_WRONLY);
                if (to == -1) _exit(126);
                dup2(to, 1);
                close(to);
            }
            dup2(options_.error_to_output ? 1 : err[1], 2);
            if (options_.output_to_terminal) {
                dup2(slave_, 1);
                if (!options_.error_to_pipe) dup2(slave_, 2);
            }
            if (options_.fd3_pipe) dup2(feed[0], 3);
            // Held until the parent has done what must come before the child's first output.
            char ignored;
            while (read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            for (int fd : {in[0], out[1], err[1], feed[0], gate[0], slave_})
                if (fd >= 0) close(fd);
            if (exec) {
                for (int fd = options_.fd3_pipe ? 4 : 3; fd < 1024; ++fd)
                    if (fd != program_) close(fd);
            }
            setenv("LC_ALL", options_.lc_all.c_str(), 1);
            for (const auto& [name, value] : options_.environment)
                setenv(name.c_str(), value.c_str(), 1);
            if (options_.before_exec) options_.before_exec();
            std::fflush(nullptr);
            const int status = body();
            std::fflush(nullptr);
            _exit(status);
        }
        close(out[1]);
        close(err[1]);
        close(gate[0]);
        if (in[0] >= 0) close(in[0]);
        if (feed[0] >= 0) close(feed[0]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        feed_ = feed[1];
        if (options_.read_limit == 0) {
            close(out_);
            out_ = -1;
        }
        close(gate[1]);
        if (feed_ >= 0 && options_.fd3_pipe->empty()) {
            close(feed_);
            feed_ = -1;
        }
        if (options_.stdin_bytes) {
            write_input(*options_.stdin_bytes);
            if (options_.input == Input::PIPE) close_input();
        }
    }

    static int above_ten(int fd) {
        if (fd < 0) return fd;
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        return high;
    }

    void open_terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) std::abort();
        tcgetattr(slave_, &start_settings_);
    }

    // The child has ended (it is not reaped here).
    bool ended() const {
        siginfo_t info = {};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid == pid_;
    }

    void drain_terminal() {
        if (master_ < 0) return;
        pollfd shown = {master_, POLLIN, 0};
        char buffer[4096];
        ssize_t got;
        while (poll(&shown, 1, 0) == 1 && (shown.revents & POLLIN) &&
               (got = read(master_, buffer, sizeof buffer)) > 0)
            terminal_.append(buffer, static_cast<std::size_t>(got));
    }

    // The terminal as the child left it, and all that it showed: with the last slave closed,
    // the master reads what is left and then reports EIO.
    [[gnu::noinline]] void read_terminal_to_end() {
        tcgetattr(slave_, &end_settings_);
        close(slave_);
        slave_ = -1;
        char buffer[4096];
        for (;;) {
            pollfd shown = {master_, POLLIN, 0};
            if (poll(&shown, 1, remaining_ms()) <= 0) return;
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) return;
            terminal_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int remaining_ms() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // One round of reading whatever is there; false once nothing more can come (both outputs
    // have ended, and the terminal's child has too), or when the guard runs out.
    bool read_some() {
        const bool terminal = master_ >= 0;
        if (out_ < 0 && err_ < 0 && (!terminal || ended())) return false;
        pollfd fds[4] = {{out_, POLLIN, 0},
                         {err_, POLLIN, 0},
                         {feed_, POLLOUT, 0},
                         {terminal ? master_ : -1, POLLIN, 0}};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                .count());
        if (left <= 0) return false;
        // With only the terminal left, the child may end without a word more: look again soon.
        const bool terminal_only = out_ < 0 && err_ < 0;
        const int ready = poll(fds, 4, terminal_only ? std::min(left, 20) : left);
        if (ready == 0) return terminal_only;
        if (ready < 0) return errno == EINTR;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_ : err_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string& into = i == 0 ? result_.out : result_.err;
            char buffer[65536];
            std::size_t room = sizeof buffer;
            if (i == 0 && options_.read_limit > 0)
                room = std::min(room, static_cast<std::size_t>(options_.read_limit) - into.size());
            ssize_t got = read(fd, buffer, room);
            if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
            const bool enough = i == 0 && options_.read_limit > 0 &&
                                into.size() == static_cast<std::size_t>(options_.read_limit);
            if ((got <= 0 && !(got == -1 && errno == EINTR)) || enough) {
                close(fd);
                fd = -1;
            }
        }
        if (feed_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const std::string& data = *options_.fd3_pipe;
            ssize_t put = write(feed_, data.data() + fed_, data.size() - fed_);
            if (put > 0) fed_ += static_cast<std::size_t>(put);
            if (put <= 0 || fed_ == data.size()) {
                close(feed_);
                feed_ = -1;
            }
        }
        if (terminal && (fds[3].revents & POLLIN)) {
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) terminal_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    Options options_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int program_ = -1, in_ = -1, out_ = -1, err_ = -1, feed_ = -1, master_ = -1, slave_ = -1;
    std::size_t fed_ = 0;
    Clock::time_point deadline_;
    Result result_;
    std::string terminal_;
    termios start_settings_ = {}, end_settings_ = {};
};

// Waits until the process sleeps in the kernel; false when the guard runs out first.
inline bool wait_until_sleeping(pid_t pid, std::chrono::seconds guard = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (;;) {
        char stat[512] = {};
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (read(fd, stat, sizeof stat - 1) < 0) stat[0] = '\0';
            close(fd);
        }
        // The field after the command's name is its state: S sleeps in the kernel.
        const char* name_end = std::strrchr(stat, ')');
        if (name_end != nullptr && std::strncmp(name_end, ") S", 3) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 1);
    }
}

// Two sets of terminal settings, equal when every field is; and a line showing a set.
inline bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}
inline std::string describe_settings(const termios& t) {
    char text[64];
    std::snprintf(text, sizeof text, "iflag %x oflag %x cflag %x lflag %x cc", t.c_iflag, t.c_oflag,
                  t.c_cflag, t.c_lflag);
    std::string line = text;
    for (cc_t c : t.c_cc) {
        std::snprintf(text, sizeof text, " %x", unsigned(c));
        line += text;
    }
    return line;
}

inline Result run(const std::string& exe, const std::vector<std::string>& args,
                  const Options& options = {}) {
    return Child(exe, args, options).finish();
}

// A body of the test's own in a forked child; what it returns is the exit status, unless it
// ends the process itself.
// The hardware build says on standard error when a ready wait has lasted more than 2 s of real
// time; on a loaded machine a faked port's 100,000 polls can take that long. Runs whose lines
// are compared whole drop that one notice (tests/hw/long_wait_test.cpp holds it to its form).
inline std::string without_long_wait(const std::string& err) {
    constexpr std::string_view NOTICE = ": no answer from the device for more than 2 s (";
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string_view line(err.data() + start, end - start);
        if (line.find(NOTICE) == std::string_view::npos) kept.append(line);
        start = end;
    }
    return kept;
}

// A run of the hardware build (or lptprog-pins) on a faked port, its long-wait notice dropped.
inline Result run_on_fake(const std::string& exe, const std::vector<std::string>& args,
                          const Options& options = {}) {
    Result result = run(exe, args, options);
    result.err = without_long_wait(result.err);
    return result;
}

inline Result in_child(const std::function<int()>& body, const Options& options = {}) {
    return Child(body, options).finish();
}

}  // namespace run
