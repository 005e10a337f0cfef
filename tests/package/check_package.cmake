# cmake -DBUILD=... -DOUT=... -DVERSION=... -DMAINTAINER=... -DCPACK=... -DDPKG_DEB=... -DDPKG=...
#       -DGZIP=... -DPARSECHANGELOG=... [-DLINTIAN=...] -P this
# Builds lptprog_VERSION_ARCH.deb from the build in BUILD into OUT and holds what dpkg-deb reads
# of it against what the package must be: every file in its place and as the tree has it, the
# control fields, the copyright file in Debian's machine-readable form, the changelog as Debian
# parses it, and no error or warning of lintian's (where it is installed).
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
    /usr/share/doc/lptprog/README.md /usr/share/doc/lptprog/changelog.gz
    /usr/share/doc/lptprog/copyright /usr/share/doc/lptprog/examples/
    /usr/share/doc/lptprog/examples/bad-digit.hex /usr/share/doc/lptprog/examples/extended-address.hex
    /usr/share/doc/lptprog/examples/full.hex /usr/share/doc/lptprog/examples/partial.hex
    /usr/share/doc/lptprog/hardware-setup.md
    /usr/share/doc/lptprog/wiring.md /usr/share/man/ /usr/share/man/man1/
    /usr/share/man/man1/lptprog-image.1.gz /usr/share/man/man1/lptprog-pins.1.gz
    /usr/share/man/man1/lptprog-sim.1.gz /usr/share/man/man1/lptprog.1.gz)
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
set(wanted_Maintainer "${MAINTAINER}")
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
# The synopsis within 80 columns, and every line of the long description too, as the control
# file holds it (dpkg-deb gives each with its leading blank).
string(REPLACE "\n" ";" description_lines "${field_Description}")
list(POP_FRONT description_lines synopsis)
string(LENGTH "${synopsis}" columns)
if(columns GREATER 80)
    fail("the Description's synopsis is ${columns} columns wide")
endif()
foreach(line IN LISTS description_lines)
    string(LENGTH "${line}" columns)
    if(columns GREATER 80)
        fail("a line of the Description is ${columns} columns wide: '${line}'")
    endif()
endforeach()

# The udev rule is the one in docs/.
file(REMOVE_RECURSE "${OUT}/root")
file(MAKE_DIRECTORY "${OUT}/root")
run(ignored ${DPKG_DEB} -x "${deb}" "${OUT}/root")
file(READ "${OUT}/root/usr/lib/udev/rules.d/60-lptprog.rules" installed)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../docs/60-lptprog.rules" source)
if(NOT installed STREQUAL source)
    fail("the installed udev rule is not docs/60-lptprog.rules")
endif()
set(root "${OUT}/root")
set(doc "${root}/usr/share/doc/lptprog")
function(same_as_source installed source what)
    file(READ "${installed}" got)
    file(READ "${source}" want)
    if(NOT got STREQUAL want)
        fail("${what} is not ${source}")
    endif()
endfunction()
function(gunzipped gz into)
    execute_process(COMMAND ${GZIP} -dc "${gz}" OUTPUT_FILE "${into}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        fail("${gz} is no gzip file")
    endif()
endfunction()

# The manual pages, gzipped, are the tree's; so are the examples that they run.
foreach(page lptprog.1 lptprog-image.1 lptprog-pins.1 lptprog-sim.1)
    gunzipped("${root}/usr/share/man/man1/${page}.gz" "${OUT}/${page}")
    same_as_source("${OUT}/${page}" "${SOURCE}/docs/${page}" "the installed ${page}")
endforeach()
foreach(example bad-digit.hex extended-address.hex full.hex partial.hex)
    same_as_source("${doc}/examples/${example}" "${SOURCE}/examples/${example}"
                   "the installed example ${example}")
endforeach()

# What the pages name under the package's documents is there: the examples they run, the
# documents they point to.
foreach(page lptprog.1 lptprog-image.1 lptprog-pins.1 lptprog-sim.1)
    file(READ "${OUT}/${page}" text)
    string(REGEX MATCHALL "/usr/share/doc/lptprog/[A-Za-z0-9_./-]*[A-Za-z0-9_]" named "${text}")
    foreach(path IN LISTS named)
        if(NOT EXISTS "${root}${path}")
            fail("${page} names ${path}, which the package does not hold")
        endif()
    endforeach()
endforeach()

# The copyright file: Debian's machine-readable form, its license the text of LICENSE.
file(READ "${doc}/copyright" copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    fail("the copyright file is not in Debian's machine-readable form:\n${copyright}")
endif()
if(NOT copyright MATCHES "\nFiles: \\*\nCopyright: [0-9]+ the lptprog developers\nLicense: Expat\n")
    fail("the copyright file does not give every file to the lptprog developers under Expat")
endif()
if(copyright MATCHES "\n[ \t]+\n")
    fail("the copyright file holds a line of blanks, which ends its paragraph; an empty line of "
         "the license is a lone dot")
endif()
string(REGEX REPLACE "^.*\n\nLicense: Expat\n" "" license "${copyright}")
string(REGEX REPLACE "\n \\.\n" "\n\n" license "${license}")
string(REGEX REPLACE "(^|\n) " "\\1" license "${license}")
file(READ "${SOURCE}/LICENSE" source_license)
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" source_license "${source_license}")
if(NOT license STREQUAL source_license)
    fail("the copyright file's license is not the text of LICENSE:\n${license}")
endif()

# The changelog, as Debian reads it: this version, by the package's maintainer.
gunzipped("${doc}/changelog.gz" "${OUT}/changelog")
foreach(field IN ITEMS Version Maintainer)
    run(value ${PARSECHANGELOG} -l "${OUT}/changelog" -S ${field})
    if(NOT value STREQUAL wanted_${field})
        fail("the changelog's ${field} is '${value}', not '${wanted_${field}}'")
    endif()
endforeach()

# Debian's own checks of a package: no error and no warning.
if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --no-cfg "${deb}" OUTPUT_VARIABLE hints
                    ERROR_VARIABLE ignored)
    string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" flaws "${hints}")
    if(flaws)
        string(REPLACE ";" "" flaws "${flaws}")
        fail("lintian finds:${flaws}")
    endif()
else()
    message(STATUS "package: lintian not found, not run")
endif()
message(STATUS "package: ${deb} holds what it must")
