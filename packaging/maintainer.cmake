# The package's maintainer as Debian's control fields take it: a name, a blank and an address in
# angle brackets ("Jane Doe <jane@example.org>"). A value of any other form stops the configure,
# since a package without an address is no package that anyone can answer for.
function(lpt_check_maintainer value)
    if(NOT value MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
        message(FATAL_ERROR "LPT_PACKAGE_MAINTAINER '${value}' is not of the form "
                            "Name <address>: set it to the packager's name and address")
    endif()
endfunction()

# cmake -DVALUE=... -P packaging/maintainer.cmake: the check alone, for its test.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    lpt_check_maintainer("${VALUE}")
endif()
