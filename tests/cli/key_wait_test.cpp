// The key wait of the operator prompt, on a real pseudo-terminal and on standard input that is
// no terminal. The tests synchronise on what the child prints and on the terminal's mode; their
// time limits only keep a broken wait from hanging the run.
#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"
#include "tests/cli/child.h"
#include "tests/support/texts.h"

namespace {

using cli_test::Outcome;
using cli_test::PipeChild;
using cli_test::PtyChild;
using Entries = std::vector<std::string>;

// The read command's double asks for keys: "> ", then for each wait the key it returned.
std::function<int()> ask_for_keys(int waits) {
    return [waits] {
        std::fputs("> ", stdout);
        for (int i = 0; i < waits; ++i) std::printf("key %d\n", console_wait_key());
        return 0;
    };
}

// Empties the journal and sets what the read command's double does in the next child.
void read_command_does(std::function<int()> body) {
    cli_test::journal_reset();
    cli_test::command_body = std::move(body);
}

void run_read_command() {
    cli_test::run_tool({"lptprog", "-r"}, "C");
}

#define EXPECT_SAME_SETTINGS(a, b)                                             \
    EXPECT_TRUE(run::same_settings(a, b)) << run::describe_settings(a) << "\n" \
                                          << run::describe_settings(b)

TEST(CliKeyWait, OneKeyOnATerminalEndsTheWaitUnechoedAndTheTerminalIsRestored) {
    struct Case {
        const char* name;
        std::string typed;
        int waits;
        std::string out;  // as the terminal shows it, with its own line ends
    };
    const Case CASES[] = {
        {"a letter", "x", 1, "> key 120\r\n"},
        {"Ctrl-C", "\x03", 1, "> key 3\r\n"},
        {"Ctrl-\\", "\x1c", 1, "> key 28\r\n"},
        {"Ctrl-Z", "\x1a", 1, "> key 26\r\n"},
        {"Ctrl-S", "\x13", 1, "> key 19\r\n"},
        {"Ctrl-Q", "\x11", 1, "> key 17\r\n"},
        {"Ctrl-D", "\x04", 1, "> key 4\r\n"},
        {"Ctrl-V", "\x16", 1, "> key 22\r\n"},
        {"erase", "\x7f", 1, "> key 127\r\n"},
        // A cursor key: the first wait takes the escape, the next one the byte after it.
        {"cursor up", "\x1b[A", 2, "> key 27\r\nkey 91\r\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        read_command_does(ask_for_keys(c.waits));
        PtyChild child(run_read_command);
        ASSERT_TRUE(child.read_until("> "));
        ASSERT_TRUE(child.wait_for_key_mode());
        // The wait sleeps in the kernel rather than asking again and again.
        EXPECT_TRUE(run::wait_until_sleeping(child.pid()));
        child.type(c.typed);
        Outcome got = child.finish();
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.err, "");
        EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
    }
}

TEST(CliKeyWait, ThePromptOpensTheLinesOnlyAfterTheKey) {
    read_command_does([] {
        operator_prompt();
        return 0;
    });
    PipeChild child(run_read_command);
    ASSERT_TRUE(child.read_until(texts::PROMPT));
    ASSERT_TRUE(run::wait_until_sleeping(child.pid()));
    // The key goes into the journal as the operator presses it, while the tool waits for it.
    cli_test::journal("key");
    child.write_input("k");
    Outcome got = child.finish();
    EXPECT_EQ(got.out, texts::PROMPT);
    EXPECT_EQ(got.journal, (Entries{"acquire", "read", "W 00", "key", "W 01", "exit 0"}));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, "");
}

TEST(CliKeyWait, KeyTypedBeforeTheWaitEndsItAtOnce) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    read_command_does([&go] {
        char byte;
        if (read(go[0], &byte, 1) != 1) return 1;
        std::printf("key %d\n", console_wait_key());
        return 0;
    });
    PtyChild child(run_read_command);
    child.type("x");
    // The terminal echoes the key while it is still in line mode: it holds the key now.
    ASSERT_TRUE(child.read_until("x"));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    Outcome got = child.finish();
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(got.out, "xkey 120\r\n");
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, "");
    EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
}

