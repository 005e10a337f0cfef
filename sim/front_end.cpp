// Setting up a run of lptprog-sim and finishing it.
#include "sim/front_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "paths/paths.h"
#include "sim/image.h"
#include "sim/judge.h"
#include "sim/sim.h"
#include "util/descriptors.h"
#include "util/signals.h"

namespace sim {

namespace {

// The run's files. The image state is plain storage, not the heap, for the signal path.
ImageFile image;
std::string image_name, trace_name, vcd_name;
std::unique_ptr<TraceWriter> trace;
std::unique_ptr<VcdWriter> vcd;
std::vector<char*> tool_arguments;
// Set once the end of the run has begun, by whichever road; outcome is then its status (3 or
// 2) when that overrides the tool's or the signal's, else 0.
volatile std::sig_atomic_t finishing = 0;
volatile std::sig_atomic_t outcome = 0;
// Set once every file of the run is ready, just before the tool runs.
volatile std::sig_atomic_t running = 0;

// The signals that end a run with the image written back.
constexpr int RUN_END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t run_end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : RUN_END_SIGNALS) sigaddset(&set, sig);
    return set;
}

// A signal that ends the run: the run's end made as Ctrl-C makes it, then the process ends as
// the signal would have ended it, unless a violation or a file that could not be written has a
// status of its own.
void end_by_signal(int sig) {
    int own = finish_on_signal();
    if (own != 0) _exit(own);
    end_as_the_signal_would(sig);
}

