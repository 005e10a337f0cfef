/*
 * Runs the tool's entry point in a child process and gathers what came of it: exit or signal,
 * output, errors and a journal of events. The journal lies in memory shared between parent and
 * child, so entries made in the child can still be read once it has ended. A test's body, run in
 * the child, typically ends in run_tool(), and finish() then puts status, streams and journal into
 * one Outcome.
 */
#include "tests/cli/child.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "cli/cli.h"
#include "platform/platform.h"

namespace cli_test {

namespace {

// ---- journal in shared memory

constexpr std::size_t ENTRY_SIZE = 96;
constexpr std::size_t MAX_ENTRIES = 8192;

struct SharedJournal {
    std::size_t count;
    bool overflow;
    char entries[MAX_ENTRIES][ENTRY_SIZE];
};

// Mapped on the first call and shared only with processes forked after it, so the parent has to
// touch the journal before it starts a child.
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
    // The listing includes the descriptor that reads it, which is gone again after closedir().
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

// Runs as an exit handler, so it also covers a tool that calls exit() itself; an end by _exit() or
// a signal skips it.
void note_descriptors_left_open() {
    for (int fd : open_descriptors()) {
        if (fd > 2 && !descriptors_before_entry.contains(fd))
            journal("descriptor " + std::to_string(fd) + " left open");
    }
}

}  // namespace

std::uint64_t clock_ms = 0;
std::uint64_t clock_step_ms = 0;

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
    // Longer entries are cut to 95 characters, which leaves room for the terminating null.
    for (; entry[i] != '\0' && i < ENTRY_SIZE - 1; ++i) slot[i] = entry[i];
    slot[i] = '\0';
    ++j->count;
}

void journal(const std::string& entry) {
    journal(entry.c_str());
}

// The low eight bits as two hex digits: 'W' with 0x1a gives "W 1a". For 'D' the string ends after
// the letter and the value is ignored.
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
    // These pointers lead into storage, which must not change size from here on.
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    descriptors_before_entry = open_descriptors();
    // Registered after the snapshot it compares with, and run before that set is destroyed.
    std::atexit(note_descriptors_left_open);
    int status = lptprog_main(static_cast<int>(args.size()), argv.data());
    // Missing from the journal when the tool exits without returning from its main function.
    journal("returned " + std::to_string(status));
    platform_exit(status);
}

void open_recorded_hex_file(bool marked_in_output) {
    cookie_io_functions_t io = {};
    io.close = [](void*) {
        journal("hex_file closed");
        return 0;
    };
    // The hook is a plain function pointer, so its lambda cannot capture the flag; hence a second
    // one. The mark shows where in the output the close fell.
    if (marked_in_output) {
        io.close = [](void*) {
            journal("hex_file closed");
            std::fputs(CLOSE_MARK, stdout);
            return 0;
        };
    }
    hex_file = fopencookie(nullptr, "r", io);
}

// ---- the children -------------------------------------------------------------------------

namespace {

// A broken wait fails its test within this time instead of holding up the run.
constexpr std::chrono::seconds GUARD{20};

run::Options without_core(run::Options options) {
    options.guard = GUARD;
    options.before_exec = [] {
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    };
    return options;
}

run::Options piped() {
    run::Options options;
    options.input = run::Input::PIPE;
    return options;
}

run::Options on_terminal(PtyChild::Output output) {
    run::Options options;
    options.input = run::Input::TERMINAL;
    options.output_to_terminal = output == PtyChild::Output::TERMINAL;
    options.error_to_pipe = true;
    return options;
}

}  // namespace

EntryChild::EntryChild(const std::function<void()>& body, const run::Options& options)
    : run::Child(
          [body]() -> int {
              body();
              // A body that returns normally counts as exit 0, with exit handlers run and stdio
              // flushed.
              std::exit(0);
          },
          without_core(options)),
      output_on_terminal_(options.output_to_terminal) {}

Outcome EntryChild::finish() {
    const run::Result r = run::Child::finish();
    // A status from 128 up is read as a signal: 134 becomes "signal 6", while 3 becomes "exit 3".
    const std::string status = r.status >= 128 ? "signal " + std::to_string(r.status - 128)
                                               : "exit " + std::to_string(r.status);
    return {status, output_on_terminal_ ? terminal_text() : r.out, r.err, journal_entries()};
}

PipeChild::PipeChild(const std::function<void()>& body) : EntryChild(body, piped()) {}

PtyChild::PtyChild(const std::function<void()>& body, Output output)
    : EntryChild(body, on_terminal(output)) {}

}  // namespace cli_test
