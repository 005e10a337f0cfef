// Every test process, and every child it starts, begins with the break signals at their
// defaults, whatever the shell that started the test run did with them (a background job of a
// script inherits SIGINT ignored, and the tool keeps an ignored break ignored).
#include <csignal>

namespace {

const bool signals_at_default = [] {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    return true;
}();

}  // namespace
