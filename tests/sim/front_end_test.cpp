// The end of a run of lptprog-sim: its status, a signal, and the descriptors it leaves to the
// tool. Whatever must end the process runs in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include "tests/sim/run_support.h"

namespace {

using namespace sim_test;

// A disk that is always full: a device node of our own, never the system's.
std::string make_full_device(const std::string& dir) {
    const std::string full = dir + "/full";
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) ADD_FAILURE() << "mknod";
    return full;
}

const char* const VIOLATION =
    "lptprog-sim: access 1: expected a write of 00, 01, 03, 05, 11 or 13, saw W 07\n";

void write_a_bad_value() {
    sim::the_port.write_data(0x07);
}

TEST_F(FrontEnd, StatusIsTheToolsUnlessSomethingWentWrong) {
    put("device.bin", patterned());
    const std::string full = make_full_device(dir);
    struct Case {
        const char* name;
        Args args;
        void (*tool)();
        int tool_status;
        int status;
        std::string err;
    };
    const Case CASES[] = {
        {"clean run", {"--image", image_path}, erase_and_program, 0, 0, ""},
        {"the tool's failure", {"--absent"}, read_only, 1, 1, ""},
        {"a violation", {}, write_a_bad_value, 0, 3, VIOLATION},
        {"a violation after a failure", {}, write_a_bad_value, 1, 3, VIOLATION},
        {"a trace that cannot be written",
         {"--trace", full},
         read_only,
         0,
         2,
         "lptprog-sim: --trace " + full + ": No space left on device\n"},
        {"a waveform that cannot be written",
         {"--vcd", full},
         read_only,
         0,
         2,
         "lptprog-sim: --vcd " + full + ": No space left on device\n"},
        {"a file that cannot be written after a failure",
         {"--trace", full},
         read_only,
         1,
         2,
         "lptprog-sim: --trace " + full + ": No space left on device\n"},
        {"a violation and a file that cannot be written",
         {"--trace", full},
         write_a_bad_value,
         1,
         3,
         "lptprog-sim: --trace " + full + ": No space left on device\n" + VIOLATION},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_sim(args, c.tool, c.tool_status);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// The trace's lines of a recorded run, up to the access before `stop` (0: all of it).
std::string trace_of(const std::vector<sim::Access>& log, std::uint64_t stop = 0) {
    std::string text;
    std::uint64_t accesses = 0;
    for (const sim::Access& a : log) {
        if (a.kind != 'I' && ++accesses == stop) break;
        char line[8];
        if (a.kind == 'D') {
            std::snprintf(line, sizeof line, "D\n");
        } else if (a.kind == 'I') {
            std::snprintf(line, sizeof line, "I %d\n", a.value);
        } else {
            std::snprintf(line, sizeof line, "%c %x%x\n", a.kind, a.value >> 4, a.value & 15);
        }
        text += line;
    }
    return text;
}

TEST_F(FrontEnd, InterruptEndsTheRunThroughTheToolsHandler) {
    put("device.bin", patterned());
    // Where the erase has been done: the interrupt comes while the block is loaded.
    start_device();
    device_erase();
    const std::uint64_t at = sim::the_port.accesses() + 1000;
    sim::the_port.reset();
    // The trace of the whole run, cut before the interrupted access.
    std::vector<sim::Access> log;
    sim::the_port.record(&log);
    erase_and_program();
    sim::the_port.reset();
    const std::string expected = trace_of(log, at);

    const std::string trace = dir + "/trace";
    ChildResult r = in_child([&] {
        if (!start_with({"lptprog-sim", "--image", image_path, "--trace", trace, "--interrupt-at",
                         std::to_string(at)}))
            return 2;
        platform_start();  // the tool's own handler: platform_exit_from_signal
        erase_and_program();
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(contents(image_path), erased());
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "trace"}));
    std::ifstream in(trace, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == expected);
}

// A signal ends the run with the image written back and then with its own status, unless a
// violation (3) or a file that could not be written (2) has one; Ctrl-C through the tool's
// handler keeps the tool's status 1 under the same rule.
TEST_F(FrontEnd, SignalEndsTheRunWithItsOwnStatusAfterTheSimulators) {
    const std::string full = make_full_device(dir);
    struct Case {
        const char* name;
        Args args;
        void (*tool)();
        int signal;
        bool tools_handler;
        int status;
        std::string err;
    };
    const std::string TRACE_FULL = "lptprog-sim: --trace " + full + ": No space left on device\n";
    const Case CASES[] = {
        {"TERM", {}, erase_and_program, SIGTERM, false, 128 + SIGTERM, ""},
        {"HUP", {}, erase_and_program, SIGHUP, false, 128 + SIGHUP, ""},
        {"TERM after a violation", {}, write_a_bad_value, SIGTERM, false, 3, VIOLATION},
        {"TERM, a trace that cannot be written",
         {"--trace", full},
         read_only,
         SIGTERM,
         false,
         2,
         TRACE_FULL},
        {"TERM, a waveform that cannot be written",
         {"--vcd", full},
         read_only,
         SIGTERM,
         false,
         2,
         "lptprog-sim: --vcd " + full + ": No space left on device\n"},
        {"TERM, both",
         {"--trace", full},
         write_a_bad_value,
         SIGTERM,
         false,
         3,
         TRACE_FULL + VIOLATION},
        {"Ctrl-C before the tool's handler",
         {},
         erase_and_program,
         SIGINT,
         false,
         128 + SIGINT,
         ""},
        {"Ctrl-C", {}, erase_and_program, SIGINT, true, 1, ""},
        {"Ctrl-C after a violation", {}, write_a_bad_value, SIGINT, true, 3, VIOLATION},
        {"Ctrl-C, a trace that cannot be written",
         {"--trace", full},
         read_only,
         SIGINT,
         true,
         2,
         TRACE_FULL},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("device.bin", patterned());
        Args args = {"lptprog-sim", "--image", image_path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = in_child([&] {
            if (!start_with(args)) return 97;
            if (c.tools_handler) platform_start();
            c.tool();
            raise(c.signal);
            return 98;  // the signal did not end the run
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // What the device held, whole, and no temporary beside it.
        EXPECT_EQ(contents(image_path),
                  c.tool == erase_and_program ? programmed(erased()) : patterned());
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "full"}));
    }
}

// A simulator started under nohup, or with `trap '' TERM` in a script, is not ended by that
// signal: the run goes on to its end and writes its image back as ever.
TEST_F(FrontEnd, SignalsIgnoredWhenTheSimulatorStartedStayIgnored) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        put("device.bin", patterned());
        ChildResult r = in_child([&] {
            std::signal(sig, SIG_IGN);
            if (!start_with({"lptprog-sim", "--image", image_path})) return 97;
            platform_start();
            raise(sig);
            erase_and_program();
            raise(sig);
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(image_path), programmed(erased()));
        EXPECT_EQ(listing(dir), std::vector<std::string>{"device.bin"});
    }
}

