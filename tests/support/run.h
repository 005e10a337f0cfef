// Runs a built executable as a user would: its own argv[0], a chosen locale, standard input
// from a file, and standard output and error read back whole.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace run {

struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct Options {
    std::string lc_all = "C";
    std::string stdin_path = "/dev/null";
    // When set, descriptor 3 of the child is the read end of a pipe that is fed these bytes,
    // so that /dev/fd/3 names a file that can be read only once.
    const std::string* fd3_pipe = nullptr;
    // When set, standard output goes to this file as it stands, opened for writing only: never
    // created, never truncated, so that a device such as /dev/full stays what it is. `out` is
    // then empty.
    std::string stdout_path;
    // Run in the child last, just before the executable: limits, descriptors, another user.
    std::function<void()> in_child;
};

inline Result run(const std::string& exe, const std::vector<std::string>& args,
                  const Options& options = {}) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that never reads its pipe must not end the test
    int out[2], err[2], feed[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    if (options.fd3_pipe && pipe(feed) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        int in = open(options.stdin_path.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        if (!options.stdout_path.empty()) {
            int to = open(options.stdout_path.c_str(), O_WRONLY);
            if (to == -1) _exit(126);
            dup2(to, 1);
            close(to);
        }
        dup2(err[1], 2);
        if (options.fd3_pipe) {
            dup2(feed[0], 3);
            close(feed[1]);
        }
        for (int fd = 4; fd < 64; ++fd) close(fd);
        setenv("LC_ALL", options.lc_all.c_str(), 1);
        if (options.in_child) options.in_child();
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::size_t fed = 0;
    if (options.fd3_pipe) {
        close(feed[0]);
        if (options.fd3_pipe->empty()) {
            close(feed[1]);
            feed[1] = -1;
        }
    }
    Result result;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {feed[1], POLLOUT, 0}};
    int open_reads = 2;
    while (open_reads > 0) {
        poll(fds, feed[1] >= 0 ? 3 : 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_reads;
            }
        }
        if (feed[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const std::string& data = *options.fd3_pipe;
            ssize_t put = write(feed[1], data.data() + fed, data.size() - fed);
            if (put > 0) fed += static_cast<std::size_t>(put);
            if (put <= 0 || fed == data.size()) {
                close(feed[1]);
                feed[1] = -1;
            }
        }
    }
    if (feed[1] >= 0) close(feed[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

}  // namespace run
