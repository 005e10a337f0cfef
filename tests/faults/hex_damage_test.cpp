// Truncated and corrupted copies of the example HEX files, programmed from a file, programmed
// from a pipe and verified: never a crash or a signal, and each run exactly what the record
// rules make of the damaged file (tests/faults/hex_model.h): the code the reader sets where it
// sets one, the run of the shorter or changed file otherwise, and the image that goes with it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/faults/hex_model.h"

namespace {

using faults::FaultTest;
using model::Image;

const char* const EXAMPLES[] = {"bad-digit.hex", "extended-address.hex", "full.hex", "partial.hex"};

struct SourceLine {
    std::size_t at;    // offset in the file
    std::string text;  // with its line end
    unsigned count;    // the record's byte count as written
};

std::vector<SourceLine> lines_of(const std::string& file) {
    std::vector<SourceLine> lines;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t end = file.find('\n', at);
        end = end == std::string::npos ? file.size() : end + 1;
        std::string text = file.substr(at, end - at);
        lines.push_back(
            {at, text, static_cast<unsigned>(std::stoul(text.substr(1, 2), nullptr, 16))});
        at = end;
    }
    return lines;
}

// Characters of a record line by field, a few of each: both count digits, the first and last
// of the address and the type, the first, a middle and the last data digit, the checksum and
// the line end.
struct Place {
    std::string field;
    std::size_t at;
};

std::vector<Place> places_in(const SourceLine& line) {
    const std::size_t c = line.count;
    std::vector<Place> places = {{"record mark", 0}, {"count", 1}, {"count", 2}, {"address", 3},
                                 {"address", 6},     {"type", 7},  {"type", 8}};
    if (c > 0)
        places.insert(places.end(), {{"data", 9}, {"data", 9 + 2 * (c / 2)}, {"data", 8 + 2 * c}});
    places.insert(places.end(), {{"checksum", 9 + 2 * c}, {"checksum", 10 + 2 * c}});
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        if (line.text[i] == '\r' || line.text[i] == '\n') places.push_back({"line end", i});
    }
    std::vector<Place> inside;
    for (const Place& p : places) {
        if (p.at < line.text.size()) inside.push_back(p);
    }
    return inside;
}

// The lines whose records are damaged: every line of a short file; of a long one the first,
// one in the middle, the last data record and the closing line.
std::vector<std::size_t> sampled_lines(std::size_t n) {
    std::set<std::size_t> picked;
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i) picked.insert(i);
    } else if (faults::SAMPLED) {
        picked = {0, n - 2, n - 1};
    } else {
        picked = {0, n / 2, n - 2, n - 1};
    }
    return {picked.begin(), picked.end()};
}

struct Variant {
    std::string name;
    std::string text;
};

// In a sampled build every `stride`-th variant runs, every second of those also from a pipe.
class Sampler {
  public:
    explicit Sampler(unsigned stride) : stride_(faults::SAMPLED ? stride : 1) {}
    bool skip() { return seen_++ % stride_ != 0; }
    bool from_pipe() { return !faults::SAMPLED || kept_++ % 2 == 0; }

  private:
    unsigned stride_, seen_ = 0, kept_ = 0;
};

class DamagedHex : public FaultTest {
  protected:
    void expect_run(const char* command, const run::Result& r, const model::Outcome& e) {
        SCOPED_TRACE(command);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.err, e.err);
        EXPECT_TRUE(r.out == e.out) << "output:\n" << r.out << "\nexpected:\n" << e.out;
        EXPECT_TRUE(image() == e.image);
    }

    // The variant programmed from a regular file and from a pipe (each read whole and checked
    // before the prompt), and verified against the device that the whole example leaves.
    void run_variant(const Variant& v, const Image& device, bool from_pipe = true) {
        SCOPED_TRACE(v.name);
        const std::string hex = file("in.hex", v.text);
        const Image before = model::patterned();

        put_image(before);
        expect_run("program", sim({}, {hex}), model::program_run(v.text, before, hex));

        if (from_pipe) {
            put_image(before);
            run::Options pipe;
            pipe.fd3_pipe = &v.text;
            expect_run("program from a pipe", sim({}, {"/dev/fd/3"}, pipe),
                       model::program_run(v.text, before, "/dev/fd/3"));
        }

        put_image(device);
        expect_run("verify", sim({}, {"-v", hex}), model::verify_run(v.text, device, hex));
    }
};