// The key wait hands TERM, HUP and QUIT on to the simulator once the terminal is back as it
// was, so that the run still ends with its image and trace.
TEST_F(FrontEnd, SignalInTheKeyWaitStillWritesTheImageBack) {
    put("device.bin", patterned());
    const std::string trace = dir + "/trace";
    std::vector<sim::Access> log;
    sim::the_port.record(&log);
    erase_and_program();
    sim::the_port.reset();
    const std::string expected = trace_of(log) + "W 00\n";  // the rest before the prompt
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        put("device.bin", patterned());
        unlink(trace.c_str());
        run::Options terminal;
        terminal.input = run::Input::TERMINAL;
        // SIGQUIT would leave a core file where the test runs.
        terminal.before_exec = [] {
            const rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
        };
        run::Child child(
            [&] {
                sim::the_port.reset();
                if (!start_with({"lptprog-sim", "--image", image_path, "--trace", trace}))
                    return 97;
                platform_start();
                erase_and_program();
                operator_prompt();
                return 98;  // a key came after all
            },
            terminal);
        // Signalled once the terminal has left line mode: the wait has begun.
        EXPECT_TRUE(child.wait_for_key_mode()) << "the key wait did not begin";
        child.signal(sig);
        const run::Result r = child.finish();
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_TRUE(child.terminal_settings().c_lflag & ICANON) << "the terminal was not restored";
        EXPECT_EQ(contents(image_path), programmed(erased()));
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "trace"}));
        std::ifstream in(trace, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == expected);
    }
}

