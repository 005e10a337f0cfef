// The trace and the waveform of whole lptprog-sim runs, held byte for byte against the records
// that the simulator has always written: each command, each fault that cuts a run short, and
// runs ended by each signal at accesses early and late in the run (the records then drained at
// that access). The records are large (a full read writes 91 MB of trace and 117 MB of
// waveform), so each is held as its size and a 64-bit digest of all its bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/images.h"
#include "tests/support/run.h"

namespace {

// What a record is held by: its size and the FNV-1a digest of its bytes. A file that is not
// there is size -1.
struct Record {
    long long size = -1;
    std::uint64_t digest = 0;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    char text[64];
    std::snprintf(text, sizeof text, "{%lld, 0x%016llx}", r.size,
                  static_cast<unsigned long long>(r.digest));
    return out << text;
}

// What fd gives up to its end, read in pieces of at most chunk bytes, each after pause
// microseconds.
Record record_read(int fd, std::size_t chunk = 1 << 20, useconds_t pause = 0) {
    Record r;
    r.size = 0;
    r.digest = 0xcbf29ce484222325;
    std::vector<unsigned char> bytes(chunk);
    for (;;) {
        if (pause != 0) usleep(pause);
        const ssize_t n = read(fd, bytes.data(), bytes.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) r.digest = (r.digest ^ bytes[i]) * 0x100000001b3;
        r.size += n;
    }
    return r;
}

Record record_of(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const Record r = record_read(fd);
    close(fd);
    return r;
}

// The device's image before the run: none (an erased device), or what examples/full.hex leaves.
enum class Device { missing, programmed };

struct Case {
    const char* name;
    Device device;
    std::vector<std::string> options;  // the simulator's, besides --image, --trace and --vcd
    std::vector<std::string> tool;     // the HEX file of examples/ by its name alone
    int status;
    Record trace, vcd;
};

TEST(Records, EachRunWritesTheTraceAndWaveformItAlwaysHas) {
    folder::Folder folder{"lptprog-records"};
    const std::string dir = folder.path();
    const std::string image = dir + "/device.bin";
    const std::string trace = dir + "/run.trace";
    const std::string vcd = dir + "/run.vcd";
    const std::string examples = EXAMPLES_DIR;
    // A run ended by SIGQUIT would leave a core file where the test runs.
    run::Options no_core;
    no_core.before_exec = [] {
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    };
    const Case CASES[] = {
        {"program",
         Device::missing,
         {},
         {"full.hex"},
         0,
         {77915076, 0x1edb3c576ee91f9b},
         {99072776, 0xacf44c60b1a69634}},
        {"program of a partial file",
         Device::missing,
         {},
         {"partial.hex"},
         0,
         {1403340, 0x73f709d8fc6d8973},
         {1551831, 0x671e532adad205d5}},
        {"verify",
         Device::programmed,
         {},
         {"-v", "full.hex"},
         0,
         {91054853, 0xb8cbb1fa2283b202},
         {117160658, 0x86929e69a4fe71dd}},
        {"verify that finds a difference",
         Device::programmed,
         {},
         {"-v", "partial.hex"},
         1,
         {473753, 0xdedafbe51eb18657},
         {487740, 0xe6810d6e0b9b8220}},
        {"read",
         Device::programmed,
         {},
         {"-r"},
         0,
         {91054853, 0xb8cbb1fa2283b202},
         {117160658, 0x86929e69a4fe71dd}},
        {"read of another identifier, busy 3 pulses",
         Device::missing,
         {"--id", "0x12", "--busy", "3"},
         {"-r"},
         0,
         {91022353, 0x32786d1a5ba5ccb0},
         {117003557, 0x0853bfd822daf6ad}},
        {"no device",
         Device::missing,
         {"--absent"},
         {"-r"},
         1,
         {2512133, 0xcb02218f2234ce8a},
         {2168019, 0xe5bbef3117cc4034}},
        {"a device that hangs at the erase",
         Device::missing,
         {"--hang-at", "5"},
         {"full.hex"},
         1,
         {2687993, 0x086bbde0c9172a66},
         {2361751, 0x84ed20766b9f0698}},
        {"a stuck byte",
         Device::missing,
         {"--stuck", "0x10=0x3"},
         {"-v", "full.hex"},
         1,
         {473753, 0xf0b1b43be2d434b9},
         {487452, 0xe30d23d870715118}},
        {"a file that is no HEX",
         Device::missing,
         {},
         {"bad-digit.hex"},
         1,
         {5, 0x2b9fd895c105a908},
         {316, 0x3b3b7da80b0c2b73}},
        {"Ctrl-C before the first access",
         Device::programmed,
         {"--interrupt-at", "1"},
         {"-r"},
         1,
         {0, 0xcbf29ce484222325},
         {316, 0x3b3b7da80b0c2b73}},
        {"TERM before the second access",
         Device::programmed,
         {"--interrupt-at", "2:TERM"},
         {"-r"},
         143,
         {5, 0x2b9fd895c105a908},
         {316, 0x3b3ee3a80b0f0e9c}},
        {"Ctrl-C in the first block of a program",
         Device::missing,
         {"--interrupt-at", "100000"},
         {"full.hex"},
         1,
         {497615, 0x63524cf5b4de30b5},
         {512934, 0x03572ffeb700accf}},
        {"TERM in a read",
         Device::missing,
         {"--interrupt-at", "5000000:TERM"},
         {"-r"},
         143,
         {24999103, 0xf996c1b0615d2bbe},
         {30653262, 0xa20654f3eb13d4ba}},
        {"HUP in a verify",
         Device::programmed,
         {"--interrupt-at", "9000000:HUP"},
         {"-v", "full.hex"},
         129,
         {44999103, 0xf5cc05f59d4b58ea},
         {55674366, 0x1a8959022b0354dd}},
        {"QUIT near the end of a program",
         Device::missing,
         {"--interrupt-at", "15000000:QUIT"},
         {"full.hex"},
         131,
         {74779967, 0xd9a15a100b9baf11},
         {94863896, 0x26b018e25228fd0a}},
        {"TERM before the last access of a read",
         Device::programmed,
         {"--interrupt-at", "18211149:TERM"},
         {"-r"},
         143,
         {91054848, 0x8de32b9f42c0332b},
         {117160652, 0xfedb545f3525fcbe}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {image, trace, vcd}) unlink(path.c_str());
        if (c.device == Device::programmed) folder.put("device.bin", images::full_example());
        std::vector<std::string> args = {"lptprog-sim", "--image", image, "--trace",
                                         trace,         "--vcd",   vcd};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--");
        for (const std::string& a : c.tool)
            args.push_back(a.ends_with(".hex") ? examples + "/" + a : a);
        const run::Result r = run::run(LPTPROG_SIM, args, no_core);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(record_of(trace), c.trace) << "the trace";
        EXPECT_EQ(record_of(vcd), c.vcd) << "the waveform";
        // Nothing half made is left beside them.
        std::vector<std::string> left = folder::listing(dir);
        for (const std::string& name : left)
            EXPECT_TRUE(name == "device.bin" || name == "run.trace" || name == "run.vcd") << name;
    }
}

// Records into FIFOs whose readers take them slowly: the writers' threads stop at the pipes'
// capacity while the run fills every buffer and waits for them, and a signal's end then takes
// over from the writers with buffers still to be written. The records are the same.
TEST(Records, ARecordTakenSlowlyIsTheSameWholeOrCut) {
    folder::Folder folder{"lptprog-records"};
    const std::string dir = folder.path();
    const std::string image = dir + "/device.bin";
    const std::string trace = dir + "/trace.fifo", vcd = dir + "/vcd.fifo";
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(vcd.c_str(), 0600), 0);
    struct Case {
        const char* name;
        Device device;
        std::vector<std::string> options;
        std::vector<std::string> tool;
        int status;
        Record trace, vcd;
    };
    const Case CASES[] = {
        {"read",
         Device::programmed,
         {},
         {"-r"},
         0,
         {91054853, 0xb8cbb1fa2283b202},
         {117160658, 0x86929e69a4fe71dd}},
        {"TERM in a read",
         Device::missing,
         {"--interrupt-at", "5000000:TERM"},
         {"-r"},
         143,
         {24999103, 0xf996c1b0615d2bbe},
         {30653262, 0xa20654f3eb13d4ba}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        unlink(image.c_str());
        if (c.device == Device::programmed) folder.put("device.bin", images::full_example());
        Record got_trace, got_vcd;
        auto slow_reader = [](const std::string& fifo, Record* got) {
            return std::thread([fifo, got] {
                const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return;
                // Slower than the run all along: its writers stay behind it, with buffers
                // handed that they have yet to write whenever the signal comes.
                *got = record_read(fd, 1 << 16, 1000);
                close(fd);
            });
        };
        std::thread trace_reader = slow_reader(trace, &got_trace);
        std::thread vcd_reader = slow_reader(vcd, &got_vcd);
        std::vector<std::string> args = {"lptprog-sim", "--image", image, "--trace",
                                         trace,         "--vcd",   vcd};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--");
        args.insert(args.end(), c.tool.begin(), c.tool.end());
        const run::Result r = run::run(LPTPROG_SIM, args);
        trace_reader.join();
        vcd_reader.join();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(got_trace, c.trace) << "the trace";
        EXPECT_EQ(got_vcd, c.vcd) << "the waveform";
    }
}

// A file size limit that a record crosses early, after a few of its buffers or late, on a run
// that goes to its end or that a signal ends: the run goes on, the record is removed, since it
// cannot be whole, one line says why, and the status is 2; the image is written back all the
// same, and the other record, within the limit, stays whole.
TEST(Records, ARecordCutByAFileSizeLimitIsRemovedAndSaidSo) {
    folder::Folder folder{"lptprog-records"};
    const std::string dir = folder.path();
    const std::string image = dir + "/device.bin";
    const std::string trace = dir + "/run.trace", vcd = dir + "/run.vcd";
    struct Case {
        const char* name;
        rlim_t limit;
        std::vector<std::string> options;
        std::string cut;  // the option of the record that crosses the limit
    };
    const Case CASES[] = {
        {"the trace, early", 100000, {}, "--trace"},
        {"the trace, after a few buffers", 5000000, {}, "--trace"},
        {"the trace, late", 70000000, {}, "--trace"},
        {"the trace, a run ended by TERM", 5000000, {"--interrupt-at", "9000000:TERM"}, "--trace"},
        {"the waveform, late", 90000000, {"--interrupt-at", "15000000:HUP"}, "--vcd"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {image, trace, vcd}) unlink(path.c_str());
        run::Options limited;
        const rlim_t limit = c.limit;
        limited.before_exec = [limit] {
            const rlimit small = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &small);
        };
        // The other record goes to a file of its own below the limit: a null device.
        const std::string other = dir + "/null";
        unlink(other.c_str());
        if (mknod(other.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "no null device of our own can be made here";
        const std::string cut_path = c.cut == "--trace" ? trace : vcd;
        const std::string other_option = c.cut == "--trace" ? "--vcd" : "--trace";
        std::vector<std::string> args = {"lptprog-sim", "--image",    image, c.cut,
                                         cut_path,      other_option, other};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("--");
        args.push_back(std::string(EXAMPLES_DIR) + "/full.hex");
        const run::Result r = run::run(LPTPROG_SIM, args, limited);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lptprog-sim: " + c.cut + " " + cut_path + ": File too large\n");
        EXPECT_EQ(folder::listing(dir), (std::vector<std::string>{"device.bin", "null"}));
        // A run ended by a signal leaves what the device held then; only the whole program
        // leaves every block.
        if (c.options.empty()) {
            const images::Image programmed = images::full_example();
            EXPECT_TRUE(folder.contents("device.bin") ==
                        std::string(programmed.begin(), programmed.end()));
        }
    }
}

}  // namespace