TEST_F(DamagedHex, CutAtEveryLine) {
    Sampler sample(1);
    for (const char* name : EXAMPLES) {
        const std::string text = faults::example(name);
        const std::vector<SourceLine> lines = lines_of(text);
        const Image device = model::programmed(text);
        for (unsigned k : faults::cases_from(0, static_cast<unsigned>(lines.size()), 40)) {
            const std::size_t end = k < lines.size() ? lines[k].at : text.size();
            const Variant v{std::string(name) + " cut after " + std::to_string(k) + " lines",
                            text.substr(0, end)};
            // A copy cut between lines is a sound file, shorter.
            if (std::string(name) != "bad-digit.hex") {
                EXPECT_EQ(model::read_pass(v.text).code, 0) << v.name;
            }
            run_variant(v, device, sample.from_pipe());
        }
    }
}

TEST_F(DamagedHex, CutInsideRecords) {
    Sampler sample(2);
    for (const char* name : EXAMPLES) {
        const std::string text = faults::example(name);
        const std::vector<SourceLine> lines = lines_of(text);
        const Image device = model::programmed(text);
        for (std::size_t l : sampled_lines(lines.size())) {
            std::set<std::size_t> cuts;
            for (const Place& p : places_in(lines[l])) cuts.insert({p.at, p.at + 1});
            for (std::size_t j : cuts) {
                if (j == 0 || j >= lines[l].text.size()) continue;  // a cut between lines
                if (sample.skip()) continue;
                run_variant({std::string(name) + " line " + std::to_string(l + 1) + " cut after " +
                                 std::to_string(j) + " characters",
                             text.substr(0, lines[l].at + j)},
                            device, sample.from_pipe());
            }
        }
    }
}

TEST_F(DamagedHex, ByteFlippedInEachField) {
    // A neighbouring digit (or a character that is none), the other letter case (':' becomes
    // Ctrl-Z), and a byte from 0x80 up; in the count also a smaller one that a block can take
    // ('4' becomes '3'), so that the tail of the block is the previous record's, and none at
    // all ('4' becomes '0'), a record of no bytes.
    const std::vector<unsigned> FLIPS = {0x01, 0x20, 0x80};
    const std::vector<unsigned> COUNT_FLIPS = {0x01, 0x04, 0x07, 0x20, 0x80};
    Sampler sample(4);
    for (const char* name : EXAMPLES) {
        const std::string text = faults::example(name);
        const std::vector<SourceLine> lines = lines_of(text);
        const Image device = model::programmed(text);
        const Image before = model::patterned();
        for (std::size_t l : sampled_lines(lines.size())) {
            for (const Place& p : places_in(lines[l])) {
                for (unsigned flip : p.field == "count" ? COUNT_FLIPS : FLIPS) {
                    Variant v{std::string(name) + " line " + std::to_string(l + 1) + ": " +
                                  p.field + " character " + std::to_string(p.at) + " ^ " +
                                  std::to_string(flip),
                              text};
                    char& c = v.text[lines[l].at + p.at];
                    c = static_cast<char>(c ^ flip);
                    // The record mark and the checksum are never read: unless the new byte
                    // ends a line or the file, the run is that of the file as it was.
                    if ((p.field == "record mark" || p.field == "checksum") && c != '\n' &&
                        c != '\r' && c != '\x1a') {
                        EXPECT_TRUE(model::program_run(v.text, before).out ==
                                    model::program_run(text, before).out)
                            << v.name;
                        EXPECT_TRUE(model::verify_run(v.text, device).out ==
                                    model::verify_run(text, device).out)
                            << v.name;
                    }
                    if (sample.skip()) continue;
                    run_variant(v, device, sample.from_pipe());
                }
            }
        }
    }
}

}  // namespace
