# Mutation rows of the build, the package and the manual pages (CMakeLists.txt, docs/). The format
# and the rules are in tests/mutants/mutants.cmake, which includes this file.

# ---- the package --------------------------------------------------------------------------

mutant(NAME package-without-udev-rule
    FILE packaging/CMakeLists.txt
    TEXT [==[install(FILES ${PROJECT_SOURCE_DIR}/docs/60-lptprog.rules DESTINATION lib/udev/rules.d)]==]
    WITH [==[]==]
    BREAKS "the package leaves out the udev rule that gives the ports to group lp"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-docs-elsewhere
    FILE packaging/CMakeLists.txt
    TEXT [==[${lpt_made}/copyright ${lpt_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})]==]
    WITH [==[${lpt_made}/copyright ${lpt_changelog}
        DESTINATION share/lptprog)]==]
    BREAKS "the docs that the pages point to are not where the pages say"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-pages-uncompressed
    FILE packaging/CMakeLists.txt
    TEXT [==[    if(LPT_GZIP)]==]
    WITH [==[    if(FALSE)]==]
    BREAKS "the package's manual pages and changelog are not gzipped, as Debian wants them"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-without-copyright
    FILE packaging/CMakeLists.txt
    TEXT [==[${lpt_made}/copyright ${lpt_changelog}]==]
    WITH [==[${lpt_changelog}]==]
    BREAKS "the package holds no copyright file, so nobody may know that it may be used and packaged"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-license-paragraphs-blank
    FILE packaging/CMakeLists.txt
    TEXT [==[string(REPLACE "\n\n" "\n.\n" lpt_license "${lpt_license}")]==]
    WITH [==[]==]
    BREAKS "the copyright file's license ends at its first paragraph, as Debian reads it"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-maintainer-fixed
    FILE packaging/CMakeLists.txt
    TEXT [==[set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LPT_PACKAGE_MAINTAINER}")]==]
    WITH [==[set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lptprog developers")]==]
    BREAKS "the package's Maintainer field has no address, whatever the packager set"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-changelog-other-maintainer
    FILE packaging/changelog.in
    TEXT [==[ -- @LPT_PACKAGE_MAINTAINER@]==]
    WITH [==[ -- Someone Else <someone@example.net>]==]
    BREAKS "the changelog names another maintainer than the package does"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-description-wide
    FILE packaging/CMakeLists.txt
    TEXT [==[    "lptprog drives a 16 KiB serially programmed memory device in an adapter\n"]==]
    WITH [==[    "lptprog drives a 16 KiB serially programmed memory device in an adapter "]==]
    BREAKS "a line of the package's description is wider than 80 columns"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-without-examples
    FILE packaging/CMakeLists.txt
    TEXT [==[install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)]==]
    WITH [==[]==]
    BREAKS "the package leaves out the examples that the manual pages run"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-maintainer-unchecked
    FILE packaging/maintainer.cmake
    TEXT [==[    if(NOT value MATCHES]==]
    WITH [==[    if(FALSE AND NOT value MATCHES]==]
    BREAKS "a Maintainer without an address is taken, and the package built with it"
    TEST Package.MaintainerIsANameAndAnAddress)

mutant(NAME page-example-not-shipped
    FILE docs/lptprog-sim.1
    TEXT [==[lptprog-sim \-\-image demo.bin \-\- \e
    /usr/share/doc/lptprog/examples/full.hex]==]
    WITH [==[lptprog-sim \-\-image demo.bin \-\- \e
    /usr/share/doc/lptprog/examples/demo.hex]==]
    BREAKS "man lptprog-sim's example programs a file that the package does not ship"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

# ---- the manual pages and the way out of the prompt -----------------------------------------

mutant(NAME page-bare-backslash
    FILE docs/lptprog.1
    TEXT [==[lptprog firmware.hex </dev/null \e]==]
    WITH [==[lptprog firmware.hex </dev/null \]==]
    BREAKS "an example line of lptprog.1 ends in a bare backslash and renders as one long line"
    TEST ManualPages.RenderWithoutAWarningWithinEightyColumns)

mutant(NAME page-ftdi-products-stale
    FILE docs/lptprog.1
    TEXT [==[and serial number, else the one chip of vendor 0403 with product 6014, 6010]==]
    WITH [==[and serial number, else the one chip of vendor 0403 with product 6014, 6011]==]
    BREAKS "the manual page names an FTDI product that the driver does not look for"
    TEST Drivers.ThePagesListWhatTheDriversTake)

mutant(NAME page-port-form-missing
    FILE docs/lptprog.1
    TEXT [==[.TP
.IR /dev/gpiochip N : E , C , R , D , S]==]
    WITH [==[.IP
.IR /dev/gpiochip N : E , C , R , D , S]==]
    BREAKS "the manual page's list of LPTPROG_PORT forms leaves out one that the tool takes"
    TEST Drivers.ThePagesListWhatTheDriversTake)

mutant(NAME setup-guide-forms-stale
    FILE docs/hardware-setup.md
    TEXT [==[the return line), or ftdi:[VID:PID[:SERIAL]/][A|B][:E,C,R,D,S] (an FTDI chip's interface and its bits 0 to 7)]==]
    WITH [==[the return line)]==]
    BREAKS "the setup guide quotes a not-a-port line that leaves out the FTDI form the tool lists"
    TEST Drivers.ThePagesListWhatTheDriversTake)

mutant(NAME version-not-in-footers
    FILE CMakeLists.txt
    TEXT [==[project(lptprog VERSION 1.0 LANGUAGES CXX)]==]
    WITH [==[project(lptprog VERSION 1.1 LANGUAGES CXX)]==]
    BREAKS "the manual pages' footers give another version than --version and the package"
    TEST ManualPages.FootersCarryTheProjectsVersion)
