# Mutation rows of the mutation table's quick check (tests/mutants/table_check.cmake). The format
# and the rules are in tests/mutants/mutants.cmake, which includes this file.

# ---- the quick check of the table ----------------------------------------------------------

mutant(NAME table-check-takes-a-text-twice
    FILE tests/mutants/table_check.cmake
    TEXT [==[    if(NOT times EQUAL 1)]==]
    WITH [==[    if(times EQUAL 0)]==]
    BREAKS "a row whose text a copy has made ambiguous passes the quick check, and only the full check at the end of CI refuses it"
    TEST MutationTable.EachRowThatDoesNotFitIsNamedWithItsReason)

mutant(NAME table-check-takes-any-test-name
    FILE tests/mutants/table_check.cmake
    TEXT [==[        if(NOT known)]==]
    WITH [==[        if(FALSE)]==]
    BREAKS "a row whose test was renamed passes the quick check"
    TEST MutationTable.EachRowThatDoesNotFitIsNamedWithItsReason)

mutant(NAME table-check-refuses-taking-a-text-out
    FILE tests/mutants/table_check.cmake
    TEXT [==[    if(NOT with_given)]==]
    WITH [==[    if(NOT DEFINED M_WITH)]==]
    BREAKS "every row that takes its text out is refused as a row without a change"
    TEST MutationTable.EachRowThatDoesNotFitIsNamedWithItsReason)

mutant(NAME table-check-takes-a-name-twice
    FILE tests/mutants/table_check.cmake
    TEXT [==[    if(M_NAME IN_LIST seen)]==]
    WITH [==[    if(FALSE)]==]
    BREAKS "two rows of one name pass, and -DONLY with that name runs both"
    TEST MutationTable.EachRowThatDoesNotFitIsNamedWithItsReason)

mutant(NAME table-check-takes-no-change
    FILE tests/mutants/table_check.cmake
    TEXT [==[    if(M_WITH STREQUAL M_TEXT)]==]
    WITH [==[    if(FALSE)]==]
    BREAKS "a row whose change is its own text passes, and only the full check finds it caught by nothing"
    TEST MutationTable.EachRowThatDoesNotFitIsNamedWithItsReason)
