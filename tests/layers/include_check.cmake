# Each case of CASES (written by tests/layers/CMakeLists.txt) preprocesses one header with the
# include folders that the build gives one target, and holds the outcome to the case: found where
# the target's row allows the header, not found where it refuses it.
#
#   cmake -DCXX=compiler -DCASES=include_cases.cmake -DWORK=folder -P include_check.cmake
cmake_minimum_required(VERSION 3.25)

set(wrong "")
set(cases 0)
function(lpt_include_case target header allowed folders)
    set(probe "${WORK}/case${cases}.cpp")
    file(WRITE "${probe}" "#include \"${header}\"\n")
    set(flags "")
    foreach(folder IN LISTS folders)
        list(APPEND flags "-I${folder}")
    endforeach()
    execute_process(COMMAND "${CXX}" -std=c++20 -E -o "${WORK}/case${cases}.i" ${flags}
            "${probe}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(allowed STREQUAL "yes" AND NOT result EQUAL 0)
        set(wrong "${wrong}  ${target} does not find ${header}, which its row allows:\n${output}"
            PARENT_SCOPE)
    elseif(allowed STREQUAL "no" AND result EQUAL 0)
        set(wrong "${wrong}  ${target} finds ${header}, which its row refuses\n" PARENT_SCOPE)
    endif()
    math(EXPR cases "${cases} + 1")
    set(cases ${cases} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK}")
include("${CASES}")
if(cases EQUAL 0)
    message(FATAL_ERROR "no case")
endif()
if(NOT wrong STREQUAL "")
    message(FATAL_ERROR "the build's include folders do not follow the layer table:\n${wrong}")
endif()
message("${cases} cases")
