// The records of a real run, LPTPROG_TRACE and LPTPROG_VCD, of the real build/lptprog on every
// faked driver (ppdev and GPIO lines through fake_parport.cpp, FTDI chips through fake_ftdi.cpp,
// each loaded with LD_PRELOAD): a program, a verify and a read record the accesses of
// lptprog-sim's own trace of the same run, each with a time that never goes back and keeps
// the floor; the judge calls the trace clean, with every ready wait as long as the device's
// busy setting, and makes of it the very waveform that the run wrote. An access that takes
// long shows before its own line; a signal mid-run leaves a trace that the judge reads as cut;
// a record that cannot be used is one line before the prompt, as the simulator's are; one that
// cannot be written whole is one line at the end, the old file kept.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hw/hw_support.h"
#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"
#include "tests/support/texts.h"

namespace {

using namespace images;
using namespace hw_support;

// The device's busy setting throughout, apart from the model's default, so that a wait that
// counts its polls some other way shows.
constexpr unsigned BUSY = 5;
const std::string BUSY_OPTION = "--busy " + std::to_string(BUSY);

// A way to the port, as the fakes give it.
struct Road {
    std::string name;
    std::string fake;  // the library preloaded
    Settings settings;
    std::string header;  // the trace's first line
    // What the driver reads of the status register: all of it, or the return line alone.
    bool return_line_only;
    std::uint64_t floor_ns;
};

std::vector<Road> roads() {
    std::vector<Road> all = {
        {"ppdev",
         FAKE_PARPORT,
         {{"LPTPROG_ACCESS_NS", "0"}},
         "# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 0",
         false,
         0},
        {"ppdev with a floor of 1 us",
         FAKE_PARPORT,
         {{"LPTPROG_ACCESS_NS", "1000"}},
         "# lptprog trace; driver ppdev; port /dev/parport0; floor_ns 1000",
         false,
         1000},
        {"GPIO lines",
         FAKE_PARPORT,
         {{"LPTPROG_PORT", "/dev/gpiochip0:17,27,22,23,24"}, {"LPTPROG_ACCESS_NS", "0"}},
         "# lptprog trace; driver gpio; port /dev/gpiochip0; floor_ns 0",
         true,
         0},
    };
#ifdef FAKE_FTDI
    // The chip clocks each access at the default floor.
    all.push_back({"an FTDI chip",
                   FAKE_FTDI,
                   {{"LPTPROG_PORT", "ftdi:"}, {"LPT_FAKE_FTDI_CHIPS", "232h:FT1"}},
                   "# lptprog trace; driver ftdi; port FT232H FT1; floor_ns 1000",
                   true,
                   1000});
#endif
    return all;
}

// A trace line as the simulator writes it: without its time, and with a status read's value
// cut down to the return line where the driver reads no more of it.
std::string as_simulated(std::string line, bool return_line_only) {
    if (return_line_only && line.size() >= 4 && line[0] == 'S') {
        const unsigned value = static_cast<unsigned>(std::stoul(line.substr(2, 2), nullptr, 16));
        line = (value & 0x10) != 0 ? "S 10" : "S 00";
    }
    return line;
}

// The times of a trace of a real run, and where it parts from the simulator's trace (none
// given: its accesses are not compared).
struct Timed {
    std::string header;
    std::uint64_t accesses = 0;
    std::string difference;            // "" when the accesses agree with the simulator's
    std::string time_fault;            // "" when every time is there, rises and keeps the floor
    std::vector<std::uint64_t> times;  // of the first accesses, up to KEPT_TIMES
};
constexpr std::size_t KEPT_TIMES = 4096;

Timed read_timed(const std::string& hw_path, const std::string& sim_path, const Road& road) {
    Timed t;
    std::ifstream hw(hw_path), sim(sim_path);
    std::getline(hw, t.header);
    std::uint64_t last = 0;
    for (std::uint64_t line = 2;; ++line) {
        std::string a, e;
        const bool have_a = static_cast<bool>(std::getline(hw, a));
        const bool have_e = static_cast<bool>(std::getline(sim, e));
        if (!have_a && !have_e) break;
        std::string bare = a;
        if (have_a && a[0] != 'I') {
            const std::size_t at = a.find(" @");
            if (at == std::string::npos) {
                if (t.time_fault.empty()) t.time_fault = "no time at line " + std::to_string(line);
            } else {
                bare = a.substr(0, at);
                const std::uint64_t time = std::stoull(a.substr(at + 2));
                if (t.time_fault.empty()) {
                    if (t.accesses == 0 && time != 0)
                        t.time_fault = "the first access at @" + std::to_string(time);
                    if (t.accesses > 0 && time < last + road.floor_ns)
                        t.time_fault = "@" + std::to_string(time) + " after @" +
                                       std::to_string(last) + " at line " + std::to_string(line);
                }
                last = time;
                if (t.times.size() < KEPT_TIMES) t.times.push_back(time);
            }
            ++t.accesses;
        }
        if (t.difference.empty() && !sim_path.empty() &&
            (!have_a || !have_e ||
             as_simulated(bare, road.return_line_only) != as_simulated(e, road.return_line_only)))
            t.difference = "line " + std::to_string(line) + ": " + (have_a ? a : "(end)") +
                           " where the simulator has " + (have_e ? e : "(end)");
    }
    return t;
}

// "" when the waveform that the judge makes of the trace is the one the run wrote, but for
// the name of the program that wrote it.
std::string waveform_difference(const std::string& run_vcd, const std::string& judged_vcd) {
    std::ifstream a(run_vcd, std::ios::binary), b(judged_vcd, std::ios::binary);
    std::string a_first, b_first;
    std::getline(a, a_first);
    std::getline(b, b_first);
    if (a_first != "$version lptprog $end") return "the run's waveform begins " + a_first;
    if (b_first != "$version lptprog-sim $end") return "the judge's waveform begins " + b_first;
    std::vector<char> a_piece(1 << 20), b_piece(1 << 20);
    for (std::uint64_t offset = 0;;) {
        a.read(a_piece.data(), static_cast<std::streamsize>(a_piece.size()));
        b.read(b_piece.data(), static_cast<std::streamsize>(b_piece.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(a_piece.begin(), a_piece.begin() + a.gcount(), b_piece.begin()))
            return "the waveforms part within the piece at byte " + std::to_string(offset);
        if (a.gcount() == 0) return "";
        offset += static_cast<std::uint64_t>(a.gcount());
    }
}

// The polls of every ready wait in the judge's step lines, and how many waits there were.
struct Waits {
    unsigned count = 0;
    std::string other;  // the first wait that is not BUSY polls ending ready
};
Waits waits_of(const std::string& report) {
    Waits w;
    const std::regex wait(R"((\d+) polls?( in [0-9.]+ [mun]?s)?( without ready)?)");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("step: ")) continue;
        const std::size_t at = line.find("; waits: ");
        if (at == std::string::npos) continue;
        const std::string list = line.substr(at + 9);
        for (std::sregex_iterator m(list.begin(), list.end(), wait), end; m != end; ++m) {
            ++w.count;
            if (w.other.empty() && ((*m)[1] != std::to_string(BUSY) || (*m)[3].matched))
                w.other = line;
        }
    }
    return w;
}