// Until the tool puts its own Ctrl-C rule in place, and for the other three all along. A
// signal that was ignored when the simulator started (nohup, a background job) stays ignored.
// A file size limit is a write error (EFBIG) to report, not an end without a word.
void take_signals() {
    for (int sig : RUN_END_SIGNALS) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        struct sigaction end = {};
        end.sa_handler = end_by_signal;
        end.sa_mask = run_end_signals();
        sigaction(sig, &end, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

// What two files of a run are compared by, so that no run writes one over another or over the
// tool's own file: a regular file by its device and inode (whatever links or descriptors lead
// to it), a file not there yet by its folder's device and inode and its name. Other files (a
// device node, a FIFO) are not compared: writing the trace and the waveform to one such is
// fine.
struct FileKey {
    enum Kind { NONE, EXISTING, NEW } kind = NONE;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;

    static FileKey of(const struct stat& st) {
        return S_ISREG(st.st_mode) ? FileKey{EXISTING, st.st_dev, st.st_ino, {}} : FileKey{};
    }
    static FileKey of(const paths::Target& target) {
        // A descriptor's name is the file open there, which may be the tool's own
        // (--trace /dev/stdout -- fw.hex >>fw.hex).
        struct stat open_file;
        if (target.descriptor() >= 0)
            return fstat(target.descriptor(), &open_file) == 0 ? of(open_file) : FileKey{};
        if (target.exists()) return of(target.status());
        return {NEW, target.folder_status().st_dev, target.folder_status().st_ino, target.name()};
    }
    bool same(const FileKey& other) const {
        return kind != NONE && kind == other.kind && device == other.device &&
               inode == other.inode && name == other.name;
    }
};

// The key of the tool's file, which the tool opens as any program opens a file, links
// followed; a name that cannot be looked at has none (the tool says what is wrong with it).
FileKey tool_file_key(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) return FileKey::of(st);
    if (errno != ENOENT) return {};
    std::string folder, name;
    const char* slash = std::strrchr(path, '/');
    folder = slash == nullptr ? "." : std::string(path, slash == path ? 1 : slash - path);
    name = slash == nullptr ? path : slash + 1;
    if (name.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return {FileKey::NEW, st.st_dev, st.st_ino, name};
}

struct Named {
    std::string what;  // "--trace FILE", "-v FILE"
    FileKey key;
};

// False when two of the files are one, with the line naming the later of the first such pair.
bool all_different(const Named* files, std::size_t count, std::string* error) {
    for (std::size_t later = 1; later < count; ++later) {
        for (std::size_t first = 0; first < later; ++first) {
            if (files[later].key.same(files[first].key)) {
                *error = "lptprog-sim: " + files[later].what + ": is the same file as " +
                         files[first].what;
                return false;
            }
        }
    }
    return true;
}

// The file that the tool arguments have the tool read (the program command's or -v's), as the
// tool's dispatch finds it; null for a read and for the usage text.
const char* tool_file(const Options& o, int argc, char** argv, std::string* what) {
    if (o.tool_first >= argc) return nullptr;
    const char* first = argv[o.tool_first];
    if (first[0] != '-') {
        *what = std::string("the tool's file ") + first;
        return first;
    }
    if ((first[1] == 'v' || first[1] == 'V') && o.tool_first + 1 < argc) {
        *what = std::string(first) + " " + argv[o.tool_first + 1];
        return argv[o.tool_first + 1];
    }
    return nullptr;
}

// Everything made for a run that does not take place.
void discard_files() {
    image.discard();
    if (trace) trace->file().discard();
    if (vcd) vcd->file().discard();
}

bool set_up(const Options& o, int argc, char** argv, std::string* error) {
    DeviceModel& model = the_port.model();
    model.set_identifier(o.id);
    model.set_busy_pulses(o.busy);
    model.set_hang_at(o.hang_at);
    for (const auto& [address, value] : o.stuck) model.set_stuck(address, value);
    model.set_absent(o.absent);

    std::string reason;
    auto refuse = [&](const char* option, const std::string& file) {
        *error = std::string("lptprog-sim: ") + option + " " + file + ": " + reason;
        return false;
    };
    // The tool's file first, then the image read and every name resolved, all before anything
    // is made.
    Named files[4];
    std::size_t named = 0;
    std::string tool_what;
    if (const char* file = tool_file(o, argc, argv, &tool_what))
        files[named++] = {tool_what, tool_file_key(file)};
    if (o.image != nullptr) {
        image_name = o.image;
        if (!image.open(o.image, &model.memory(), &reason)) return refuse("--image", image_name);
        FileKey key = image.exists() ? FileKey::of(image.status())
                                     : FileKey{FileKey::NEW, image.folder_status().st_dev,
                                               image.folder_status().st_ino, image.name()};
        files[named++] = {"--image " + image_name, key};
    }
    if (o.trace != nullptr) {
        trace_name = o.trace;
        trace = std::make_unique<TraceWriter>();
        if (!trace->file().resolve(o.trace, &reason)) return refuse("--trace", trace_name);
        files[named++] = {"--trace " + trace_name, FileKey::of(trace->file().target())};
    }
    if (o.vcd != nullptr) {
        vcd_name = o.vcd;
        vcd = std::make_unique<VcdWriter>();
        if (!vcd->file().resolve(o.vcd, &reason)) return refuse("--vcd", vcd_name);
        files[named++] = {"--vcd " + vcd_name, FileKey::of(vcd->file().target())};
    }
    if (!all_different(files, named, error)) return false;

    if (o.image != nullptr && !image.make_temporary(model.memory(), &reason))
        return refuse("--image", image_name);
    if (trace && !trace->open(&reason)) return refuse("--trace", trace_name);
    if (vcd) {
        std::uint8_t initial =
            VcdWriter::state(the_port.data_register(), model.return_line(), false);
        if (!vcd->open(initial, &reason)) return refuse("--vcd", vcd_name);
    }

    the_port.attach_trace(trace.get());
    the_port.attach_vcd(vcd.get());
    the_port.interrupt_at(o.interrupt_at, o.interrupt_signal);
    running = 1;
    return true;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

bool start(int argc, char** argv, int* tool_argc, char*** tool_argv) {
    open_standard_descriptors();
    take_signals();
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        say(error);
        std::fputs(USAGE_LINE, stderr);
        return false;
    }
    if (options.help) std::exit(print_help());
    if (options.version) std::exit(print_version());
    if (options.judge != nullptr) {
        // The front end's own, so that a signal removes the waveform begun.
        if (options.vcd != nullptr) vcd = std::make_unique<VcdWriter>();
        std::exit(judge_trace(options, vcd.get()));
    }
    if (!set_up(options, argc, argv, &error)) {
        discard_files();
        say(error);
        return false;
    }
    // The tool shows the simulator's own name in its usage text.
    tool_arguments.assign(1, argc > 0 ? argv[0] : nullptr);
    for (int i = options.tool_first; i < argc; ++i) tool_arguments.push_back(argv[i]);
    tool_arguments.push_back(nullptr);
    *tool_argc = static_cast<int>(tool_arguments.size()) - 1;
    *tool_argv = tool_arguments.data();
    return true;
}

int finish(int status) {
    // A signal now waits until the files are done, then ends the process with its own status.
    sigset_t ends = run_end_signals(), before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    finishing = 1;
    bool failed = false;
    std::string reason;
    the_port.attach_trace(nullptr);
    the_port.attach_vcd(nullptr);
    // A run without a port access (the usage text) makes and replaces no file.
    if (the_port.accesses() == 0) {
        if (trace) trace->file().discard();
        if (vcd) vcd->file().discard();
    }
    // The records are closed and put in place on their writers' threads while the image is
    // written back; their lines come first all the same.
    if (trace) trace->file().close_in_background();
    if (vcd) {
        vcd->end(the_port.accesses());
        vcd->file().close_in_background();
    }
    std::string image_reason;
    const bool image_failed =
        image.is_open() && !image.write_back(the_port.model().memory().data(), &image_reason);
    if (trace && !trace->file().closed(&reason)) {
        say("lptprog-sim: --trace " + trace_name + ": " + reason);
        failed = true;
    }
    if (vcd && !vcd->file().closed(&reason)) {
        say("lptprog-sim: --vcd " + vcd_name + ": " + reason);
        failed = true;
    }
    if (image_failed) {
        say("lptprog-sim: --image " + image_name + ": " + image_reason);
        failed = true;
    }
    for (const std::string& line : the_port.checker().lines()) std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    outcome = the_port.checker().count() > 0 ? 3 : failed ? 2 : 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return outcome != 0 ? outcome : status;
}

namespace {

// One line on standard error from the signal path: the option, its file and what failed.
void say_from_signal(const char* option, const char* file, const char* what, const char* why) {
    LineBuffer line;
    line.add("lptprog-sim: ").add(option).add(" ").add(file).add(": ").add(what).add(why);
    line.add("\n").write_to(STDERR_FILENO);
}

}  // namespace

int finish_on_signal() {
    // A second signal must not cut this one's work short.
    sigset_t ends = run_end_signals();
    sigprocmask(SIG_BLOCK, &ends, nullptr);
    if (finishing) return outcome;
    finishing = 1;
    if (!running) {
        // Still setting up: whatever was made goes again, nothing is written.
        discard_files();
        return 0;
    }
    bool failed = false;
    the_port.flush_trace();
    // What was recorded so far is put in place, as at the normal end.
    if (the_port.accesses() == 0) {
        if (trace) trace->file().discard();
        if (vcd) vcd->file().discard();
    }
    if (trace) {
        if (const char* why = trace->file().close_from_signal()) {
            say_from_signal("--trace", trace_name.c_str(), "", why);
            failed = true;
        }
    }
    if (vcd) {
        vcd->end(the_port.accesses());
        if (const char* why = vcd->file().close_from_signal()) {
            say_from_signal("--vcd", vcd_name.c_str(), "", why);
            failed = true;
        }
    }
    if (image.is_open()) {
        if (const char* why = image.write_back_from_signal(the_port.model().memory().data())) {
            say_from_signal("--image", image_name.c_str(), "cannot write back: ", why);
            failed = true;
        }
    }
    the_port.checker().write_lines(STDERR_FILENO);
    outcome = the_port.checker().count() > 0 ? 3 : failed ? 2 : 0;
    return outcome;
}

}  // namespace sim
