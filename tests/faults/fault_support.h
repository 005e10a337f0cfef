// Helpers of the fault matrix: lptprog-sim run as a user runs it (through the one runner of
// tests/support), a folder of files per test, and the sample of cases that a slow build runs.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/faults/hex_model.h"
#include "tests/support/folder.h"
#include "tests/support/run.h"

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
    return folder::contents(path);
}

inline std::string example(const std::string& name) {
    return read_file(std::string(EXAMPLES_DIR) + "/" + name);
}

// A folder of its own per test, open to every user, with the device image in it.
class FaultTest : public ::testing::Test {
  protected:
    std::string file(const std::string& name, const std::string& contents) {
        return folder_.put(name, contents);
    }
    void put_image(const Image& image) { folder_.put("device.bin", image); }
    Image image() const { return folder_.bytes("device.bin"); }
    std::vector<std::string> listing(const std::string& path) const {
        return folder::listing(path);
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

    folder::Folder folder_{"lptprog-faults"};
    const std::string dir = folder_.path();
    const std::string image_path = folder_.at("device.bin");
};

}  // namespace faults