class Records : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder.at(name); }

    // lptprog-sim on sim.bin with the device's busy setting, its trace in sim.trace.
    run::Result simulator(const Image& device, const std::vector<std::string>& tool) const {
        folder.put("sim.bin", device);
        std::vector<std::string> args = {"lptprog",
                                         "--image",
                                         path("sim.bin"),
                                         "--busy",
                                         std::to_string(BUSY),
                                         "--trace",
                                         path("sim.trace"),
                                         "--"};
        args.insert(args.end(), tool.begin(), tool.end());
        return run::run(LPTPROG_SIM, args, {});
    }

    // build/lptprog on the road's fake, the device holding hw.bin, with the settings of the
    // case after the road's.
    run::Options on_road(const Road& road, const Image& device, const Settings& settings) const {
        folder.put("hw.bin", device);
        run::Options options;
        options.environment = Settings{{"LD_PRELOAD", road.fake},
                                       {"LPT_FAKE_DIR", dir},
                                       {"LPT_FAKE_PROC", path("proc")},
                                       {"LPT_FAKE_IMAGE", path("hw.bin")},
                                       {"LPT_FAKE_IMAGE_OUT", path("hw.bin")},
                                       {"LPT_FAKE_SIM_OPTIONS", BUSY_OPTION}} +
                              road.settings + settings;
        return options;
    }

    run::Result hardware(const Road& road, const Image& device,
                         const std::vector<std::string>& tool, const Settings& settings) const {
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), tool.begin(), tool.end());
        return run::run_on_fake(LPTPROG, args, on_road(road, device, settings));
    }

    // Both records, beside the fakes' files.
    Settings recorded() const {
        return {{"LPTPROG_TRACE", path("hw.trace")}, {"LPTPROG_VCD", path("hw.vcd")}};
    }

    // lptprog-sim --judge on the run's trace, its waveform in judged.vcd.
    run::Result judge() const {
        return run::run(LPTPROG_SIM,
                        {"lptprog-sim", "--judge", path("hw.trace"), "--vcd", path("judged.vcd")});
    }

    void SetUp() override { folder.make("proc"); }
    void remove(const std::vector<std::string>& names) const {
        for (const std::string& name : names) std::filesystem::remove(path(name));
    }

    folder::Folder folder{"lptprog-record"};
    const std::string dir = folder.path();
};

