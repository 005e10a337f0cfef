// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT at any moment, and standard output a pipe that the reader
// has closed: a signal ends the run at once with no message, no output still held in the tool
// and no further port access, the image written back with what the device held then; a closed
// pipe changes nothing but the output, so the device is never left half programmed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/faults/hex_model.h"
#include "tests/support/decoder.h"
#include "tests/support/texts.h"

namespace {

using faults::FaultTest;
using model::Image;

// The places of a program run, found in the trace of a normal run.
struct ProgramPlaces {
    std::uint64_t erase_start = 0;                       // the access that started the erase
    std::vector<std::uint64_t> program_starts;           // one per block, in file order
    std::vector<std::vector<std::uint64_t>> page_loads;  // per block, the 64 page writes
    std::vector<std::vector<std::uint64_t>> page_reads;  // verify: per block, the 64 page reads
};

// Each place is the access whose falling clock edge ends its table: the device acts on it there.
ProgramPlaces places_in(const std::string& text) {
    ProgramPlaces p;
    std::vector<std::uint64_t> loads;
    auto is = [](const decoded::Step& s, const char* table) { return s.text.rfind(table, 0) == 0; };
    for (const decoded::Step& s : decoded::steps(text)) {
        if (is(s, "ERASE_SEQ")) p.erase_start = s.fall;
        if (is(s, "READ_SETUP_SEQ")) p.page_reads.emplace_back();
        if (is(s, "READ_FRAME ") && !p.page_reads.empty()) p.page_reads.back().push_back(s.fall);
        if (is(s, "LOAD_FRAME ")) loads.push_back(s.fall);
        if (is(s, "PROGRAM_SEQ")) {
            p.program_starts.push_back(s.fall);
            p.page_loads.push_back(loads);
            loads.clear();
        }
    }
    return p;
}

class Interrupt : public FaultTest {
  protected:
    std::string trace_path() const { return dir + "/trace"; }

    // A normal run with a trace: its output checked, its trace returned.
    std::string normal_trace(const std::vector<std::string>& tool, const Image& before,
                             const std::string& out) {
        put_image(before);
        unlink(trace_path().c_str());
        run::Result r = run::run(LPTPROG_SIM, sim_args({"--trace", trace_path()}, tool));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == out) << "output:\n" << r.out;
        std::string text = faults::read_file(trace_path());
        unlink(trace_path().c_str());
        return text;
    }

    struct Case {
        std::string name;
        std::uint64_t at;
        std::string out;
        Image image;
    };

    // Each case interrupted just before its access by each signal that ends a run: nothing more
    // said, the trace the normal one up to the access before, the image what the device held,
    // through a rename only when it changed, and no temporary left. Ctrl-C ends with the tool's
    // status 1, the other signals with their own.
    void interrupt_each(const std::vector<std::string>& tool, const Image& before,
                        const std::string& normal, const std::vector<Case>& cases,
                        const std::vector<std::string>& files) {
        struct Signal {
            const char* name;
            int status;
        };
        const Signal SIGNALS[] = {
            {"INT", 1},
            {"TERM", 128 + SIGTERM},
            {"HUP", 128 + SIGHUP},
            {"QUIT", 128 + SIGQUIT},
        };
        run::Options no_core;
        // SIGQUIT would leave a core file where the test runs.
        no_core.before_exec = [] {
            const rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
        };
        const std::vector<std::size_t> starts = decoded::access_starts(normal);
        for (const Signal& sig : SIGNALS) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + ", --interrupt-at " + std::to_string(c.at) + ":" + sig.name);
                ASSERT_GE(c.at, 1u);
                ASSERT_LT(c.at, starts.size());
                put_image(before);
                struct stat old_image = {};
                stat(image_path.c_str(), &old_image);
                unlink(trace_path().c_str());
                const std::string at = std::to_string(c.at) + ":" + sig.name;
                run::Result r = run::run(
                    LPTPROG_SIM, sim_args({"--trace", trace_path(), "--interrupt-at", at}, tool),
                    no_core);
                EXPECT_EQ(r.status, sig.status);
                EXPECT_EQ(r.err, "");
                EXPECT_TRUE(r.out == c.out) << "output:\n" << r.out;
                const std::string cut = faults::read_file(trace_path());
                EXPECT_EQ(cut.size(), starts[c.at]);
                EXPECT_TRUE(cut == normal.substr(0, starts[c.at]));
                EXPECT_TRUE(image() == c.image);
                struct stat new_image = {};
                stat(image_path.c_str(), &new_image);
                EXPECT_EQ(new_image.st_ino != old_image.st_ino, c.image != before);
                EXPECT_EQ(listing(dir), files);
            }
        }
    }
};

