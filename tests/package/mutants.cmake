# Mutation rows of the build, the package and the manual pages (CMakeLists.txt, docs/). The format
# and the rules are in tests/mutants/mutants.cmake, which includes this file.

# ---- the package --------------------------------------------------------------------------

mutant(NAME package-without-udev-rule
    FILE CMakeLists.txt
    TEXT [==[install(FILES docs/60-lptprog.rules DESTINATION lib/udev/rules.d)]==]
    WITH [==[]==]
    BREAKS "the package leaves out the udev rule that gives the ports to group lp"
    TEST Package.HoldsTheExecutablesPagesDocsAndRule)

mutant(NAME package-docs-elsewhere
    FILE CMakeLists.txt
    TEXT [==[docs/hardware-setup.md DESTINATION ${CMAKE_INSTALL_DOCDIR})]==]
    WITH [==[docs/hardware-setup.md DESTINATION share/lptprog)]==]
    BREAKS "the docs that the pages point to are not where the pages say"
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
