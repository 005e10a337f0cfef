# Changes to the tool's source that a test must catch, one row each: the file, the exact text
# (it must occur once in the file), what it becomes, what that breaks, and the test that is
# expected to fail. tests/mutants/check.cmake makes them one at a time. When a change of yours
# moves a text that a row names, change the row so that it still breaks the same behaviour.
#
# The rows live beside the tests of the folder whose source they change, one file a folder;
# this file includes them in the order of the tool's layers. A new folder adds its file here.

include("${CMAKE_CURRENT_LIST_DIR}/../cli/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../link/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../device/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../hex/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../e2e/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../hw/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../util/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../paths/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../sim/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../companion/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../package/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../layers/mutants.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/check_rows.cmake")
