# Runs the fuzzer for RUNS inputs with a fixed seed over a fresh copy of the seed corpus, so
# that every CI run does the same work and the tree's corpus is never written.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SEEDS}/ DESTINATION ${WORK})
execute_process(
    COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -artifact_prefix=${ARTIFACTS}/ ${WORK}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    get_filename_component(name ${FUZZER} NAME)
    message(FATAL_ERROR "${name} failed (${status}); the failing input is in ${ARTIFACTS}")
endif()