TEST_F(Records, EveryAccessOfEveryDriverIsRecordedWithItsTime) {
    const std::string partial = example("partial.hex");
    struct Command {
        const char* name;
        std::vector<std::string> tool;
        Image device;
        const char* verdict;  // the start of the judge's first line
    };
    const Command COMMANDS[] = {
        {"program", {partial}, erased(), "clean: start-up, set-up, identifier a53c, erase, "},
        // On what the program left (programmed.bin).
        {"verify", {"-v", partial}, {}, "clean: start-up, set-up, identifier a53c, "},
        {"read", {"-r"}, patterned(), "clean: start-up, set-up, identifier a53c, 256 blocks"},
    };
    // What the program leaves on an erased device, for the verify to find.
    {
        const Road first = roads().front();
        ASSERT_EQ(hardware(first, erased(), {partial}, {}).status, 0);
        std::filesystem::copy_file(path("hw.bin"), path("programmed.bin"));
    }
    for (const Road& road : roads()) {
        for (const Command& c : COMMANDS) {
            // The read is the long one; one road with a floor is enough for it.
            if (road.floor_ns != 0 && road.name.starts_with("ppdev") &&
                std::string(c.name) == "read")
                continue;
            SCOPED_TRACE(road.name + ", " + c.name);
            const Image device =
                std::string(c.name) == "verify" ? image_at(path("programmed.bin")) : c.device;
            const run::Result sim = simulator(device, c.tool);
            const run::Result hw = hardware(road, device, c.tool, recorded());
            EXPECT_EQ(hw.status, 0);
            EXPECT_EQ(hw.status, sim.status);
            EXPECT_EQ(hw.out, sim.out);
            EXPECT_EQ(hw.err, "");

            const Timed t = read_timed(path("hw.trace"), path("sim.trace"), road);
            EXPECT_EQ(t.header, road.header);
            EXPECT_EQ(t.difference, "");
            EXPECT_EQ(t.time_fault, "");

            const run::Result judged = judge();
            EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
            EXPECT_TRUE(judged.out.starts_with(c.verdict)) << judged.out;
            const Waits waits = waits_of(judged.out);
            EXPECT_GE(waits.count, 4u) << judged.out;
            EXPECT_EQ(waits.other, "");
            EXPECT_EQ(waveform_difference(path("hw.vcd"), path("judged.vcd")), "");
            remove({"hw.trace", "hw.vcd", "judged.vcd", "sim.trace"});
        }
    }
}

// Each line's time is when its access was made: an access that takes long shows as the pause
// before its own line, not before the next one's, paced or not.
TEST_F(Records, AnAccessThatTakesLongShowsBeforeItsOwnLine) {
    // Well inside the start-up, with the lines in use.
    constexpr std::uint64_t SLOW = 300;
    constexpr std::uint64_t SLOW_NS = 5000000;
    for (const Road& road : roads()) {
        if (road.fake != FAKE_PARPORT) continue;  // the chip's ticks keep their own time
        SCOPED_TRACE(road.name);
        const run::Result hw =
            hardware(road, erased(), {"-r"},
                     Settings{{"LPTPROG_TRACE", path("hw.trace")},
                              {"LPT_FAKE_SLOW_AT", std::to_string(SLOW)},
                              {"LPT_FAKE_SIM_OPTIONS", BUSY_OPTION + " --hang-at 2"}});
        EXPECT_EQ(hw.status, 1);
        const Timed t = read_timed(path("hw.trace"), "", road);
        ASSERT_GT(t.times.size(), SLOW);
        // times[k] is the time of access k + 1.
        EXPECT_GE(t.times[SLOW - 1] - t.times[SLOW - 2], SLOW_NS);
        EXPECT_LT(t.times[SLOW] - t.times[SLOW - 1], SLOW_NS);
    }
}

