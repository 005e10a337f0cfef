#include "tests/cli/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "cli/cli.h"
#include "platform/platform.h"

namespace cli_test {

namespace {

// Limits that only keep a broken wait from hanging the test run; never a measure of speed.
constexpr auto GUARD = std::chrono::seconds(20);
using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void pause_ms(int ms) {
    poll(nullptr, 0, ms);
}

// ---- journal in shared memory

constexpr std::size_t ENTRY_SIZE = 96;
constexpr std::size_t MAX_ENTRIES = 8192;

struct SharedJournal {
    std::size_t count;
    bool overflow;
    char entries[MAX_ENTRIES][ENTRY_SIZE];
};

SharedJournal* shared_journal() {
    static SharedJournal* journal = [] {
        void* memory = mmap(nullptr, sizeof(SharedJournal), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) std::abort();
        return static_cast<SharedJournal*>(memory);
    }();
    return journal;
}

// ---- descriptors left open by the entry

std::set<int> open_descriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(dir);
    return fds;
}

std::set<int> descriptors_before_entry;

void note_descriptors_left_open() {
    for (int fd : open_descriptors()) {
        if (fd > 2 && !descriptors_before_entry.contains(fd))
            journal("descriptor " + std::to_string(fd) + " left open");
    }
}

// A child starts from the default reaction to every signal that the tool or the tests touch,
// whatever the test runner set, and never leaves a core file.
void reset_child_state() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

[[noreturn]] void start_child_body(const std::function<void()>& body) {
    reset_child_state();
    body();
    std::exit(0);
}

// Reads what is there into text; false at the end of the stream.
bool read_some(int fd, std::string& text) {
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return got == -1 && (errno == EINTR || errno == EAGAIN);
}

// Waits for the child; kills it when the guard runs out. Returns the raw status or -1.
int reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got == -1 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        pause_ms(2);
    }
}