// Each record's writer is a thread of the run, and the run's end ends it, whichever way the
// records end; the run's last thread is its own.
TEST_F(FrontEnd, TheWritersThreadsEndWithTheRun) {
    const std::string full = make_full_device(dir);
    struct Case {
        const char* name;
        Args args;
        void (*tool)();
        int status;
    };
    const std::string trace = dir + "/trace", vcd = dir + "/run.vcd";
    const Case CASES[] = {
        {"a trace and a waveform", {"--trace", trace, "--vcd", vcd}, read_only, 0},
        {"no access: nothing made", {"--trace", trace, "--vcd", vcd}, nullptr, 0},
        {"a trace that cannot be written", {"--trace", full, "--vcd", vcd}, read_only, 2},
        {"a waveform that cannot be written", {"--vcd", full}, read_only, 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Args args = {"lptprog-sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = in_child([&] {
            if (!start_with(args)) return 97;
            if (listing("/proc/self/task").size() != 1 + (c.args.size() / 2)) return 98;
            if (c.tool) c.tool();
            const int status = sim::finish(0);
            if (listing("/proc/self/task").size() != 1) return 99;
            return status;
        });
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

// The trace and the waveform are made beside their file and put in its place at the end: the
// old record stays whole during the run (a hard link to it keeps it after), and the new one
// takes its owner and mode but never its set-ID bits. Names of any length up to the limit.
std::string watched_file;
Bytes watched_bytes;
void program_watching_the_old_record() {
    erase_and_program();
    std::ifstream in(watched_file, std::ios::binary);
    if (Bytes(std::istreambuf_iterator<char>(in), {}) != watched_bytes) _exit(50);
}

TEST_F(FrontEnd, ARecordReplacesItsOldFileOnlyAtTheEnd) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    const Bytes old_record = {'o', 'l', 'd', '\n'};
    struct Case {
        const char* option;
        std::string name;
        mode_t old_mode;
        mode_t new_mode;
    };
    const Case CASES[] = {
        {"--trace", "run.trace", 06640, 0640},
        {"--vcd", "run.vcd", 02755, 0755},
        {"--trace", std::string(NAME_MAX, 't'), 04600, 0600},
        {"--vcd", std::string(NAME_MAX - 3, 'v'), 0604, 0604},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name.substr(0, 20));
        for (const std::string& name : listing(dir)) unlink((dir + "/" + name).c_str());
        const std::string file = dir + "/" + c.name, kept = dir + "/kept";
        put(c.name, old_record);
        ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(file.c_str(), c.old_mode), 0);
        ASSERT_EQ(link(file.c_str(), kept.c_str()), 0);
        watched_file = file;
        watched_bytes = old_record;
        ChildResult r = run_sim({"lptprog-sim", c.option, file}, program_watching_the_old_record);
        EXPECT_EQ(r.status, 0) << "50: the old record changed during the run";
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(kept), old_record);
        const Bytes now = contents(file);
        EXPECT_GT(now.size(), 1000u);
        EXPECT_EQ(now[0], c.option[2] == 't' ? 'W' : '$');
        struct stat st = {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | c.new_mode);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"kept", c.name}));
    }
}

// The random letters of a run's temporary names: "AAAAAA" for the first name, "BBBBBB" after.
int names_drawn = 0;
ssize_t first_name_then_another(void* buffer, std::size_t length, unsigned) {
    std::memset(buffer, names_drawn++ == 0 ? 0 : 1, length);
    return static_cast<ssize_t>(length);
}

