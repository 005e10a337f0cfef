# Mutation rows of the layer table (tests/layers). The format and the rules are in
# tests/mutants/mutants.cmake, which includes this file.

# ---- the layer table (tests/layers) ----------------------------------------------------------

mutant(NAME layers-command-reaches-entry
    FILE commands/read.cpp
    TEXT [==[#include "cli/base.h"]==]
    WITH [==[#include "cli/cli.h"]==]
    BREAKS "a command includes the tool's entry above it, and nothing says so"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)

mutant(NAME layers-platform-reaches-sim
    FILE platform/hw_port.cpp
    TEXT [==[#include "platform/privileges.h"]==]
    WITH [==[#include "platform/privileges.h"
#include "sim/sim.h"]==]
    BREAKS "the hardware port reaches into the simulator, and nothing says so"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)
