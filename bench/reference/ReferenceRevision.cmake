# Writes the spatial/ headers of one revision into OUTPUT_DIR/spatial, for
# the reference check; run by the build (cmake -P) with SOURCE_DIR,
# OUTPUT_DIR and REVISION (empty: the merge-base of HEAD and main, or of
# HEAD and origin/main where there is no branch main).
# OUTPUT_DIR/revision names the commit written and changes only when another
# commit is written, so that the build recompiles the old tree only then.
cmake_minimum_required(VERSION 3.25)

find_program(GIT_EXECUTABLE git REQUIRED)
function(run_git result)
    execute_process(COMMAND "${GIT_EXECUTABLE}" ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        string(JOIN " " command ${ARGN})
        message(FATAL_ERROR "reference check: git ${command} failed: ${err}"
            "Name the revision to compare with: -DTARN_REFERENCE_REVISION=<commit, tag or branch>")
    endif()
    set(${result} "${out}" PARENT_SCOPE)
endfunction()

set(named "${REVISION}")
if(REVISION STREQUAL "")
    # A clone made from another branch may know main only as origin/main.
    set(main main)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --verify --quiet main
        WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        set(main origin/main)
    endif()
    run_git(REVISION merge-base HEAD ${main})
    set(named "the merge-base of HEAD and ${main}")
endif()
run_git(commit rev-parse --verify "${REVISION}^{commit}")

set(stamp "${OUTPUT_DIR}/revision")
if(EXISTS "${stamp}" AND EXISTS "${OUTPUT_DIR}/spatial/RTree.h")
    file(READ "${stamp}" written)
    if(written STREQUAL "${commit}\n")
        return()
    endif()
endif()

file(REMOVE_RECURSE "${OUTPUT_DIR}/spatial")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
run_git(ignored archive --format=tar "--output=${OUTPUT_DIR}/spatial.tar" "${commit}" spatial)
# TOUCH: the headers get the time of writing, not the commit's, so that
# everything built from the headers of another revision is rebuilt.
file(ARCHIVE_EXTRACT INPUT "${OUTPUT_DIR}/spatial.tar" DESTINATION "${OUTPUT_DIR}" TOUCH)
file(REMOVE "${OUTPUT_DIR}/spatial.tar")
file(WRITE "${stamp}" "${commit}\n")
message(STATUS "reference check: the tree of ${named}, ${commit}")