// A signal mid-run ends the run at once, with the records put in place as far as they go: the
// judge reads the trace as cut, after the last access that was made, and makes of it the
// waveform that the run wrote. No temporary file is left behind.
TEST_F(Records, ASignalMidRunLeavesATraceTheJudgeReadsAsCut) {
    constexpr std::uint64_t AT = 30000;  // in the identifier's read
    const Road road = roads().front();
    struct Case {
        const char* name;
        int sig;
        int status;
    };
    const Case CASES[] = {
        {"Ctrl-C", SIGINT, 1},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const run::Result hw =
            hardware(road, patterned(), {"-r"},
                     recorded() + Settings{{"LPT_FAKE_SIGNAL_AT", std::to_string(AT)},
                                           {"LPT_FAKE_SIGNAL", std::to_string(c.sig)}});
        EXPECT_EQ(hw.status, c.status);
        EXPECT_EQ(folder::listing(dir),
                  (std::vector<std::string>{"hw.bin", "hw.trace", "hw.vcd", "parport0", "proc"}));
        const run::Result judged = judge();
        EXPECT_EQ(judged.status, 1) << judged.err;
        EXPECT_NE(
            judged.out.find("\ncut: after access " + std::to_string(AT - 1) +
                            ", in the identifier: it ends before the lines are put to rest\n"),
            std::string::npos)
            << judged.out;
        EXPECT_EQ(waveform_difference(path("hw.vcd"), path("judged.vcd")), "");
        remove({"hw.trace", "hw.vcd", "judged.vcd"});
    }
}

// A run ended at its prompt has made one access, the lines put to rest: its trace is there, and
// the judge finds nothing cut in it.
TEST_F(Records, ARunEndedAtItsPromptLeavesItsTrace) {
    const Road road = roads().front();
    run::Options options = on_road(road, erased(), recorded());
    options.input = run::Input::PIPE;
    run::Child child(LPTPROG, {"lptprog", "-r"}, options);
    ASSERT_TRUE(child.read_until(texts::PROMPT));
    ASSERT_TRUE(run::wait_until_sleeping(child.pid()));
    child.signal(SIGTERM);
    const run::Result r = child.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(folder::contents(path("hw.trace")), road.header + "\nW 00 @0\n");
    const run::Result judged = judge();
    EXPECT_EQ(judged.status, 0) << judged.out;
    EXPECT_TRUE(judged.out.starts_with("clean: no device command\n")) << judged.out;
}