// A file or a link already at the temporary name beside a file is never opened, let alone
// written through: the file is made under another name, put in place whole, and what was
// planted is left as it was.
TEST_F(FrontEnd, WhatIsAtTheTemporaryNameIsNeverWrittenThrough) {
    struct Case {
        const char* option;
        const char* name;
        bool plant_link;  // else a file
    };
    const Case CASES[] = {
        {"--trace", "run.trace", false},  {"--trace", "run.trace", true},
        {"--vcd", "run.vcd", false},      {"--vcd", "run.vcd", true},
        {"--image", "device.bin", false}, {"--image", "device.bin", true},
    };
    const Bytes planted_bytes = {'p', 'l', 'a', 'n', 't', 'e', 'd', '\n'};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.option) + (c.plant_link ? ", a link" : ", a file"));
        for (const std::string& name : listing(dir)) unlink((dir + "/" + name).c_str());
        put("victim", planted_bytes);
        const std::string planted = std::string(c.name) + ".sim-AAAAAA";
        if (c.plant_link) {
            ASSERT_EQ(symlink("victim", (dir + "/" + planted).c_str()), 0);
        } else {
            put(planted, planted_bytes);
        }
        const std::string file = dir + "/" + c.name;
        ChildResult r = in_child([&] {
            names_drawn = 0;
            paths::random_bytes = first_name_then_another;
            if (!start_with({"lptprog-sim", c.option, file})) return 2;
            erase_and_program();
            return sim::finish(0);
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(contents(dir + "/victim"), planted_bytes);
        struct stat st = {};
        ASSERT_EQ(lstat((dir + "/" + planted).c_str(), &st), 0);
        if (c.plant_link) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(contents(dir + "/" + planted), planted_bytes);
        }
        const Bytes made = contents(file);
        if (c.option[2] == 'i') {
            EXPECT_EQ(made, programmed(erased()));
        } else {
            ASSERT_GT(made.size(), 1000u);
            EXPECT_EQ(made[0], c.option[2] == 't' ? 'W' : '$');
        }
        EXPECT_EQ(listing(dir), (std::vector<std::string>{c.name, planted, "victim"}));
    }
}

// A file put in place at the end replaces only what its name held when it was resolved: a name
// that became a link or another file during the run is left as it is, with one line and
// status 2, and nothing is left beside it.
std::string swapped_name;
bool swap_to_link = false;
void program_and_swap_the_name() {
    erase_and_program();
    const std::string moved = swapped_name + ".other";
    if (swap_to_link) {
        if (symlink("victim", moved.c_str()) != 0) _exit(51);
    } else {
        std::ofstream(moved) << "other\n";
    }
    if (rename(moved.c_str(), swapped_name.c_str()) != 0) _exit(52);
}

TEST_F(FrontEnd, ANameChangedDuringTheRunIsLeftAsItIs) {
    struct Case {
        const char* option;
        const char* name;
        bool exists;  // before the run
        bool to_link;
        std::string err;  // behind "lptprog-sim: OPTION FILE: "
    };
    const std::string LINK = "changed to a link while it was in use; left as it is";
    const std::string OTHER = "changed while it was in use; left as it is";
    const Case CASES[] = {
        {"--trace", "run.trace", true, true, LINK},
        {"--trace", "run.trace", true, false, OTHER},
        {"--vcd", "run.vcd", false, false, OTHER},
        {"--vcd", "run.vcd", false, true, LINK},
        {"--image", "device.bin", true, true, "cannot write back: " + LINK},
        {"--image", "device.bin", true, false, "cannot write back: " + OTHER},
        {"--image", "new.bin", false, false, "cannot write back: " + OTHER},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name + (c.to_link ? ", a link" : ""));
        for (const std::string& name : listing(dir)) unlink((dir + "/" + name).c_str());
        put("victim", patterned());
        const std::string file = dir + "/" + c.name;
        if (c.exists) put(c.name, patterned());
        swapped_name = file;
        swap_to_link = c.to_link;
        ChildResult r = run_sim({"lptprog-sim", c.option, file}, program_and_swap_the_name);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "lptprog-sim: " + std::string(c.option) + " " + file + ": " + c.err + "\n");
        EXPECT_EQ(contents(dir + "/victim"), patterned());
        struct stat st = {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        if (c.to_link) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(contents(file), (Bytes{'o', 't', 'h', 'e', 'r', '\n'}));
        }
        EXPECT_EQ(listing(dir), (std::vector<std::string>{c.name, "victim"}));
    }
}

