# The check of the mutation table held to a table of rows that do not fit the tree, one fault
# each (tests/mutants/table_cases), beside rows that fit: each such row is named with its reason
# and no other, and the check fails.
#
#   cmake -DCHECK=tests/mutants/table_check.cmake -DCASES=tests/mutants/table_cases -P this
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE=${CASES} -DTABLE=${CASES}/table.cmake
        "-DTESTS=Present.Test;Other.Test" -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
    "  text-twice: its text occurs 2 times in sample.txt, not once"
    "  text-gone: its text occurs 0 times in sample.txt, not once"
    "  file-gone: moved.txt is not a file of the tree"
    "  folder-for-file: tests is not a file of the tree"
    "  fits: a second row of that name"
    "  no-change: no WITH"
    "  same-change: its change leaves the text as it is"
    "  no-breaks: no BREAKS"
    "  no-test: no TEST"
    "  test-renamed: names Present.TestRenamed, which is no test of the build or the tests' sources"
    "  test-left-out: Declared.ButLeftOut is left out of this build"
    "  stray-word: words that are no field: TESTS")
# The rows' lines, before the check's closing error.
string(FIND "${output}" "CMake Error" end)
string(SUBSTRING "${output}" 0 ${end} rows)
string(REGEX MATCHALL "(^|\n)  [^\n]*" found "${rows}")
list(TRANSFORM found REPLACE "^\n" "")

set(wrong "")
if(result EQUAL 0)
    string(APPEND wrong "the check passed\n")
endif()
if(NOT output MATCHES "11 of 14 rows do not fit the tree")
    string(APPEND wrong "the check does not count 11 of 14 rows\n")
endif()
if(NOT found STREQUAL expected)
    list(JOIN expected "\n" want)
    list(JOIN found "\n" got)
    string(APPEND wrong "the rows named are not those expected\nexpected:\n${want}\nfound:\n${got}\n")
endif()
if(NOT wrong STREQUAL "")
    message(FATAL_ERROR "${wrong}whole output:\n${output}")
endif()
