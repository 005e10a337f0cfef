// Helpers of the fault matrix: lptprog-sim run as a user runs it (optionally as another user,
// under limits, or with its standard output closed early), a folder of files per test, and the
// sample of cases that a slow build runs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/hex_model.h"
#include "tests/support/folders.h"
#include "tests/support/run.h"

extern char** environ;

namespace faults {

using model::Image;

// Under the sanitizers every run is several times slower: the long tables are sampled there.
#ifndef LPT_FAULTS_SAMPLED
#define LPT_FAULTS_SAMPLED 0
#endif
constexpr bool SAMPLED = LPT_FAULTS_SAMPLED != 0;

// first to last, or, in a sampled build, the first and last `edge` of them and an even spread
// of at least `at_least` in all.
inline std::vector<unsigned> cases_from(unsigned first, unsigned last, unsigned at_least,
                                        unsigned edge = 4) {
    std::set<unsigned> picked;
    const unsigned n = last - first + 1;
    if (!SAMPLED || n <= at_least) {
        for (unsigned v = first; v <= last; ++v) picked.insert(v);
    } else {
        for (unsigned k = 0; k < edge; ++k) picked.insert({first + k, last - k});
        for (unsigned k = 0; k < at_least; ++k) picked.insert(first + k * (n - 1) / (at_least - 1));
    }
    return {picked.begin(), picked.end()};
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string example(const std::string& name) {
    return read_file(std::string(EXAMPLES_DIR) + "/" + name);
}

struct Launch {
    std::string lc_all = "C";
    // Run in the child after the fork and before the exec (drop to another user, set limits).
    std::function<void()> in_child;
    // Standard output is read up to this many bytes and then closed, as `| head -c N` does;
    // with 0 it is closed before the child starts. Negative: read to the end.
    long read_limit = -1;
};

// The executable is opened before the child changes user, so that a build folder that the
// other user cannot reach still runs.
inline run::Result launch(const std::string& exe, const std::vector<std::string>& args,
                          const Launch& o = {}) {
    std::signal(SIGPIPE, SIG_IGN);
    int out[2], err[2], gate[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(gate) != 0) std::abort();
    const int program = open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    if (program < 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        // The tool keeps a break that it inherits ignored; the interrupt tests need it live.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Held until the parent has done what must come before the tool's first output.
        char ignored;
        close(gate[1]);
        while (read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        for (int fd = 3; fd < 64; ++fd) {
            if (fd != program) close(fd);
        }
        setenv("LC_ALL", o.lc_all.c_str(), 1);
        if (o.in_child) o.in_child();
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        fexecve(program, argv.data(), environ);
        _exit(127);
    }
    close(program);
    close(out[1]);
    close(err[1]);
    close(gate[0]);
    run::Result result;
    if (o.read_limit == 0) {
        close(out[0]);
        out[0] = -1;
    }
    close(gate[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string& into = i == 0 ? result.out : result.err;
            char buffer[65536];
            std::size_t room = sizeof buffer;
            if (i == 0 && o.read_limit > 0) {
                room = std::min(room, static_cast<std::size_t>(o.read_limit) - into.size());
            }
            ssize_t got = read(fds[i].fd, buffer, room);
            if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
            const bool enough =
                i == 0 && o.read_limit > 0 && into.size() == static_cast<std::size_t>(o.read_limit);
            if (got <= 0 || enough) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// A folder of its own per test, open to every user, with the device image in it.
class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "lptprog-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        chmod(dir.c_str(), 0755);
        image_path = dir + "/device.bin";
    }
    void TearDown() override {
        std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str());
    }

    std::string file(const std::string& name, const std::string& contents) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        return path;
    }
    void put_image(const Image& image) {
        file("device.bin", std::string(image.begin(), image.end()));
    }
    Image image() const {
        std::string bytes = read_file(image_path);
        return Image(bytes.begin(), bytes.end());
    }
    std::vector<std::string> listing(const std::string& folder) const {
        return folders::listing(folder);
    }

    // lptprog-sim --image device.bin [simulator options] -- tool arguments
    std::vector<std::string> sim_args(const std::vector<std::string>& sim_options,
                                      const std::vector<std::string>& tool) const {
        std::vector<std::string> args = {"lptprog-sim", "--image", image_path};
        args.insert(args.end(), sim_options.begin(), sim_options.end());
        args.push_back("--");
        args.insert(args.end(), tool.begin(), tool.end());
        return args;
    }
    run::Result sim(const std::vector<std::string>& sim_options,
                    const std::vector<std::string>& tool, const run::Options& options = {}) {
        return run::run(LPTPROG_SIM, sim_args(sim_options, tool), options);
    }

    std::string dir, image_path;
};

}  // namespace faults