// A record that cannot be used is one line before the prompt, naming the variable and the file
// with the simulator's own reason for its own file: the port is taken and given back with no
// access, and nothing is made. Two records that are one file, or a record that is the tool's
// own file, are refused as the simulator refuses them: the record would take the file's place.
TEST_F(Records, ARecordThatCannotBeUsedIsOneLineBeforeThePrompt) {
    const passwd* nobody = getpwnam("nobody");
    if (getuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
    const uid_t nobody_uid = nobody->pw_uid;
    const gid_t nobody_gid = nobody->pw_gid;
    // The fakes' files where nobody may write them too; the folder of root's own, which
    // nobody may only read.
    const std::string open_folder = folder.make("open");
    const std::string roots = folder.make("roots");
    const std::string sticky = folder.make("sticky");
    for (const auto& [name, mode] : {std::pair{dir, 0755}, std::pair{open_folder, 0777},
                                     std::pair{roots, 0755}, std::pair{sticky, 01777}})
        ASSERT_EQ(chmod(name.c_str(), static_cast<mode_t>(mode)), 0);
    folder.put("fw.hex", folder::contents(example("partial.hex")));
    folder.put("roots/run.trace", "root's own\n");
    std::filesystem::create_symlink(path("nothing"), path("dangling"));
    // Another user's link, in a sticky folder, to a file of root's.
    const std::string foreign = sticky + "/link";
    std::filesystem::create_symlink(path("roots/run.trace"), foreign);
    ASSERT_EQ(lchown(foreign.c_str(), nobody_uid, nobody_gid), 0);

    struct Case {
        const char* name;
        Settings records;
        std::vector<std::string> tool;
        std::string line;  // after "lptprog: "
        // The simulator's option and file of the same refusal, for its reason; "" for none.
        std::string sim_option = "", sim_file = "";
        bool as_nobody = false;
    };
    const std::string fw = path("fw.hex");
    const std::string missing = path("none/run.trace");
    const Case CASES[] = {
        {"a folder that is not there",
         {{"LPTPROG_TRACE", missing}},
         {"-r"},
         "LPTPROG_TRACE=" + missing + ": No such file or directory",
         "--trace",
         missing},
        {"a folder",
         {{"LPTPROG_VCD", dir}},
         {"-r"},
         "LPTPROG_VCD=" + dir + ": Is a directory",
         "--vcd",
         dir},
        {"a dangling link",
         {{"LPTPROG_TRACE", path("dangling")}},
         {"-r"},
         "LPTPROG_TRACE=" + path("dangling") + ": not writing through a dangling link",
         "--trace",
         path("dangling")},
        {"another user's link to a file of root's",
         {{"LPTPROG_VCD", foreign}},
         {"-r"},
         "LPTPROG_VCD=" + foreign +
             ": not writing through another user's link to a file that is not theirs",
         "--vcd",
         foreign},
        {"another user's folder",
         {{"LPTPROG_TRACE", roots + "/new.trace"}},
         {"-r"},
         "LPTPROG_TRACE=" + roots + "/new.trace: Permission denied",
         "--trace",
         roots + "/new.trace",
         true},
        {"another user's file",
         {{"LPTPROG_TRACE", roots + "/run.trace"}},
         {"-r"},
         "LPTPROG_TRACE=" + roots + "/run.trace: Permission denied",
         "--trace",
         roots + "/run.trace",
         true},
        {"the trace and the waveform one file",
         {{"LPTPROG_TRACE", path("run")}, {"LPTPROG_VCD", dir + "/./run"}},
         {"-r"},
         "LPTPROG_VCD=" + dir + "/./run: is the same file as LPTPROG_TRACE=" + path("run")},
        {"the trace over the file to program",
         {{"LPTPROG_TRACE", fw}},
         {fw},
         "LPTPROG_TRACE=" + fw + ": is the same file as the tool's file " + fw},
        {"the waveform over the file to verify, by a descriptor's name",
         {{"LPTPROG_VCD", "/dev/stdin"}},
         {"-v", fw},
         "LPTPROG_VCD=/dev/stdin: is the same file as -v " + fw},
    };
    unsigned n = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The fake's files of each case, made by the user it runs as.
        const std::string fakes = open_folder + "/" + std::to_string(++n);
        std::filesystem::create_directory(fakes);
        ASSERT_EQ(chmod(fakes.c_str(), 0777), 0);
        run::Options options =
            on_road(roads().front(), erased(),
                    c.records + Settings{{"LPT_FAKE_DIR", fakes},
                                         {"LPT_FAKE_IMAGE_OUT", ""},
                                         {"LPT_FAKE_TRACE", fakes + "/fake.trace"},
                                         {"LPT_FAKE_LOG", fakes + "/fake.log"}});
        const std::vector<std::string> before = folder::listing(dir);
        if (std::string(c.name).find("descriptor") != std::string::npos) options.stdin_path = fw;
        if (c.as_nobody) {
            options.before_exec = [&] {
                if (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 ||
                    setuid(nobody_uid) != 0)
                    _exit(126);
            };
        }
        std::vector<std::string> args = {"lptprog"};
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        const run::Result r = run::run(LPTPROG, args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "lptprog: " + c.line + "\n");
        EXPECT_EQ(folder::listing(dir), before);
        EXPECT_EQ(folder::contents(fakes + "/fake.trace"), "");
        EXPECT_EQ(lines_of(fakes + "/fake.log"),
                  (Lines{"open /dev/parport0 O_RDWR O_CLOEXEC",
                         "flock /dev/parport0 LOCK_EX LOCK_NB", "PPCLAIM",
                         // Only root keeps its right to lock the pages mapped later.
                         c.as_nobody ? "mlockall MCL_CURRENT" : "mlockall MCL_CURRENT MCL_FUTURE",
                         "PPRELEASE", "close /dev/parport0"}));
        if (c.sim_option.empty()) continue;
        run::Options sim_options;
        sim_options.before_exec = options.before_exec;
        const run::Result sim = run::run(
            LPTPROG_SIM, {"lptprog-sim", c.sim_option, c.sim_file, "--", "-r"}, sim_options);
        const std::string sim_start = "lptprog-sim: " + c.sim_option + " " + c.sim_file + ": ";
        ASSERT_TRUE(sim.err.starts_with(sim_start)) << sim.err;
        const std::string reason = sim.err.substr(sim_start.size());
        EXPECT_EQ("lptprog: " + c.line + "\n",
                  r.err.substr(0, r.err.size() - reason.size()) + reason);
        EXPECT_TRUE(r.err.ends_with(": " + reason)) << reason;
    }
}

