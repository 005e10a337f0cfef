// A test that the sources declare and the build of the check's own test does not list, as a
// build leaves out the tests of a library it does not have.
TEST(Declared, ButLeftOut) {}