void kill_and_reap(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

void close_fd(int& fd) {
    if (fd != -1) close(fd);
    fd = -1;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put == -1 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

// ---- journal ----------------------------------------------------------------------------

void journal_reset() {
    SharedJournal* j = shared_journal();
    j->count = 0;
    j->overflow = false;
}

void journal(const char* entry) {
    SharedJournal* j = shared_journal();
    if (j->count == MAX_ENTRIES) {
        j->overflow = true;
        return;
    }
    char* slot = j->entries[j->count];
    std::size_t i = 0;
    for (; entry[i] != '\0' && i < ENTRY_SIZE - 1; ++i) slot[i] = entry[i];
    slot[i] = '\0';
    ++j->count;
}

void journal(const std::string& entry) {
    journal(entry.c_str());
}

void journal_access(char kind, unsigned value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    char entry[] = {kind, ' ', DIGITS[(value >> 4) & 0xF], DIGITS[value & 0xF], '\0'};
    if (kind == 'D') entry[1] = '\0';
    journal(entry);
}

std::vector<std::string> journal_entries() {
    SharedJournal* j = shared_journal();
    std::vector<std::string> entries(j->entries, j->entries + j->count);
    if (j->overflow) entries.push_back("(journal full)");
    return entries;
}

// ---- the tool's entry --------------------------------------------------------------------

std::function<int()> command_body;

void run_tool(const std::vector<std::string>& args, const char* locale) {
    setenv("LC_ALL", locale, 1);
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    descriptors_before_entry = open_descriptors();
    std::atexit(note_descriptors_left_open);
    int status = lptprog_main(static_cast<int>(args.size()), argv.data());
    journal("returned " + std::to_string(status));
    platform_exit(status);
}

void open_recorded_hex_file(bool marked_in_output) {
    cookie_io_functions_t io = {};
    io.close = [](void*) {
        journal("hex_file closed");
        return 0;
    };
    if (marked_in_output) {
        io.close = [](void*) {
            journal("hex_file closed");
            std::fputs(CLOSE_MARK, stdout);
            return 0;
        };
    }
    hex_file = fopencookie(nullptr, "r", io);
}

// ---- processes ---------------------------------------------------------------------------

std::string describe_status(int status) {
    if (status == -1) return "still running when the guard ran out";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

PipeChild::PipeChild(std::function<void()> body) {
    // The test writes the child's input; a child that has gone must not take the test along.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        std::abort();
    std::fflush(nullptr);  // the child must not repeat the test's buffered output
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        start_child_body(body);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

PipeChild::~PipeChild() {
    if (pid_ > 0) kill_and_reap(pid_);
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

bool PipeChild::read_until(std::string_view text) {
    auto deadline = Clock::now() + GUARD;
    while (out_text_.find(text) == std::string::npos) {
        pollfd p = {out_, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        if (!read_some(out_, out_text_)) return out_text_.find(text) != std::string::npos;
    }
    return true;
}

void PipeChild::write_input(std::string_view bytes) {
    write_all(in_, bytes);
}

void PipeChild::close_input() {
    close_fd(in_);
}

Outcome PipeChild::finish() {
    close_input();
    auto deadline = Clock::now() + GUARD;
    bool out_open = true, err_open = true;
    while ((out_open || err_open) && Clock::now() < deadline) {
        pollfd p[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
        if (poll(p, 2, remaining_ms(deadline)) <= 0) break;
        if (p[0].revents != 0) out_open = read_some(out_, out_text_);
        if (p[1].revents != 0) err_open = read_some(err_, err_text_);
    }
    int status = reap(pid_, deadline);
    pid_ = -1;
    return {describe_status(status), out_text_, err_text_, journal_entries()};
}

PtyChild::PtyChild(std::function<void()> body, Output output) {
    int out[2] = {-1, -1}, err[2];
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        (output == Output::PIPE && pipe2(out, O_CLOEXEC) != 0))
        std::abort();
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    start_settings_ = settings();
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(output == Output::PIPE ? out[1] : slave_, 1);
        dup2(err[1], 2);
        for (int fd : {master_, slave_, out[0], out[1], err[0], err[1]}) {
            if (fd != -1) close(fd);
        }
        start_child_body(body);
    }
    if (output == Output::PIPE) {
        close(out[1]);
        out_ = out[0];
    }
    close(err[1]);
    err_ = err[0];
}

PtyChild::~PtyChild() {
    if (pid_ > 0) kill_and_reap(pid_);
    close_fd(master_);
    close_fd(slave_);
    close_fd(out_);
    close_fd(err_);
}

termios PtyChild::settings() const {
    termios t;
    std::memset(&t, 0, sizeof t);
    tcgetattr(slave_, &t);
    return t;
}

bool PtyChild::read_until(std::string_view text) {
    auto deadline = Clock::now() + GUARD;
    int output = out_ != -1 ? out_ : master_;
    while (out_text_.find(text) == std::string::npos) {
        pollfd p = {output, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
        if (!read_some(output, out_text_)) return out_text_.find(text) != std::string::npos;
    }
    return true;
}

bool PtyChild::wait_for_key_mode() {
    auto deadline = Clock::now() + GUARD;
    while (settings().c_lflag & ICANON) {
        if (Clock::now() >= deadline) return false;
        pause_ms(1);
    }
    return true;
}

void PtyChild::type(std::string_view keys) {
    write_all(master_, keys);
}

Outcome PtyChild::finish() {
    auto deadline = Clock::now() + GUARD;
    std::string& shown = out_ != -1 ? terminal_text_ : out_text_;
    int status = -1;
    // Keep reading while the child runs, so that it never blocks on a full terminal or pipe.
    for (;;) {
        pollfd p[3] = {{master_, POLLIN, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(p, 3, 10) > 0) {
            if (p[0].revents & POLLIN) read_some(master_, shown);
            if (p[1].revents != 0 && !read_some(out_, out_text_)) close_fd(out_);
            if (p[2].revents != 0 && !read_some(err_, err_text_)) close_fd(err_);
        }
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) break;
        if (Clock::now() >= deadline) {
            kill_and_reap(pid_);
            status = -1;
            break;
        }
    }
    pid_ = -1;
    end_settings_ = settings();
    for (auto [fd, text] : {std::pair{&out_, &out_text_}, std::pair{&err_, &err_text_}}) {
        while (*fd != -1) {
            pollfd p = {*fd, POLLIN, 0};
            if (poll(&p, 1, remaining_ms(deadline)) <= 0 || !read_some(*fd, *text)) close_fd(*fd);
        }
    }
    // With the last slave closed, the master reads what is left and then reports EIO.
    close_fd(slave_);
    for (;;) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0 || !read_some(master_, shown)) break;
    }
    return {describe_status(status), out_text_, err_text_, journal_entries()};
}

bool wait_until_sleeping(pid_t pid) {
    auto deadline = Clock::now() + GUARD;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (;;) {
        std::ifstream in(path);
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t name_end = stat.rfind(')');
        // The field after the command's name is its state: S sleeps in the kernel.
        if (name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0) return true;
        if (Clock::now() >= deadline) return false;
        pause_ms(1);
    }
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe_settings(const termios& t) {
    std::ostringstream out;
    out << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag
        << " lflag " << t.c_lflag << " cc";
    for (cc_t c : t.c_cc) out << ' ' << unsigned(c);
    return out.str();
}

}  // namespace cli_test
