# cmake -DCMAKE=... -DCHECK=packaging/maintainer.cmake -P this
# The maintainer's check, run on its own over a table of values: the forms that Debian's control
# fields take pass, every other stops the configure with a line that names the value.
cmake_minimum_required(VERSION 3.25)

set(taken "lptprog developers <lptprog@example.org>" "Jane Doe <jane.doe@mail.example.net>"
          "J <j@x.io>")
set(refused "lptprog developers" "<jane@example.org>" "Jane Doe" "Jane Doe <>"
            "Jane Doe <jane.example.org>" "Jane Doe <jane@localhost>" "Jane Doe jane@example.org"
            "Jane Doe  <jane@example.org>" "Jane Doe <jane@example.org> and more"
            "Jane <Doe> <jane@example.org>" "")
set(failures "")
foreach(kind taken refused)
    foreach(value IN LISTS ${kind})
        execute_process(COMMAND ${CMAKE} "-DVALUE=${value}" -P ${CHECK}
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE said)
        if(kind STREQUAL "taken" AND NOT result EQUAL 0)
            string(APPEND failures "\n  '${value}' is refused: ${said}")
        elseif(kind STREQUAL "refused" AND result EQUAL 0)
            string(APPEND failures "\n  '${value}' is taken")
        else()
            # CMake wraps its message: compared with every run of blanks as one.
            string(REGEX REPLACE "[ \n]+" " " said "${said}")
            string(REGEX REPLACE "[ \n]+" " " flat "'${value}' is not of the form Name <address>")
            string(FIND "${said}" "${flat}" at)
            if(kind STREQUAL "refused" AND at EQUAL -1)
                string(APPEND failures "\n  '${value}' is refused without its name: ${said}")
            endif()
        endif()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "package maintainer:${failures}")
endif()
