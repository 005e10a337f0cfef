# cmake -DBUILD=... -DOUT=... -DVERSION=... -DCPACK=... -DDPKG_DEB=... -DDPKG=... -P this
# Builds lptprog_VERSION_ARCH.deb from the build in BUILD into OUT and holds what dpkg-deb reads
# of it against what the package must be: every file in its place, and the control fields.
cmake_minimum_required(VERSION 3.25)

function(fail what)
    message(FATAL_ERROR "package: ${what}")
endfunction()

function(run output)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        fail("${ARGN} failed (${result}): ${err}")
    endif()
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUT}")
run(arch ${DPKG} --print-architecture)
run(ignored ${CPACK} -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${OUT}")
set(deb "${OUT}/lptprog_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
    file(GLOB made "${OUT}/*.deb")
    fail("no ${deb}; cpack made: ${made}")
endif()

# The files, whole: the paths that dpkg-deb -c lists (its last column), in order.
run(listing ${DPKG_DEB} -c "${deb}")
string(REPLACE "\n" ";" lines "${listing}")
set(paths "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* \\./" "/" path "${line}")
    list(APPEND paths "${path}")
endforeach()
set(expected
    /usr/ /usr/bin/ /usr/bin/lptprog /usr/bin/lptprog-image /usr/bin/lptprog-pins
    /usr/bin/lptprog-sim /usr/lib/ /usr/lib/udev/ /usr/lib/udev/rules.d/
    /usr/lib/udev/rules.d/60-lptprog.rules /usr/share/ /usr/share/doc/ /usr/share/doc/lptprog/
    /usr/share/doc/lptprog/README.md /usr/share/doc/lptprog/hardware-setup.md
    /usr/share/doc/lptprog/wiring.md /usr/share/man/ /usr/share/man/man1/
    /usr/share/man/man1/lptprog-image.1 /usr/share/man/man1/lptprog-pins.1
    /usr/share/man/man1/lptprog-sim.1 /usr/share/man/man1/lptprog.1)
if(NOT paths STREQUAL expected)
    string(REPLACE ";" "\n  " got "${paths}")
    string(REPLACE ";" "\n  " want "${expected}")
    fail("the package holds\n  ${got}\nwhere it must hold\n  ${want}")
endif()
# The executables run as installed, with the rights an installed program has.
foreach(line IN LISTS lines)
    if(line MATCHES "\\./usr/bin/." AND NOT line MATCHES "^-rwxr-xr-x root/root ")
        fail("not an executable of root's, mode 0755: ${line}")
    endif()
    if(line MATCHES "\\./usr/(share|lib)/.*[^/]$" AND NOT line MATCHES "^-rw-r--r-- root/root ")
        fail("not a file of root's, mode 0644: ${line}")
    endif()
endforeach()

# The control fields.
foreach(field IN ITEMS Package Version Architecture Maintainer Section Depends Description)
    run(value ${DPKG_DEB} -f "${deb}" ${field})
    set(field_${field} "${value}")
endforeach()
set(wanted_Package lptprog)
set(wanted_Version ${VERSION})
set(wanted_Architecture ${arch})
set(wanted_Maintainer "lptprog developers")
set(wanted_Section electronics)
foreach(field IN ITEMS Package Version Architecture Maintainer Section)
    if(NOT field_${field} STREQUAL wanted_${field})
        fail("${field} is '${field_${field}}', not '${wanted_${field}}'")
    endif()
endforeach()
if(NOT field_Depends MATCHES "(^|, )libc6 \\(>= [0-9.]+\\)")
    fail("Depends does not name the C library: '${field_Depends}'")
endif()
if(NOT field_Description MATCHES "^read, erase, program and verify a 16 KiB serial memory device")
    fail("Description: '${field_Description}'")
endif()

# The udev rule is the one in docs/.
file(REMOVE_RECURSE "${OUT}/root")
file(MAKE_DIRECTORY "${OUT}/root")
run(ignored ${DPKG_DEB} -x "${deb}" "${OUT}/root")
file(READ "${OUT}/root/usr/lib/udev/rules.d/60-lptprog.rules" installed)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../docs/60-lptprog.rules" source)
if(NOT installed STREQUAL source)
    fail("the installed udev rule is not docs/60-lptprog.rules")
endif()
message(STATUS "package: ${deb} holds what it must")