TEST(CliKeyWait, SignalDuringTheWaitRestoresTheTerminal) {
    struct Case {
        const char* name;
        int sig;
        const char* status;
        Entries journal;
    };
    const Case CASES[] = {
        {"SIGINT", SIGINT, "exit 1", {"acquire", "read", "exit 1 from signal"}},
        {"SIGTERM", SIGTERM, "signal 15", {"acquire", "read"}},
        {"SIGHUP", SIGHUP, "signal 1", {"acquire", "read"}},
        {"SIGQUIT", SIGQUIT, "signal 3", {"acquire", "read"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        read_command_does(ask_for_keys(1));
        PtyChild child(run_read_command);
        ASSERT_TRUE(child.read_until("> "));
        ASSERT_TRUE(child.wait_for_key_mode());
        kill(child.pid(), c.sig);
        Outcome got = child.finish();
        EXPECT_EQ(got.out, "> ");
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.journal, c.journal);
        EXPECT_EQ(got.err, "");
        EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
    }
}

// Waits until a signal sent to the process is no longer pending and the process sleeps in the
// kernel again: an ignored signal is dropped at once, a caught one once its handler has run.
bool wait_until_signal_settled(pid_t pid, int sig) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const unsigned long long bit = 1ull << (sig - 1);
    for (int tries = 0; tries < 20000; ++tries) {
        std::ifstream in(path);
        bool pending = false, sleeping = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("State:")) sleeping = line.find("(sleeping)") != std::string::npos;
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
        if (sleeping && !pending) return true;
        usleep(1000);
    }
    return false;
}

// A run started under nohup, or with `trap '' TERM`, is not ended by that signal in the wait,
// nor after it: the terminal stays in key mode, and the operator's key still starts the command.
TEST(CliKeyWait, SignalsIgnoredWhenTheToolStartedStayIgnoredInTheWait) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        read_command_does([sig] {
            std::fputs("> ", stdout);
            std::printf("key %d\n", console_wait_key());
            raise(sig);
            std::fputs("went on\n", stdout);
            return 0;
        });
        PtyChild child([sig] {
            std::signal(sig, SIG_IGN);
            run_read_command();
        });
        ASSERT_TRUE(child.read_until("> "));
        ASSERT_TRUE(child.wait_for_key_mode());
        kill(child.pid(), sig);
        ASSERT_TRUE(wait_until_signal_settled(child.pid(), sig));
        ASSERT_FALSE(child.terminal_settings().c_lflag & ICANON) << "the signal ended the key mode";
        child.type("x");
        Outcome got = child.finish();
        EXPECT_EQ(got.out, "> key 120\r\nwent on\r\n");
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.journal, (Entries{"acquire", "read", "exit 0"}));
        EXPECT_EQ(got.err, "");
        EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
    }
}

TEST(CliKeyWait, CtrlCIsAKeyInTheWaitAndABreakAfterIt) {
    read_command_does([] {
        std::fputs("> ", stdout);
        std::printf("key %d\n", console_wait_key());
        std::fflush(stdout);
        for (;;) pause();
        return 0;
    });
    PtyChild child(run_read_command);
    ASSERT_TRUE(child.read_until("> "));
    ASSERT_TRUE(child.wait_for_key_mode());
    child.type("\x03");
    ASSERT_TRUE(child.read_until("key 3\r\n"));
    child.type("\x03");
    Outcome got = child.finish();
    // The terminal itself echoes the break as ^C; the tool prints nothing more.
    EXPECT_EQ(got.out, "> key 3\r\n^C");
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_EQ(got.journal, (Entries{"acquire", "read", "exit 1 from signal"}));
    EXPECT_EQ(got.err, "");
    EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
}

// The English line of the prompt on a terminal: what the wait takes and how to leave it, by the
// run's own process ID.
std::string how_to_leave(pid_t pid) {
    return "lptprog: press a key to start (Ctrl-C too); to abandon, run kill " +
           std::to_string(pid) + " from another terminal\n";
}

TEST(CliKeyWait, KeyComesFromTheTerminalWhenOutputGoesToAPipe) {
    // As in lptprog -r | tee dump: the prompt goes through the pipe, the key comes from the
    // terminal, which shows nothing of it.
    read_command_does([] {
        operator_prompt();
        std::fputs("after the key\n", stdout);
        return 0;
    });
    PtyChild child(
        [] {
            cli_test::run_tool({"lptprog", "-r"}, "C.UTF-8");
        },
        PtyChild::Output::PIPE);
    ASSERT_TRUE(child.read_until(texts::PROMPT_UTF8));
    ASSERT_TRUE(child.wait_for_key_mode());
    child.type("x");
    Outcome got = child.finish();
    EXPECT_EQ(got.out, texts::PROMPT_UTF8 + "after the key\n");
    EXPECT_EQ(child.terminal_text(), "");
    EXPECT_EQ(got.journal, (Entries{"acquire", "read", "W 00", "W 01", "exit 0"}));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err, how_to_leave(child.pid()));
    EXPECT_SAME_SETTINGS(child.end_settings(), child.start_settings());
}

void input_from(int fd) {
    dup2(fd, 0);
    close(fd);
}