TEST_F(Interrupt, ProgramEndsAtOnceWithWhatTheDeviceHeld) {
    const std::string text = faults::example("partial.hex");
    const std::string hex = file("partial.hex", text);
    const model::Pass pass = model::read_pass(text);
    ASSERT_EQ(pass.records.size(), 4u);
    const Image before = model::patterned();
    const std::string normal = normal_trace({hex}, before, model::program_streamed(text).out);
    const ProgramPlaces p = places_in(normal);
    ASSERT_NE(p.erase_start, 0u);
    ASSERT_EQ(p.program_starts.size(), 4u);
    for (const auto& loads : p.page_loads) ASSERT_EQ(loads.size(), 64u);
    const std::uint64_t last_access = decoded::access_starts(normal).size() - 2;

    auto programmed_up_to = [&](std::size_t blocks) {
        Image image = model::erased();
        for (std::size_t k = 0; k < blocks; ++k) model::program_block(image, pass.records[k]);
        return image;
    };
    // Everything printed after the prompt is still held in the tool when the interrupt comes.
    const std::string prompt = texts::PROMPT;
    const std::vector<Case> cases = {
        {"the write of 0 before the prompt", 1, "", before},
        {"the erase sent, not yet started", p.erase_start, prompt, before},
        {"the erase just started", p.erase_start + 1, prompt, model::erased()},
        {"inside the load of the third block", p.page_loads[2][32], prompt, programmed_up_to(2)},
        {"the last block loaded, its program step not yet started", p.program_starts[3], prompt,
         programmed_up_to(3)},
        {"the last block's program step just started", p.program_starts[3] + 1, prompt,
         programmed_up_to(4)},
        {"the final write of 0", last_access, prompt, programmed_up_to(4)},
    };
    interrupt_each({hex}, before, normal, cases, {"device.bin", "partial.hex", "trace"});
}

TEST_F(Interrupt, VerifyEndsAtOnceWithTheImageUntouched) {
    const std::string text = faults::example("partial.hex");
    const std::string hex = file("partial.hex", text);
    const Image device = model::programmed(text);
    const std::string normal =
        normal_trace({"-v", hex}, device, model::verify_run(text, device).out);
    const ProgramPlaces p = places_in(normal);
    ASSERT_EQ(p.page_reads.size(), 4u);
    for (const auto& reads : p.page_reads) ASSERT_EQ(reads.size(), 64u);
    interrupt_each({"-v", hex}, device, normal,
                   {{"the write of 0 before the prompt", 1, "", device},
                    {"reading the third block back", p.page_reads[2][32], texts::PROMPT, device}},
                   {"device.bin", "partial.hex", "trace"});
}

// ---- a closed pipe on standard output -------------------------------------------------------

using ClosedPipe = FaultTest;

TEST_F(ClosedPipe, OnStandardOutputTheRunGoesToItsEnd) {
    const std::string text = faults::example("full.hex");
    const std::string hex = file("full.hex", text);
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        long read;  // bytes read before the pipe is closed
        Image after;
    };
    const Case CASES[] = {
        {"-r | head -c 100", {"-r"}, 100, model::patterned()},
        {"-r, output closed at once", {"-r"}, 0, model::patterned()},
        {"program | head -c 100", {hex}, 100, model::programmed(text)},
        {"program, output closed at once", {hex}, 0, model::programmed(text)},
    };
    const std::string trace_path = dir + "/trace";
    std::vector<std::string> normal_tool;
    run::Result normal;
    std::string normal_trace;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.tool != normal_tool) {
            // The same run with its output read to the end.
            put_image(model::patterned());
            normal = run::run(LPTPROG_SIM, sim_args({"--trace", trace_path}, c.tool));
            ASSERT_EQ(normal.status, 0);
            normal_trace = faults::read_file(trace_path);
            ASSERT_GE(normal_trace.size(), 5u);
            ASSERT_EQ(normal_trace.substr(normal_trace.size() - 5), "W 00\n");
            normal_tool = c.tool;
        }
        put_image(model::patterned());
        unlink(trace_path.c_str());
        run::Options closed;
        closed.read_limit = c.read;
        run::Result r = run::run(LPTPROG_SIM, sim_args({"--trace", trace_path}, c.tool), closed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, normal.out.substr(0, static_cast<std::size_t>(c.read)));
        // Every access of the normal run, down to the last write of 0 that puts the lines to
        // rest.
        EXPECT_TRUE(faults::read_file(trace_path) == normal_trace);
        EXPECT_TRUE(image() == c.after);
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"device.bin", "full.hex", "trace"}));
    }
}

}  // namespace
