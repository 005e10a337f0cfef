# Rows for the check of the mutation table's check (tests/mutants/table_check_test.cmake): one
# fault of a row each, beside rows that fit. The build's tests are Present.Test and Other.Test.

mutant(NAME fits
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row that fits"
    TEST Present.Test)

mutant(NAME takes-the-text-out
    FILE sample.txt
    TEXT [==[once: ]==]
    WITH [==[]==]
    BREAKS "a row that fits and changes the text to nothing"
    TEST Other.Test)

mutant(NAME text-twice
    FILE sample.txt
    TEXT [==[the data line]==]
    WITH [==[the return line]==]
    BREAKS "a row whose text a second copy made ambiguous"
    TEST Present.Test)

mutant(NAME text-gone
    FILE sample.txt
    TEXT [==[the clock is high]==]
    WITH [==[the clock is low]==]
    BREAKS "a row whose text the source no longer holds"
    TEST Present.Test)

mutant(NAME file-gone
    FILE moved.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row whose file was moved"
    TEST Present.Test)

mutant(NAME folder-for-file
    FILE tests
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row that names a folder"
    TEST Present.Test)

mutant(NAME fits
    FILE sample.txt
    TEXT [==[A file]==]
    WITH [==[One file]==]
    BREAKS "a second row of a name that a row has"
    TEST Present.Test)

mutant(NAME no-change
    FILE sample.txt
    TEXT [==[the clock falls]==]
    BREAKS "a row without its change"
    TEST Present.Test)

mutant(NAME same-change
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock falls]==]
    BREAKS "a row whose change is its text"
    TEST Present.Test)

mutant(NAME no-breaks
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    TEST Present.Test)

mutant(NAME no-test
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row that names no test")

mutant(NAME test-renamed
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row whose test was renamed"
    TEST Present.TestRenamed)

mutant(NAME test-left-out
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row whose test this build leaves out, which fits"
    TEST Declared.ButLeftOut)

mutant(NAME stray-word
    FILE sample.txt
    TEXT [==[the clock falls]==]
    WITH [==[the clock rises]==]
    BREAKS "a row with a word that is no field"
    TEST Present.Test
    TESTS)
