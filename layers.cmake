# The layer table: the parts of the tree, the files each holds and the parts whose files it may
# include. It is the one place that says who may use whom. The build gives each target exactly
# the headers that the row of its files allows, so that an include against the table does not
# compile, and tests/layers holds every include of the tree against the same rows, also those
# that this build does not compile.
#
# lpt_part(NAME HOLDS place... [USES part...] [HEADERS_USE part...]): a folder ("link/") or
# single files ("cli/state.h"); a file belongs to the part that names it most closely, a file
# named alone before its folder. Within its own part a file includes freely. HEADERS_USE names
# the parts of USES that the part's own headers include, which a part that uses it is given too.
# Bottom up; nothing calls upward.

set(LPT_PARTS "")
function(lpt_part name)
    cmake_parse_arguments(PARSE_ARGV 1 P "" "" "HOLDS;USES;HEADERS_USE")
    # The names and places go into the test's C++ source as they stand.
    if(NOT name MATCHES "^[A-Za-z0-9 '_-]+$" OR name IN_LIST LPT_PARTS)
        message(FATAL_ERROR "layers.cmake: \"${name}\" is no new part's name")
    endif()
    if(NOT P_HOLDS OR P_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "layers.cmake: ${name}: HOLDS, USES and HEADERS_USE only, and a place")
    endif()
    foreach(place IN LISTS P_HOLDS)
        if(NOT place MATCHES "^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/?$")
            message(FATAL_ERROR "layers.cmake: ${name}: \"${place}\" is no place in the tree")
        endif()
    endforeach()
    foreach(used IN LISTS P_HEADERS_USE)
        if(NOT used IN_LIST P_USES)
            message(FATAL_ERROR "layers.cmake: ${name}: its headers use ${used}, which it does not")
        endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(LPT_PARTS ${LPT_PARTS} "${name}" PARENT_SCOPE)
    set(LPT_PART_${id}_HOLDS ${P_HOLDS} PARENT_SCOPE)
    set(LPT_PART_${id}_USES ${P_USES} PARENT_SCOPE)
    set(LPT_PART_${id}_HEADERS_USE ${P_HEADERS_USE} PARENT_SCOPE)
endfunction()

# The facts of the wire, for every folder of the tool, the drivers and the companions.
lpt_part("wire" HOLDS wire/)
# Helpers of the process and its text that know nothing of the device.
lpt_part("util" HOLDS util/)
# The seam between the tool and the machine, implemented once for the real port and once for the
# simulator.
lpt_part("the seam" HOLDS platform/platform.h)
# Where a companion finds the adapter's lines on the port it was given.
lpt_part("the port's wiring" HOLDS platform/port_wiring.h)
# Where a written file goes: one resolution of a path, for the simulator's files, the records of
# a real run and the companions' output alike.
lpt_part("paths" HOLDS paths/)
# The real port and the console; its drivers too (platform/drivers/). The records of a run go
# where paths resolves them, as the simulator's do.
lpt_part("platform" HOLDS platform/ USES "the seam" "the port's wiring" wire paths util)
lpt_part("cli state" HOLDS cli/state.h cli/state.cpp cli/texts.cpp)
lpt_part("hex" HOLDS hex/ USES "cli state" wire HEADERS_USE "cli state" wire)
lpt_part("link" HOLDS link/ USES "cli state" "the seam" wire HEADERS_USE wire)
# The seam for the interrupt pair around the start-up.
lpt_part("device" HOLDS device/ USES link "cli state" "the seam" wire)
lpt_part("cli bottom half" HOLDS cli/base.h cli/error.cpp cli/prompt.cpp
    USES "cli state" "the seam" wire HEADERS_USE "cli state")
# The seam for the rest and in-use writes that end each command and the interrupt pair around
# each block's program step: the commands write the port themselves.
lpt_part("commands" HOLDS commands/
    USES device hex "cli bottom half" "cli state" "the seam" wire)
lpt_part("cli top half" HOLDS cli/cli.h cli/dispatch.cpp cli/main.cpp
    USES commands "cli bottom half" "cli state" "the seam" wire
    HEADERS_USE "cli bottom half" "cli state")
# The simulated adapter and device: the independent side, which knows nothing of the tool and
# shares only the helpers that know nothing of the device.
lpt_part("sim" HOLDS sim/ USES paths util HEADERS_USE paths)
lpt_part("sim's side of the seam" HOLDS sim/sim_port.cpp USES sim "the seam")
lpt_part("sim entry" HOLDS sim/main.cpp USES sim "cli top half" "the seam")
lpt_part("companion" HOLDS companion/
    USES device link hex "cli state" "the seam" "the port's wiring" wire paths util)

# The folders of the tree that hold no part of the tool: none of their includes is checked, and
# their targets see the whole tree.
set(LPT_UNCHECKED_FOLDERS tests bench examples docs)

# ---- what the build makes of the table ---------------------------------------------------------

foreach(name IN LISTS LPT_PARTS)
    string(MAKE_C_IDENTIFIER "${name}" id)
    foreach(used IN LISTS LPT_PART_${id}_USES)
        if(NOT used IN_LIST LPT_PARTS)
            message(FATAL_ERROR "layers.cmake: ${name} uses ${used}, which is no part")
        endif()
    endforeach()
