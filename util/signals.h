// The end a signal would have made, for a handler that has first put its records in place.
#pragma once

#include <unistd.h>

#include <csignal>

// The signal's default action taken again and the signal raised and let through, so that the
// caller sees the run killed by that signal; 128 + the signal if it still comes back.
// Async-signal-safe.
[[noreturn]] inline void end_as_the_signal_would(int sig) {
    struct sigaction fatal = {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    sigaction(sig, &fatal, nullptr);
    raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    _exit(128 + sig);
}
