// What the faked ports and the faked FTDI chips share: the simulated adapter and device behind
// them, set up from the environment when the library is loaded (LPT_FAKE_IMAGE, its contents at
// the start; LPT_FAKE_ID, the identifier it answers; LPT_FAKE_SIM_OPTIONS, the device's settings
// and faults as lptprog-sim's options give them, "--hang-at 5 --stuck 0123=00"; LPT_FAKE_TRACE,
// every access in lptprog-sim's trace format) and finished when the process ends
// (LPT_FAKE_IMAGE_OUT, where the contents are written), and the numbers the cases are given in.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/front_end.h"
#include "sim/sim.h"

namespace fake_device {

// A number from the environment; fallback when unset or empty.
inline int number(const char* name, int fallback, int base = 10) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<int>(std::strtol(text, nullptr, base))
                                            : fallback;
}

// "17,27,22": decimal numbers with commas between them.
inline std::vector<unsigned> numbers_in(const char* text) {
    std::vector<unsigned> list;
    for (const char* p = text; p != nullptr && *p != '\0';) {
        char* end = nullptr;
        list.push_back(static_cast<unsigned>(std::strtoul(p, &end, 10)));
        p = *end == ',' ? end + 1 : nullptr;
    }
    return list;
}

// The simulator's options that set up the device (--id, --absent, --hang-at, --stuck, --busy),
// read by the simulator's own parser and applied as its front end applies them. Anything else,
// or a value the simulator refuses, ends the process at once: a case that asks for a fault it
// does not get would pass for the wrong reason.
inline void set_up_from_options(sim::DeviceModel& model, const char* text) {
    std::vector<std::string> words = {"lptprog-sim"};
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    sim::Options o;
    std::string error;
    if (!sim::parse_options(argc, argv.data(), &o, &error)) {
        std::fprintf(stderr, "LPT_FAKE_SIM_OPTIONS: %s\n", error.c_str());
        _exit(125);
    }
    if (o.tool_first != argc || o.help || o.version || o.image != nullptr || o.trace != nullptr ||
        o.vcd != nullptr || o.interrupt_at != 0) {
        std::fprintf(stderr, "LPT_FAKE_SIM_OPTIONS=%s: only the device's options are taken\n",
                     text);
        _exit(125);
    }
    model.set_identifier(o.id);
    model.set_busy_pulses(o.busy);
    model.set_hang_at(o.hang_at);
    for (const auto& [address, value] : o.stuck) model.set_stuck(address, value);
    model.set_absent(o.absent);
}

class Device {
  public:
    Device() {
        if (const char* options = std::getenv("LPT_FAKE_SIM_OPTIONS"))
            set_up_from_options(port_.model(), options);
        if (const char* path = std::getenv("LPT_FAKE_IMAGE")) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), {}};
            if (in && bytes.size() == sim::MEMORY_SIZE)
                std::memcpy(port_.model().memory().data(), bytes.data(), bytes.size());
        }
        if (const char* out = std::getenv("LPT_FAKE_IMAGE_OUT")) image_out_ = out;
        if (const char* id = std::getenv("LPT_FAKE_ID"))
            port_.model().set_identifier(static_cast<std::uint16_t>(std::strtoul(id, nullptr, 16)));
        if (const char* path = std::getenv("LPT_FAKE_TRACE")) {
            // Written in place through a descriptor of its own, so that a process that a signal
            // ends leaves what keep_trace drained: a temporary file beside it, as the
            // simulator's own trace takes, would never be put in place.
            trace_fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const std::string descriptor = "/proc/self/fd/" + std::to_string(trace_fd_);
            std::string reason;
            if (trace_fd_ >= 0 && trace_.open(descriptor.c_str(), &reason))
                port_.attach_trace(&trace_);
        }
    }

    // The process ends: the trace closed and the contents written where asked.
    ~Device() {
        std::string reason;
        port_.attach_trace(nullptr);
        trace_.close(&reason);
        if (trace_fd_ >= 0) close(trace_fd_);
        if (!image_out_.empty()) {
            const auto& memory = port_.model().memory();
            std::ofstream(image_out_, std::ios::binary)
                .write(reinterpret_cast<const char*>(memory.data()),
                       static_cast<std::streamsize>(memory.size()));
        }
    }

    sim::SimPort& port() { return port_; }

    // The trace written so far, for a process that a signal may end without its destructors.
    void keep_trace() {
        port_.flush_trace();
        trace_.drain();
    }

  private:
    sim::SimPort port_;
    sim::TraceWriter trace_;
    int trace_fd_ = -1;
    std::string image_out_;
};

}  // namespace fake_device
