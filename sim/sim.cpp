#include "sim/sim.h"

namespace sim {

SimPort the_port;

int finish(int status) {
    return status;
}

void finish_on_signal() {}

}  // namespace sim