endforeach()

# Each part's headers as a folder of their own, links into the tree of only the places the part
# holds, made again at each configure; lpt_part_ID hands that folder, with the folders of what
# the part's headers use, to the targets that may use the part.
set(lpt_layer_trees "${CMAKE_BINARY_DIR}/layers/trees")
file(REMOVE_RECURSE "${lpt_layer_trees}")
foreach(name IN LISTS LPT_PARTS)
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(tree "${lpt_layer_trees}/${id}")
    file(MAKE_DIRECTORY "${tree}")
    foreach(place IN LISTS LPT_PART_${id}_HOLDS)
        string(REGEX REPLACE "/$" "" place "${place}")
        get_filename_component(folder "${tree}/${place}" DIRECTORY)
        # A place inside a folder that the part holds too would be made through the link, in the
        # source tree itself.
        if(IS_SYMLINK "${folder}")
            message(FATAL_ERROR "layers.cmake: ${name} holds ${place} twice")
        endif()
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${place}" "${tree}/${place}" SYMBOLIC)
    endforeach()
    add_library(lpt_part_${id} INTERFACE)
    target_include_directories(lpt_part_${id} INTERFACE "${tree}")
    foreach(used IN LISTS LPT_PART_${id}_HEADERS_USE)
        string(MAKE_C_IDENTIFIER "${used}" used_id)
        target_link_libraries(lpt_part_${id} INTERFACE lpt_part_${used_id})
    endforeach()
endforeach()

# The table as the layer test reads it.
set(lpt_rows "")
foreach(name IN LISTS LPT_PARTS)
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(holds "")
    foreach(place IN LISTS LPT_PART_${id}_HOLDS)
        list(APPEND holds "\"${place}\"")
    endforeach()
    set(uses "")
    foreach(used IN LISTS LPT_PART_${id}_USES)
        list(APPEND uses "\"${used}\"")
    endforeach()
    list(JOIN holds ", " holds)
    list(JOIN uses ", " uses)
    string(APPEND lpt_rows "    {\"${name}\", {${holds}}, {${uses}}},\n")
endforeach()
set(lpt_unchecked "")
foreach(folder IN LISTS LPT_UNCHECKED_FOLDERS)
    list(APPEND lpt_unchecked "\"${folder}\"")
endforeach()
list(JOIN lpt_unchecked ", " lpt_unchecked)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/layers/table/layer_table.inc" CONTENT
"// The layer table of layers.cmake, written there for this build.
const std::vector<Part> LAYERS = {
@lpt_rows@};
constexpr std::string_view UNCHECKED_FOLDERS[] = {@lpt_unchecked@};
" @ONLY)
set(LPT_LAYER_TABLE_DIR "${CMAKE_BINARY_DIR}/layers/table")

# The part that holds a file (a path from the top of the tree), in `result`; empty for none.
function(lpt_part_of file result)
    set(found "")
    set(alone FALSE)
    foreach(name IN LISTS LPT_PARTS)
        string(MAKE_C_IDENTIFIER "${name}" id)
        foreach(place IN LISTS LPT_PART_${id}_HOLDS)
            if(place MATCHES "/$")
                string(LENGTH "${place}" length)
                string(SUBSTRING "${file}" 0 ${length} start)
                if(NOT start STREQUAL place)
                    continue()
                endif()
                set(by_name FALSE)
            elseif(file STREQUAL place)
                set(by_name TRUE)
            else()
                continue()
            endif()
            if(found STREQUAL "" OR (by_name AND NOT alone))
                set(found "${name}")
                set(alone ${by_name})
            endif()
        endforeach()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Every target that compiles files of the tool (all the folders but the unchecked ones) gets the
# parts that the row of its files allows, and no include folder else. Run once every folder has
# made its targets.
function(lpt_apply_layers folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${subfolder}")
        string(REGEX REPLACE "/.*" "" top "${relative}")
        if(NOT top IN_LIST LPT_UNCHECKED_FOLDERS)
            lpt_apply_layers("${subfolder}")
        endif()
    endforeach()
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(part "")
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<")
                continue()
            endif()
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
            file(RELATIVE_PATH source "${CMAKE_SOURCE_DIR}" "${source}")
            lpt_part_of("${source}" source_part)
            if(source_part STREQUAL "")
                message(FATAL_ERROR "layers.cmake: ${target} compiles ${source}, which no part holds")
            endif()
            if(NOT part STREQUAL "" AND NOT part STREQUAL source_part)
                message(FATAL_ERROR
                    "layers.cmake: ${target} compiles files of ${part} and of ${source_part}")
            endif()
            set(part "${source_part}")
        endforeach()
        if(part STREQUAL "")
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "${part}" id)
        set(parts lpt_part_${id})
        foreach(used IN LISTS LPT_PART_${id}_USES)
            string(MAKE_C_IDENTIFIER "${used}" used_id)
            list(APPEND parts lpt_part_${used_id})
        endforeach()
        target_link_libraries(${target} PRIVATE ${parts})
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL lpt_apply_layers "${CMAKE_SOURCE_DIR}")
