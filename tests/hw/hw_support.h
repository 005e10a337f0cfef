// What the tests of the hardware build share: the lines of a file, lists joined, images,
// files and traces compared whole, a simulator's trace as the bytes on an FTDI chip's bits, and
// a run that waits at its prompt.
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

// A file's bytes, read whole.
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline std::size_t line_count(const std::string& path) {
    const std::string bytes = file_bytes(path);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Whether the file at part_path holds the first lines of the one at whole_path, byte for byte,
// read in large pieces.
inline bool begins_with(const std::string& whole_path, const std::string& part_path) {
    std::ifstream whole(whole_path, std::ios::binary), part(part_path, std::ios::binary);
    std::vector<char> w(1 << 20), p(1 << 20);
    char last = '\n';
    for (;;) {
        part.read(p.data(), static_cast<std::streamsize>(p.size()));
        const std::streamsize got = part.gcount();
        if (got == 0) return last == '\n';
        whole.read(w.data(), got);
        if (whole.gcount() != got || !std::equal(p.begin(), p.begin() + got, w.begin()))
            return false;
        last = p[static_cast<std::size_t>(got) - 1];
    }
}

// "" when two traces hold the same lines, else the first line where they part; with up_to,
// only that many lines of the expected trace count (the actual one must hold exactly those).
constexpr std::size_t ALL_LINES = static_cast<std::size_t>(-1);
inline std::string lines_difference(const std::string& actual_path,
                                    const std::string& expected_path,
                                    std::size_t up_to = ALL_LINES) {
    if (up_to == ALL_LINES
            ? same_bytes(actual_path, expected_path)
            : line_count(actual_path) == up_to && begins_with(expected_path, actual_path))
        return "";
    std::ifstream actual(actual_path), expected(expected_path);
    std::string a, e;
    for (std::size_t line = 1;; ++line) {
        const bool have_a = static_cast<bool>(std::getline(actual, a));
        const bool have_e = line <= up_to && std::getline(expected, e);
        if (!have_a && !have_e) return "";
        if (!have_a || !have_e || a != e)
            return "traces part at line " + std::to_string(line) + ": " + (have_a ? a : "(end)") +
                   " where the simulator has " + (have_e ? e : "(end)");
    }
}

// lptprog-sim's trace as the bytes on an FTDI chip's bits: every access is one byte there, a
// write its value and a read the value already on the lines; the interrupt lines are no
// accesses.
inline void as_wire_trace(const std::string& sim_trace, const std::string& wire_trace) {
    std::ifstream in(sim_trace);
    std::ofstream out(wire_trace);
    std::string on_the_lines = "W 00";
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == 'I') continue;
        if (line[0] == 'W') on_the_lines = line;
        out << on_the_lines << '\n';
    }
}

// The last data write of a trace ("W 00"), what the lines hold when the run has ended.
inline std::string last_write(const std::string& trace) {
    const std::string text = "\n" + file_bytes(trace);
    const std::size_t at = text.rfind("\nW ");
    return at == std::string::npos ? "(none)" : text.substr(at + 1, 4);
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