// A record that cannot be written whole (here a file size limit) is one line once the run has
// gone to its end, with the system's reason; the old file stays as it was and the status is 1.
TEST_F(Records, ARecordThatCannotBeWrittenWholeIsOneLineAndTheOldFileStays) {
    folder.put("hw.trace", "the old trace\n");
    run::Options options =
        on_road(roads().front(), patterned(), Settings{{"LPTPROG_TRACE", path("hw.trace")}});
    options.before_exec = [] {
        const rlimit limit = {1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    };
    const run::Result r = run::run_on_fake(LPTPROG, {"lptprog", "-r"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, texts::PROMPT + "ID=003cH\n" + dump(patterned()));
    EXPECT_EQ(r.err, "lptprog: LPTPROG_TRACE=" + path("hw.trace") + ": File too large\n");
    EXPECT_EQ(folder.contents("hw.trace"), "the old trace\n");
    EXPECT_EQ(folder::listing(dir),
              (std::vector<std::string>{"hw.bin", "hw.trace", "parport0", "proc"}));
}

// Recording makes its buffers before the prompt: after the key a recorded run allocates just
// what the same run allocates without records (the faked port's own), counted through
// LD_PRELOAD (tests/memory). The run fills each record's buffer several times over.
TEST_F(Records, RecordingAllocatesNothingAfterTheKey) {
    for (const Road& road : roads()) {
        if (road.floor_ns != 0 && road.fake == FAKE_PARPORT) continue;
        SCOPED_TRACE(road.name);
        std::string reports[2];
        for (int recording = 0; recording < 2; ++recording) {
            // The verify stops at block 20, where the device holds no more of the file.
            run::Options options =
                on_road(road, full_example(20),
                        (recording ? recorded() : Settings{}) +
                            Settings{{"LD_PRELOAD", road.fake + " " + ALLOC_COUNTER},
                                     {"LPT_ALLOC_REPORT", path("report")}});
            const run::Result r =
                run::run_on_fake(LPTPROG, {"lptprog", "-v", example("full.hex")}, options);
            EXPECT_EQ(r.status, 1) << r.err;
            // The counter's lines after the key: its count and each call's caller.
            for (const std::string& line : lines_of(path("report"))) {
                if (line.starts_with("after-key")) reports[recording] += line + "\n";
            }
        }
        EXPECT_NE(reports[0], "");
        EXPECT_EQ(reports[1], reports[0]);
        EXPECT_GT(std::filesystem::file_size(path("hw.trace")), 4u << 20);
        EXPECT_GT(std::filesystem::file_size(path("hw.vcd")), 4u << 20);
        remove({"hw.trace", "hw.vcd"});
    }
}

// The wiring check records its run as the tool does: a signal that ends it mid-step leaves the
// trace of what it drove so far, put in place by its own handler on a parallel port and from its
// hold on an FTDI chip, where the handler only leaves a flag and the lines go to rest after.
TEST_F(Records, TheWiringCheckRecordsItsRunUpToASignal) {
    for (const Road& road : roads()) {
        if (road.floor_ns != 0 && road.fake == FAKE_PARPORT) continue;
        SCOPED_TRACE(road.name);
        const bool chip = road.fake != FAKE_PARPORT;
        run::Options options =
            on_road(road, erased(), Settings{{"LPTPROG_TRACE", path("hw.trace")}});
        options.input = run::Input::PIPE;
        run::Child child(LPTPROG_PINS, {"lptprog-pins", "--hold", "600"}, options);
        ASSERT_TRUE(child.read_until("data register 00\n"));
        ASSERT_TRUE(run::wait_until_sleeping(child.pid()));
        child.signal(SIGTERM);
        const run::Result r = child.finish();
        EXPECT_EQ(r.status, 128 + SIGTERM);
        std::string trace = folder.contents("hw.trace");
        // The times after the first are this run's own.
        trace = std::regex_replace(trace, std::regex(" @[1-9][0-9]*\n"), " @T\n");
        EXPECT_EQ(trace, road.header + "\nW 00 @0\n" + (chip ? "W 00 @T\n" : ""));
        for (const std::string& name : folder::listing(dir))
            EXPECT_FALSE(name.starts_with("hw.trace.")) << "a temporary file left: " << name;
        remove({"hw.trace"});
    }
}

}  // namespace
