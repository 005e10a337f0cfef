// The two records of a run, LPTPROG_TRACE and LPTPROG_VCD, written as lptprog-sim writes its
// own (paths/): each name resolved once, to its folder and its name there; a regular file, or
// one not there yet, written to a temporary file beside it and put in its place at the end,
// over the file that was looked at only; a FIFO, a device or a descriptor's name written in
// place. They are opened once the port is had and the privileges are dropped, so that a
// setuid install writes them with its caller's rights, only where the caller could. Every way
// out puts them in place: the normal end and the failure exit, Ctrl-C, and SIGTERM, SIGHUP and
// SIGQUIT, which end the run as they would have once the records are done.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "paths/paths.h"
#include "platform/platform.h"
#include "platform/port_wiring.h"
#include "platform/record/record.h"
#include "util/signals.h"

RecordBuffer record_buffers[RECORD_FILES];

namespace {

constexpr const char* VARIABLES[RECORD_FILES] = {TRACE_VARIABLE, VCD_VARIABLE};
// The temporary file beside a record: its name, this, and random letters.
constexpr const char* TEMPORARY_TAG = ".lptprog-";

struct RecordFile {
    const char* path = nullptr;  // null: not recorded
    char shown[SHOWN_SIZE] = {};
    paths::Target target;
    paths::Replacement replacement;
    int fd = -1;
    int error = 0;  // of the first write that failed
};
RecordFile files[RECORD_FILES];

// Set once the end of the records has begun, by whichever road.
volatile std::sig_atomic_t finished = 0;

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : END_SIGNALS) sigaddset(&set, sig);
    return set;
}

// ---- writing ------------------------------------------------------------------------------

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put > 0) {
            bytes += put;
            size -= static_cast<std::size_t>(put);
            continue;
        }
        if (put == -1 && errno == EINTR) continue;
        // A descriptor left non-blocking by another program can still be written, only later.
        if (put == -1 && errno == EAGAIN) {
            pollfd out = {fd, POLLOUT, 0};
            poll(&out, 1, -1);
            continue;
        }
        if (put == 0) errno = EIO;
        return false;
    }
    return true;
}

void drain_now(RecordFileId id) {
    RecordFile& f = files[id];
    RecordBuffer& b = record_buffers[id];
    if (f.fd >= 0 && f.error == 0 && b.used > 0 && !write_all(f.fd, b.bytes, b.used))
        f.error = errno;
    b.used = 0;
}

// Drained, closed and put in place: null, or what failed (the temporary then removed and the
// old file kept). Async-signal-safe.
const char* close_file(RecordFileId id) {
    RecordFile& f = files[id];
    if (f.fd < 0) return nullptr;
    drain_now(id);
    if (!f.replacement.made()) {
        if (close(f.fd) != 0 && f.error == 0) f.error = errno;
        f.fd = -1;
        return f.error != 0 ? strerrordesc_np(f.error) : nullptr;
    }
    f.fd = -1;
    if (f.error != 0) {
        f.replacement.discard();
        return strerrordesc_np(f.error);
    }
    // A record of a run, often a hundred megabytes: not worth a wait for the disk.
    const paths::Placed placed = f.replacement.put_in_place(paths::Sync::SKIPPED);
    if (placed.refusal == paths::Refusal::SYSTEM) return strerrordesc_np(placed.error);
    return placed.refusal == paths::Refusal::NONE ? nullptr : paths::refusal_text(placed.refusal);
}

// Closed with nothing put in place: the temporary removed, a file written in place closed.
void discard_file(RecordFileId id) {
    RecordFile& f = files[id];
    if (f.fd < 0) return;
    if (!f.replacement.made()) close(f.fd);
    f.fd = -1;
    f.replacement.discard();
}

void discard_all() {
    for (unsigned id = 0; id < RECORD_FILES; ++id) discard_file(static_cast<RecordFileId>(id));
}

// ---- the end on a signal ------------------------------------------------------------------

// SIGTERM, SIGHUP and SIGQUIT end the tool as they would have: the records first.
void end_on_signal(int sig) {
    finish_records_from_signal();
    end_as_the_signal_would(sig);
}