TEST(CliKeyWait, InputThatIsNoTerminalGivesOneByteAWaitAndEndsAtItsEnd) {
    struct Case {
        const char* name;
        std::function<void()> input;  // in the child; none: the test's pipe
        std::string fed;              // written to the test's pipe, which is then closed
        int waits;
        std::string out;
    };
    const Case CASES[] = {
        {"/dev/null", [] { input_from(open("/dev/null", O_RDONLY)); }, "", 1, "> key -1\n"},
        {"a closed descriptor", [] { close(0); }, "", 1, "> key -1\n"},
        {"a pipe at its end", {}, "", 1, "> key -1\n"},
        {"a pipe holding two bytes", {}, "xy", 3, "> key 120\nkey 121\nkey -1\n"},
        {"a file",
         [] {
             int fd = memfd_create("keys", 0);
             if (write(fd, "k", 1) != 1) return;
             lseek(fd, 0, SEEK_SET);
             input_from(fd);
         },
         "", 2, "> key 107\nkey -1\n"},
        // Reads that fail end the wait as the end of input does.
        {"a folder", [] { input_from(open("/", O_RDONLY | O_DIRECTORY)); }, "", 1, "> key -1\n"},
        {"the write end of a pipe",
         [] {
             int p[2];
             if (pipe(p) != 0) return;
             input_from(p[1]);  // the read end stays open: a reader is there
         },
         "", 1, "> key -1\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        read_command_does(ask_for_keys(c.waits));
        PipeChild child([&c] {
            if (c.input) c.input();
            run_read_command();
        });
        child.write_input(c.fed);
        Outcome got = child.finish();
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.journal, (Entries{"acquire", "read", "exit 0"}));
        EXPECT_EQ(got.err, "");
    }
}

// At a terminal every key starts the run, so the prompt says on standard error how to leave it,
// with the run's own ID, also when the prompt itself goes into a file or a pipe; a wait that is
// no operator's (input from a file, a pipe, /dev/null) says nothing.
TEST(CliKeyWait, AWaitOnATerminalSaysHowToLeaveItByTheRunsId) {
    struct Case {
        const char* name;
        PtyChild::Output output;
    };
    const Case CASES[] = {
        {"the prompt on the terminal", PtyChild::Output::TERMINAL},
        {"the prompt into a pipe", PtyChild::Output::PIPE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        read_command_does([] {
            operator_prompt();
            return 0;
        });
        PtyChild child(run_read_command, c.output);
        ASSERT_TRUE(child.wait_for_key_mode());
        child.type("x");
        Outcome got = child.finish();
        EXPECT_EQ(got.err, how_to_leave(child.pid()));
        EXPECT_EQ(got.journal, (Entries{"acquire", "read", "W 00", "W 01", "exit 0"}));
        EXPECT_EQ(got.status, "exit 0");
    }

    struct Input {
        const char* name;
        std::function<void()> input;  // in the child; none: the test's pipe, written "k"
    };
    const Input INPUTS[] = {
        {"a pipe", {}},
        {"/dev/null", [] { input_from(open("/dev/null", O_RDONLY)); }},
        {"a file",
         [] {
             int fd = memfd_create("keys", 0);
             if (write(fd, "k", 1) != 1) return;
             lseek(fd, 0, SEEK_SET);
             input_from(fd);
         }},
    };
    for (const Input& c : INPUTS) {
        SCOPED_TRACE(c.name);
        read_command_does([] {
            operator_prompt();
            return 0;
        });
        PipeChild child([&c] {
            if (c.input) c.input();
            run_read_command();
        });
        child.write_input("k");
        Outcome got = child.finish();
        EXPECT_EQ(got.out, texts::PROMPT);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, "exit 0");
    }
}

TEST(CliKeyWait, PromptReachesAPipeBeforeTheWait) {
    struct Case {
        const char* locale;
        std::string prompt;
    };
    const Case CASES[] = {
        {"C", texts::PROMPT},
        {"C.UTF-8", texts::PROMPT_UTF8},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.locale);
        read_command_does([] {
            operator_prompt();
            std::fputs("after the key\n", stdout);
            return 0;
        });
        PipeChild child([&c] { cli_test::run_tool({"lptprog", "-r"}, c.locale); });
        // The child waits for a key that only comes once the prompt is here.
        EXPECT_TRUE(child.read_until(c.prompt));
        EXPECT_TRUE(run::wait_until_sleeping(child.pid()));
        child.write_input("k");
        Outcome got = child.finish();
        EXPECT_EQ(got.out, c.prompt + "after the key\n");
        EXPECT_EQ(got.journal, (Entries{"acquire", "read", "W 00", "W 01", "exit 0"}));
        EXPECT_EQ(got.status, "exit 0");
        EXPECT_EQ(got.err, "");
    }
}

}  // namespace
