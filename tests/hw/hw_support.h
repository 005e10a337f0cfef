// What the tests of the hardware build share: the lines of a file, lists joined, images and
// files compared whole, and a run that waits at its prompt.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace hw_support {

using Lines = std::vector<std::string>;
using Settings = std::vector<std::pair<std::string, std::string>>;

inline Lines lines_of(const std::string& path) {
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "" when two images are equal, else the first address where they differ.
inline std::string image_difference(const images::Image& actual, const images::Image& expected) {
    if (actual == expected) return "";
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    std::size_t a = 0;
    while (actual[a] == expected[a]) ++a;
    return "first difference at address " + std::to_string(a);
}

// Whether two files hold the same bytes, read in large pieces (traces run to 90 MB).
inline bool same_bytes(const std::string& a_path, const std::string& b_path) {
    std::ifstream a(a_path, std::ios::binary), b(b_path, std::ios::binary);
    std::vector<char> a_piece(1 << 20), b_piece(1 << 20);
    while (a && b) {
        a.read(a_piece.data(), static_cast<std::streamsize>(a_piece.size()));
        b.read(b_piece.data(), static_cast<std::streamsize>(b_piece.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(a_piece.begin(), a_piece.begin() + a.gcount(), b_piece.begin()))
            return false;
    }
    return !a && !b;
}

// A run of a built tool on the faked ports that stops at its prompt, holding its port, until
// the test gives it a key.
class WaitingRun {
  public:
    WaitingRun(const std::string& exe, const Settings& settings,
               const std::vector<std::string>& tool)
        : child_(exe, args(tool), options(settings)) {}

    // Waits, without a clock, until the run has shown its prompt (or ended); what it showed.
    std::string until_prompt() {
        child_.read_until(texts::PROMPT);
        return child_.out();
    }

    // Gives the key and lets the run end.
    run::Result finish() {
        child_.write_input("k");
        return child_.finish();
    }

  private:
    static std::vector<std::string> args(const std::vector<std::string>& tool) {
        std::vector<std::string> all = {"lptprog"};
        all.insert(all.end(), tool.begin(), tool.end());
        return all;
    }
    static run::Options options(const Settings& settings) {
        run::Options o;
        o.input = run::Input::PIPE;
        o.error_to_output = true;
        o.environment = settings;
        return o;
    }
    run::Child child_;
};

}  // namespace hw_support