// Only where nothing else has taken the signal: an ignored one stays ignored, and a
// companion's own handler ends the records itself (port_records_end_from_signal).
void take_end_signals() {
    for (int sig : END_SIGNALS) {
        if (sig == SIGINT) continue;  // Ctrl-C's end is the platform's own
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
            (now.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction end = {};
        end.sa_handler = end_on_signal;
        end.sa_mask = end_signals();
        sigaction(sig, &end, nullptr);
    }
}

// ---- opening ------------------------------------------------------------------------------

[[noreturn]] void refuse(RecordFileId id, const char* reason) {
    discard_all();
    exit_with_line("%s=%s: %s", VARIABLES[id], files[id].shown, reason);
}

// What two files are compared by, as lptprog-sim compares its own: a regular file by its
// device and inode (whatever links or descriptors lead to it), a file not there yet by its
// folder's device and inode and its name. Other files (a device, a FIFO) are not compared.
struct FileKey {
    enum Kind : unsigned char { NONE, EXISTING, NEW } kind = NONE;
    dev_t device = 0;
    ino_t inode = 0;
    const char* name = "";
};

FileKey key_of(const struct stat& st) {
    return S_ISREG(st.st_mode) ? FileKey{FileKey::EXISTING, st.st_dev, st.st_ino, ""} : FileKey{};
}

FileKey key_of(const paths::Target& target) {
    struct stat open_file;
    if (target.descriptor() >= 0)
        return fstat(target.descriptor(), &open_file) == 0 ? key_of(open_file) : FileKey{};
    if (target.exists()) return key_of(target.status());
    return {FileKey::NEW, target.folder_status().st_dev, target.folder_status().st_ino,
            target.name()};
}

bool same(const FileKey& a, const FileKey& b) {
    return a.kind != FileKey::NONE && a.kind == b.kind && a.device == b.device &&
           a.inode == b.inode && std::strcmp(a.name, b.name) == 0;
}

// The file that the command line has the tool read (the program command's, or -v's), as the
// tool's dispatch finds it, with what the line calls it; none for a read, a companion and
// the usage text. The platform has no argument vector of its own: the kernel's copy is read.
const char* tool_file(char (&command_line)[8192], const char** what) {
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::size_t got = 0;
    for (ssize_t n; got < sizeof command_line - 1 &&
                    (n = read(fd, command_line + got, sizeof command_line - 1 - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    command_line[got] = '\0';
    const char* end = command_line + got;
    const char* argument = command_line + std::strlen(command_line) + 1;
    if (argument >= end || *argument == '\0') return nullptr;
    if (argument[0] != '-') {
        *what = "the tool's file";
        return argument;
    }
    if (argument[1] == 'v' || argument[1] == 'V') {
        const char* file = argument + std::strlen(argument) + 1;
        *what = "-v";
        return file < end ? file : nullptr;
    }
    return nullptr;
}

// Two records that are one file, or a record that is the tool's own file, are refused before
// anything is made: the record would take the file's place at the end.
void refuse_same_files() {
    FileKey keys[RECORD_FILES];
    for (unsigned id = 0; id < RECORD_FILES; ++id) {
        if (files[id].path != nullptr) keys[id] = key_of(files[id].target);
    }
    if (same(keys[VCD_FILE], keys[TRACE_FILE])) {
        char line[sizeof "is the same file as =" + 32 + SHOWN_SIZE];
        std::snprintf(line, sizeof line, "is the same file as %s=%s", TRACE_VARIABLE,
                      files[TRACE_FILE].shown);
        refuse(VCD_FILE, line);
    }
    static char command_line[8192];
    const char* what = "";
    const char* file = tool_file(command_line, &what);
    struct stat st;
    if (file == nullptr || stat(file, &st) != 0) return;
    const FileKey tool = key_of(st);
    for (unsigned id = 0; id < RECORD_FILES; ++id) {
        if (!same(keys[id], tool)) continue;
        char shown_file[SHOWN_SIZE];
        char line[sizeof "is the same file as  " + 32 + SHOWN_SIZE];
        std::snprintf(line, sizeof line, "is the same file as %s %s", what,
                      shown(file, shown_file));
        refuse(static_cast<RecordFileId>(id), line);
    }
}

void resolve(RecordFileId id) {
    RecordFile& f = files[id];
    int error = 0;
    const paths::Refusal refusal = f.target.resolve(f.path, &error);
    if (refusal == paths::Refusal::SYSTEM || refusal == paths::Refusal::NO_FOLDER)
        refuse(id, std::strerror(error));
    if (refusal != paths::Refusal::NONE) refuse(id, paths::refusal_text(refusal));
    if (f.target.exists() && S_ISDIR(f.target.status().st_mode)) refuse(id, std::strerror(EISDIR));
}

void open_file(RecordFileId id) {
    RecordFile& f = files[id];
    const paths::Target& target = f.target;
    const bool replacing =
        target.descriptor() < 0 && (!target.exists() || S_ISREG(target.status().st_mode));
    // A file that the caller may not write is refused, rather than replaced.
    if (replacing && target.exists() &&
        faccessat(target.folder(), target.name(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        refuse(id, std::strerror(errno));
    if (target.descriptor() >= 0) {
        f.fd = fcntl(target.descriptor(), F_DUPFD_CLOEXEC, 3);
    } else if (!replacing) {
        f.fd = paths::open_in_place(target, paths::Reader::AWAITED_IF_OWN);
        if (f.fd < 0 && errno == ENXIO && S_ISFIFO(target.status().st_mode))
            refuse(id, paths::refusal_text(paths::Refusal::NO_READER));
    } else if (f.replacement.make(target, TEMPORARY_TAG)) {
        f.fd = f.replacement.fd();
    }
    if (f.fd < 0) refuse(id, std::strerror(errno));
    record_buffers[id].bytes = static_cast<char*>(record_storage(RECORD_BUFFER));
    record_buffers[id].used = 0;
}

}  // namespace

void* record_storage(std::size_t size) {
    void* storage = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (storage == MAP_FAILED) {
        discard_all();
        exit_with_line("the records of the run: no memory for them: %s", std::strerror(errno));
    }
    return storage;
}

void open_records(const PortChoice& choice) {
    const char* paths[RECORD_FILES] = {choice.trace_path, choice.vcd_path};
    for (unsigned id = 0; id < RECORD_FILES; ++id) {
        if (paths[id] == nullptr) continue;
        files[id].path = paths[id];
        shown(paths[id], files[id].shown);
    }
    // Every name first, then the comparison, and only then is anything made.
    for (unsigned id = 0; id < RECORD_FILES; ++id) {
        if (files[id].path != nullptr) resolve(static_cast<RecordFileId>(id));
    }
    refuse_same_files();
    for (unsigned id = 0; id < RECORD_FILES; ++id) {
        if (files[id].path != nullptr) open_file(static_cast<RecordFileId>(id));
    }
    take_end_signals();
}

void drain_record(RecordFileId id) {
    const sigset_t ends = end_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    drain_now(id);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

int finish_records(int status) {
    const sigset_t ends = end_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    if (finished) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return status;
    }
    finished = 1;
    bool failed = false;
    for (unsigned n = 0; n < RECORD_FILES; ++n) {
        const RecordFileId id = static_cast<RecordFileId>(n);
        if (files[id].fd < 0) continue;
        if (id == VCD_FILE) vcd_end();
        if (const char* why = close_file(id)) {
            std::fprintf(stderr, "%s: %s=%s: %s\n", platform_program_name, VARIABLES[id],
                         files[id].shown, why);
            failed = true;
        }
    }
    std::fflush(stderr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return failed ? 1 : status;
}

// The end signals stay held off only while this lasts: a companion's main flow that calls it
// before raising its signal must get that signal.
void finish_records_from_signal() {
    const sigset_t ends = end_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    if (finished) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    finished = 1;
    for (unsigned n = 0; n < RECORD_FILES; ++n) {
        const RecordFileId id = static_cast<RecordFileId>(n);
        if (files[id].fd < 0) continue;
        if (id == VCD_FILE) vcd_end();
        const char* why = close_file(id);
        if (why == nullptr) continue;
        const char* parts[] = {platform_program_name, ": ", VARIABLES[id], "=",
                               files[id].shown,       ": ", why,           "\n"};
        for (const char* part : parts) write_all(STDERR_FILENO, part, std::strlen(part));
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void port_records_end_from_signal() {
    finish_records_from_signal();
}