// A descriptor's name is written through the descriptor itself: a file on standard output is
// appended to, never emptied or replaced. A link of the caller's to the name writes where the
// name does, and is left a link.
TEST_F(FrontEnd, ADescriptorNameIsWrittenThroughTheDescriptor) {
    const std::string out = dir + "/out", link = dir + "/link";
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        for (bool linked : {false, true}) {
            SCOPED_TRACE(std::string(name) + (linked ? " through a link" : ""));
            unlink(link.c_str());
            if (linked) {
                ASSERT_EQ(symlink(name, link.c_str()), 0);
            }
            put("out", {'o', 'l', 'd', '\n'});
            struct stat before = {};
            stat(out.c_str(), &before);
            ChildResult r = in_child([&] {
                const int fd = open(out.c_str(), O_WRONLY | O_APPEND);
                if (fd < 0 || dup2(fd, 1) != 1) return 99;
                if (!start_with({"lptprog-sim", "--trace", linked ? link : name})) return 2;
                read_only();
                return sim::finish(0);
            });
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            const Bytes now = contents(out);
            ASSERT_GT(now.size(), 4u);
            EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), (Bytes{'o', 'l', 'd', '\n', 'W', ' '}));
            struct stat after = {};
            stat(out.c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino);
            const std::vector<std::string> files =
                linked ? std::vector<std::string>{"link", "out"} : std::vector<std::string>{"out"};
            EXPECT_EQ(listing(dir), files);
            struct stat seen = {};
            if (linked) {
                EXPECT_TRUE(lstat(link.c_str(), &seen) == 0 && S_ISLNK(seen.st_mode));
            }
        }
    }
}

TEST_F(FrontEnd, StandardDescriptorsAreOpenBeforeAnyFileOfOurs) {
    put("device.bin", patterned());
    ChildResult r = in_child([&] {
        close(0);
        close(1);
        if (!start_with({"lptprog-sim", "--image", image_path})) return 2;
        struct stat null = {}, in = {}, out = {};
        stat("/dev/null", &null);
        if (fstat(0, &in) != 0 || fstat(1, &out) != 0) return 10;
        if (in.st_rdev != null.st_rdev || out.st_rdev != null.st_rdev) return 11;
        return sim::finish(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(contents(image_path), patterned());
}

// Another user swaps two names in a folder of theirs as fast as they can: root's link to a file
// there, and their own link to root's file elsewhere. Root traces through the first name again
// and again; whichever link a run finds there, it judges that link and follows that same one,
// so root's file is never replaced. Bounded by a count of runs and by a time.
void write_once() {
    sim::the_port.write_data(0x00);
}

TEST_F(FrontEnd, LinksSwappedByAnotherUserNeverLeadRootsTraceToRootsFile) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
    mkdir((dir + "/root-only").c_str(), 0700);
    put("root-only/victim", {'r', 'o', 'o', 't', '\n'}, 0600);
    const std::string victim = dir + "/root-only/victim", theirs = dir + "/theirs";
    mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string roots = theirs + "/roots", evil = theirs + "/evil";
    put("theirs/harmless", {}, 0644);
    ASSERT_EQ(symlink("harmless", roots.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), evil.c_str()), 0);
    ASSERT_EQ(lchown(evil.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    run::Child swapper([&] {
        if (!become_nobody()) return 99;
        for (long i = 0; i < 100'000'000; ++i)
            renameat2(AT_FDCWD, roots.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
        return 0;
    });
    ASSERT_GT(swapper.pid(), 0);
    const std::string refused = "lptprog-sim: --trace " + roots +
                                ": not writing through another user's link to a file that is "
                                "not theirs\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0, written = 0;
    for (; runs < 400 && std::chrono::steady_clock::now() < until; ++runs) {
        ChildResult r = run_sim({"lptprog-sim", "--trace", roots}, write_once);
        if (r.status == 0) {
            ++written;
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, refused);
        }
        struct stat st = {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        ASSERT_EQ(contents(victim), (Bytes{'r', 'o', 'o', 't', '\n'})) << "in run " << runs;
        ASSERT_EQ(st.st_mode, S_IFREG | 0600);
        ASSERT_EQ(st.st_uid, 0u);
        ASSERT_EQ(listing(dir + "/root-only"), std::vector<std::string>{"victim"});
    }
    swapper.signal(SIGKILL);
    swapper.finish();
    RecordProperty("runs", runs);
    RecordProperty("written", written);
}

}  // namespace
