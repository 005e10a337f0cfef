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

mutant(NAME version-not-in-footers
    FILE CMakeLists.txt
    TEXT [==[project(lptprog VERSION 1.0 LANGUAGES CXX)]==]
    WITH [==[project(lptprog VERSION 1.1 LANGUAGES CXX)]==]
    BREAKS "the manual pages' footers give another version than --version and the package"
    TEST ManualPages.FootersCarryTheProjectsVersion)
