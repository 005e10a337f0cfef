# Mutation rows of the layer table (layers.cmake) and of what the build makes of it. The format
# and the rules are in tests/mutants/mutants.cmake, which includes this file. An include that the
# table refuses in code that this build compiles does not build at all (the include folders of
# each target are its row's); the rows here are the faults that still build.

# ---- includes that this build does not compile ------------------------------------------------

mutant(NAME layers-reach-from-a-build-without-libelf
    FILE companion/image/elf.cpp
    TEXT [==[#include <libelf.h>
#endif]==]
    WITH [==[#include <libelf.h>
#else
#include "sim/sim.h"
#endif]==]
    BREAKS "lptprog-image built without libelf reaches into the simulator, and a build with libelf cannot see it"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)

mutant(NAME layers-reach-from-another-machine
    FILE platform/hw_port.h
    TEXT [==[#else
#define LPT_DIRECT_IO 0
#endif]==]
    WITH [==[#else
#include "cli/state.h"
#define LPT_DIRECT_IO 0
#endif]==]
    BREAKS "the hardware port reaches into the tool's state on a machine without direct I/O, and an x86 build cannot see it"
    TEST Layers.EveryIncludeOfTheToolFollowsTheTable)

# ---- the table (layers.cmake) ---------------------------------------------------------------

mutant(NAME layers-link-may-use-device
    FILE layers.cmake
    TEXT [==[lpt_part("link" HOLDS link/ USES "cli state" "the seam" wire HEADERS_USE wire)]==]
    WITH [==[lpt_part("link" HOLDS link/ USES device "cli state" "the seam" wire HEADERS_USE wire)]==]
    BREAKS "the line driver may call the device commands above it, and nothing says so"
    TEST Layers.TheTableRefusesWhatGoesAgainstIt)

mutant(NAME layers-test-reads-no-uses
    FILE layers.cmake
    TEXT [==[    string(APPEND lpt_rows "    {\"${name}\", {${holds}}, {${uses}}},\n")]==]
    WITH [==[    string(APPEND lpt_rows "    {\"${name}\", {${holds}}, {}},\n")]==]
    BREAKS "the layer test holds the tree to another table than the build's"
    TEST Layers.TheTableRefusesWhatGoesAgainstIt)

# ---- the include folders that the build gives -----------------------------------------------

mutant(NAME layers-whole-tree-for-every-target
    FILE CMakeLists.txt
    TEXT [==[include(layers.cmake)
]==]
    WITH [==[include(layers.cmake)
include_directories(${CMAKE_SOURCE_DIR})
]==]
    BREAKS "every target sees the whole tree again, and an include against the table builds"
    TEST Layers.EachTargetFindsOnlyTheHeadersItsRowAllows)

mutant(NAME layers-parts-passed-to-linkers
    FILE layers.cmake
    TEXT [==[        target_link_libraries(${target} PRIVATE ${parts})]==]
    WITH [==[        target_link_libraries(${target} PUBLIC ${parts})]==]
    BREAKS "a target sees the parts of every library it links, so the tool's entry may include the port's drivers"
    TEST Layers.EachTargetFindsOnlyTheHeadersItsRowAllows)

mutant(NAME layers-every-part-for-every-target
    FILE layers.cmake
    TEXT [==[        foreach(used IN LISTS LPT_PART_${id}_USES)
            string(MAKE_C_IDENTIFIER "${used}" used_id)
            list(APPEND parts lpt_part_${used_id})]==]
    WITH [==[        foreach(used IN LISTS LPT_PARTS)
            string(MAKE_C_IDENTIFIER "${used}" used_id)
            list(APPEND parts lpt_part_${used_id})]==]
    BREAKS "each target is given every part of the table, and an include against the table builds"
    TEST Layers.EachTargetFindsOnlyTheHeadersItsRowAllows)
