# A host built against the installed headers keeps working, unrebuilt, when
# the library is rebuilt with a private detail of the tree changed: installs
# this build into a fresh prefix and builds the consumer project
# (tests/consumer) there; then builds the library from a copy of the sources
# whose tree object has a field more in front of the others, installs its
# plugin component over the first, and runs the same consumer program again.
# With Ninja it also checks that no header the program was compiled from
# changed. Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, GENERATOR,
# MAKE_PROGRAM, CXX_COMPILER, and
# PLUGIN_DIR and LIB_DIR relative to the prefix.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../consumer/BuildConsumer.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
set(host "${WORK_DIR}/host")
build_consumer("${host}" OPTIONS -DCMAKE_PREFIX_PATH=${prefix} RUN indexuser)

# The installed headers that the host's program was compiled from (Ninja
# records them), with their contents.
set(host_headers)
if(GENERATOR STREQUAL "Ninja")
    execute_process(COMMAND ${MAKE_PROGRAM} -C "${host}" -t deps CMakeFiles/indexuser.dir/indexuser.cpp.o
        RESULT_VARIABLE result OUTPUT_VARIABLE deps)
    string(REGEX MATCHALL "${prefix}/include/[^\n]*" host_headers "${deps}")
    if(NOT result EQUAL 0 OR NOT "${prefix}/include/tarnspatialindexpro/index/ZSpatialIndexPro.h" IN_LIST host_headers)
        message(FATAL_ERROR "no header list for the host's program:\n${deps}")
    endif()
    foreach(header IN LISTS host_headers)
        file(SHA256 "${header}" hash_${header})
    endforeach()
endif()
file(SHA256 "${prefix}/include/tarnspatialindexpro/spatial/RTree.h" tree_header_hash)

# The changed tree: every field of the tree object moves.
set(source "${WORK_DIR}/source")
file(MAKE_DIRECTORY "${source}")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/LICENSE" "${SOURCE_DIR}/cmake"
    "${SOURCE_DIR}/host" "${SOURCE_DIR}/spatial" "${SOURCE_DIR}/index" "${SOURCE_DIR}/plugin"
    DESTINATION "${source}")
# What plugin-dev installs of the documentation.
file(COPY "${SOURCE_DIR}/docs/host-guide.md" "${SOURCE_DIR}/docs/host-example"
    DESTINATION "${source}/docs")
set(tree_header "${source}/spatial/RTree.h")
file(READ "${tree_header}" text)
set(first_field "\n    Indexable indexable;\n")
string(FIND "${text}" "${first_field}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "spatial/RTree.h: no '${first_field}' to put a field before")
endif()
string(REPLACE "${first_field}" "\n    std::uint64_t addedField[5] = {};${first_field}" text "${text}")
file(WRITE "${tree_header}" "${text}")

set(library "${WORK_DIR}/library")
run(${CMAKE_COMMAND} -S "${source}" -B "${library}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
    -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_TOOLS=OFF
    -DCMAKE_INSTALL_LIBDIR=${LIB_DIR} -DTARN_PLUGIN_INSTALL_DIR=${PLUGIN_DIR})
run(${CMAKE_COMMAND} --build "${library}" --target tarnspatialindexpro --parallel 2)
foreach(component IN ITEMS plugin plugin-dev)
    run(${CMAKE_COMMAND} --install "${library}" --prefix "${prefix}" --component ${component})
endforeach()

# The change reached the install, and none of the host's headers: nothing of
# the host needs compiling again.
file(SHA256 "${prefix}/include/tarnspatialindexpro/spatial/RTree.h" hash)
if(hash STREQUAL tree_header_hash)
    message(FATAL_ERROR "the changed spatial/RTree.h was not installed")
endif()
foreach(header IN LISTS host_headers)
    file(SHA256 "${header}" hash)
    if(NOT hash STREQUAL hash_${header})
        message(FATAL_ERROR "the host includes ${header}, which changed with the tree")
    endif()
endforeach()

# The host's program as it was built, on the rebuilt library.

run("${host}/indexuser")
