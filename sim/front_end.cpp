// Setting up a run of lptprog-sim and finishing it.
#include "sim/front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim/image.h"
#include "sim/sim.h"

namespace sim {

namespace {

// The run's files. The image state is plain storage, not the heap, for the signal path.
ImageFile image;
std::string image_name, trace_name, vcd_name;
std::unique_ptr<TraceWriter> trace;
std::unique_ptr<VcdWriter> vcd;
std::vector<char*> tool_arguments;
volatile std::sig_atomic_t finishing = 0;

bool set_up(const Options& o, std::string* error) {
    DeviceModel& model = the_port.model();
    model.set_identifier(o.id);
    model.set_busy_pulses(o.busy);
    model.set_hang_at(o.hang_at);
    for (const auto& [address, value] : o.stuck) model.set_stuck(address, value);
    model.set_absent(o.absent);

    std::string reason;
    if (o.image != nullptr) {
        image_name = o.image;
        if (!image.open(o.image, &model.memory(), &reason)) {
            *error = "lptprog-sim: --image " + image_name + ": " + reason;
            return false;
        }
    }
    if (o.trace != nullptr) {
        trace_name = o.trace;
        trace = std::make_unique<TraceWriter>();
        if (!trace->open(o.trace, &reason)) {
            *error = "lptprog-sim: --trace " + trace_name + ": " + reason;
            return false;
        }
    }
    if (o.vcd != nullptr) {
        vcd_name = o.vcd;
        vcd = std::make_unique<VcdWriter>();
        std::uint8_t initial =
            VcdWriter::state(the_port.data_register(), model.return_line(), false);
        if (!vcd->open(o.vcd, initial, &reason)) {
            *error = "lptprog-sim: --vcd " + vcd_name + ": " + reason;
            return false;
        }
    }
    the_port.attach_trace(trace.get());
    the_port.attach_vcd(vcd.get());
    the_port.interrupt_at(o.interrupt_at, o.interrupt_signal);
    return true;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", O_RDWR);
            if (opened != -1 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

bool start(int argc, char** argv, int* tool_argc, char*** tool_argv) {
    open_standard_descriptors();
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        say(error);
        return false;
    }
    if (options.help) std::exit(print_help());
    if (!set_up(options, &error)) {
        image.discard();
        say(error);
        return false;
    }
    // The tool shows the simulator's own name in its usage text.
    tool_arguments.assign(1, argc > 0 ? argv[0] : nullptr);
    for (int i = options.tool_first; i < argc; ++i) tool_arguments.push_back(argv[i]);
    tool_arguments.push_back(nullptr);
    *tool_argc = static_cast<int>(tool_arguments.size()) - 1;
    *tool_argv = tool_arguments.data();
    return true;
}

int finish(int status) {
    finishing = 1;
    bool failed = false;
    std::string reason;
    the_port.attach_trace(nullptr);
    the_port.attach_vcd(nullptr);
    if (trace && !trace->close(&reason)) {
        say("lptprog-sim: --trace " + trace_name + ": " + reason);
        failed = true;
    }
    if (vcd) {
        vcd->end(the_port.accesses());
        if (!vcd->close(&reason)) {
            say("lptprog-sim: --vcd " + vcd_name + ": " + reason);
            failed = true;
        }
    }
    if (image.is_open() && !image.write_back(the_port.model().memory().data(), &reason)) {
        say("lptprog-sim: --image " + image_name + ": " + reason);
        failed = true;
    }
    for (const std::string& line : the_port.checker().lines()) std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (the_port.checker().count() > 0) return 3;
    return failed ? 2 : status;
}

void finish_on_signal() {
    if (finishing) return;
    finishing = 1;
    the_port.flush_trace();
    if (trace) trace->drain();
    if (vcd) {
        vcd->end(the_port.accesses());
        vcd->drain();
    }
    if (image.is_open() && image.write_back_from_signal(the_port.model().memory().data()) != 0) {
        LineBuffer line;
        line.add("lptprog-sim: --image ").add(image.target()).add(": cannot write back\n");
        write_all(STDERR_FILENO, line.data(), line.size());
    }
    the_port.checker().write_lines(STDERR_FILENO);
}

}  // namespace sim
