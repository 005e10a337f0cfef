# The mutation check: each change of mutants.cmake made in turn to a scratch copy of the tree,
# which is built once without link-time optimisation (so that a change rebuilds its own file and
# relinks), and held against the test named for it, for which only that test's executable and
# what it runs are built; then, only when that one passes, the whole tree is built and held
# against the whole suite, which stops at its first failure. A change that no test catches, a
# text that does not occur exactly once in its file, or a change that does not build fails the
# check.
#
#   cmake -P tests/mutants/check.cmake [-DJOBS=2] [-DONLY=name]
#
# (CMake itself takes -D only before -P; the settings after it are read here.)
#
# The scratch copy and its build stay in build-mutants/, so that a second run builds only what
# changed since. ONLY runs the one row whose NAME it gives.
cmake_minimum_required(VERSION 3.25)

# A setting after -P reaches the script only as an argument, which CMake does not read: it is
# taken here as if it stood before -P, so that either order runs what it says.
set(after_script FALSE)
math(EXPR last_argument "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last_argument})
    if(after_script AND CMAKE_ARGV${i} MATCHES "^-D([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
        set("${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endif()
    if(CMAKE_ARGV${i} STREQUAL "-P")
        set(after_script TRUE)
    endif()
endforeach()

get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(scratch "${source}/build-mutants/tree")
set(build "${scratch}/build")
# The builds take every core the machine has; the suite's tests run two at a time, as in the
# presets, since some of them race a second process. JOBS sets both.
if(DEFINED JOBS)
    set(BUILD_JOBS ${JOBS})
else()
    set(JOBS 2)
    cmake_host_system_information(RESULT BUILD_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

# ---- the scratch copy ----------------------------------------------------------------------

# The files that git keeps, as they stand in the working tree; a file the copy holds from an
# earlier run is replaced only when it differs, so that the build stays incremental.
execute_process(COMMAND git -C "${source}" ls-files
    OUTPUT_VARIABLE tracked RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "mutants: the tree's files cannot be listed with git")
endif()
string(REPLACE "\n" ";" tracked "${tracked}")
foreach(file IN LISTS tracked)
    if(EXISTS "${source}/${file}")
        get_filename_component(folder "${scratch}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${source}/${file}" "${scratch}/${file}" ONLY_IF_DIFFERENT)
    endif()
endforeach()
# A file that an earlier run copied and the tree has since moved or removed goes too: the build
# would still see it (a source listed by a glob, an include the layer table forbids).
file(GLOB entries RELATIVE "${scratch}" "${scratch}/*")
list(REMOVE_ITEM entries build)
foreach(entry IN LISTS entries)
    set(copied "${entry}")
    if(IS_DIRECTORY "${scratch}/${entry}")
        file(GLOB_RECURSE copied RELATIVE "${scratch}" "${scratch}/${entry}/*")
    endif()
    foreach(file IN LISTS copied)
        if(NOT file IN_LIST tracked OR NOT EXISTS "${source}/${file}")
            file(REMOVE "${scratch}/${file}")
        endif()
    endforeach()
endforeach()

function(run_step what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${scratch}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message("${output}")
        message(FATAL_ERROR "mutants: ${what} failed")
    endif()
endfunction()

# The default preset without link-time optimisation, and at -O2, which builds faster. Without
# link-time optimisation g++ 12 sees an overlap in std::string's copy that is not there
# (-Wrestrict); that warning alone is let go here.
run_step("configuring the scratch build"
    ${CMAKE_COMMAND} --preset default -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS=-Wno-restrict
    -DLPT_REQUIRE_OPTIONAL_LIBRARIES=ON)
run_step("building the unchanged tree" ${CMAKE_COMMAND} --build "${build}" -j ${BUILD_JOBS})

# ---- the rows ------------------------------------------------------------------------------

set(rows 0)
set(failures "")

# ctest on the scratch build; result in `passed`, the first failing test in `failed_test`.
function(run_tests regex)
    execute_process(
        COMMAND ctest --test-dir "${build}" -j ${JOBS} --stop-on-failure --no-tests=error
            ${regex}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(failed "")
    if(output MATCHES "\n[ \t]*[0-9]+ - ([^ \n]+) \\(")
        set(failed "${CMAKE_MATCH_1}")
    endif()
    if(result EQUAL 0)
        set(passed TRUE PARENT_SCOPE)
    else()
        set(passed FALSE PARENT_SCOPE)
    endif()
    set(failed_test "${failed}" PARENT_SCOPE)
endfunction()

# The build of the scratch tree: the whole of it, or (with targets) only those; `built` is
# true when it succeeded.
function(build_scratch)
    set(targets "")
    foreach(target IN LISTS ARGN)
        list(APPEND targets --target "${target}")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" -j ${BUILD_JOBS} ${targets}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        set(built TRUE PARENT_SCOPE)
    else()
        message("${output}")
        set(built FALSE PARENT_SCOPE)
    endif()
endfunction()

function(fail_row name why)
    message("  ${name}: ${why}")
    set_property(GLOBAL APPEND PROPERTY mutant_failures "${name}")
endfunction()

# mutant(NAME n FILE f TEXT t WITH r BREAKS b TEST t): one row of the table. The table is read
# twice: first each row's text is counted and its test noted, then each change is made.
function(mutant)
    cmake_parse_arguments(PARSE_ARGV 0 M "" "NAME;FILE;TEXT;WITH;BREAKS;TEST" "")
    if(DEFINED ONLY AND NOT M_NAME STREQUAL ONLY)
        return()
    endif()
    if(mutant_pass STREQUAL "tests")
        set_property(GLOBAL APPEND PROPERTY mutant_tests "${M_TEST}")
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY mutant_rows "${M_NAME}")
    set(path "${scratch}/${M_FILE}")
    if(NOT EXISTS "${path}")
        fail_row("${M_NAME}" "${M_FILE} is not there")
        return()
    endif()
    file(READ "${path}" original)
    string(LENGTH "${original}" whole)
    string(LENGTH "${M_TEXT}" length)
    string(REPLACE "${M_TEXT}" "" without "${original}")
    string(LENGTH "${without}" rest)
    if(length EQUAL 0)
        fail_row("${M_NAME}" "no text to change")
        return()
    endif()
    math(EXPR count "(${whole} - ${rest}) / ${length}")
    if(NOT count EQUAL 1)
        fail_row("${M_NAME}" "its text occurs ${count} times in ${M_FILE}, not once")
        return()
    endif()

    get_property(listed GLOBAL PROPERTY "mutant_listed_${M_TEST}")
    if(NOT listed)
        fail_row("${M_NAME}" "${M_TEST} is no test of the build")
        return()
    endif()

    string(REPLACE "${M_TEXT}" "${M_WITH}" changed "${original}")
    file(WRITE "${path}" "${changed}")
    # The named test's executable first (with what it runs); the rest of the tree only when
    # that test does not catch the change.
    get_property(target GLOBAL PROPERTY "mutant_target_${M_TEST}")
    build_scratch(${target})
    if(NOT built)
        file(WRITE "${path}" "${original}")
        fail_row("${M_NAME}" "the change does not build")
        return()
    endif()
    run_tests("-R;^${M_TEST}$")
    if(passed AND target)
        build_scratch()
        if(NOT built)
            file(WRITE "${path}" "${original}")
            fail_row("${M_NAME}" "the change does not build")
            return()
        endif()
    endif()
    # The suite's quick check of this table fails on every change, since the change takes its
    # own row's text away: it would catch them all, so the suite that a change faces leaves it
    # out.
    if(passed)
        run_tests("-E;^MutationTable\\.")
        if(passed)
            fail_row("${M_NAME}" "no test catches it (${M_BREAKS})")
        else()
            message("  ${M_NAME}: caught by ${failed_test}, not by ${M_TEST}")
        endif()
    else()
        message("  ${M_NAME}: caught by ${M_TEST}")
    endif()
    file(WRITE "${path}" "${original}")
endfunction()

# Every named test must pass on the tree as it is, or it would seem to catch every change.
set(mutant_pass "tests")
include("${CMAKE_CURRENT_LIST_DIR}/mutants.cmake")
get_property(named GLOBAL PROPERTY mutant_tests)
list(REMOVE_DUPLICATES named)
list(JOIN named "|" named)
run_tests("-R;^(${named})$")
if(NOT passed)
    message(FATAL_ERROR "mutants: ${failed_test} fails on the unchanged tree")
endif()

# Each named test's executable, the target that a row builds before it runs the test (its
# dependencies bring the programs that the test runs), and whether the build lists the test at
# all: one that it does not list fails for want of any test, which would look like catching the
# change, so such a row fails instead.
execute_process(COMMAND ctest --test-dir "${build}" --show-only=json-v1 -R "^(${named})$"
    OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "mutants: the scratch build's tests cannot be listed")
endif()
string(JSON count LENGTH "${listing}" tests)
if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON test_name GET "${listing}" tests ${i} name)
        set_property(GLOBAL PROPERTY "mutant_listed_${test_name}" TRUE)
        string(JSON executable GET "${listing}" tests ${i} command 0)
        # A test run by a program from outside the build (cmake -P, say) builds the whole tree.
        string(FIND "${executable}" "${build}/" in_build)
        if(in_build EQUAL 0)
            get_filename_component(target "${executable}" NAME)
            set_property(GLOBAL PROPERTY "mutant_target_${test_name}" "${target}")
        endif()
    endforeach()
endif()

set(mutant_pass "changes")
message("mutants: each change against its test")
include("${CMAKE_CURRENT_LIST_DIR}/mutants.cmake")

# The tree as it was, built again, so that the next run starts from it.
run_step("building the unchanged tree again" ${CMAKE_COMMAND} --build "${build}" -j ${BUILD_JOBS})
get_property(all GLOBAL PROPERTY mutant_rows)
get_property(failed GLOBAL PROPERTY mutant_failures)
list(LENGTH all total)
list(LENGTH failed bad)
if(total EQUAL 0)
    message(FATAL_ERROR "mutants: no row was run")
endif()
if(bad GREATER 0)
    message(FATAL_ERROR "mutants: ${bad} of ${total} changes not caught or not applied: ${failed}")
endif()
message("mutants: all ${total} changes caught")
