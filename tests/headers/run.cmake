# Installs the build into a fresh prefix and compiles each installed header on
# its own (tests/headers) with every compiler of COMPILERS.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, COMPILERS (;-list).
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(compiler IN LISTS COMPILERS)
    get_filename_component(name "${compiler}" NAME)
    run(${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/${name}" -G "${GENERATOR}"
        -DCMAKE_CXX_COMPILER=${compiler}
        "-DTARN_INCLUDE_DIRS=${prefix}/include/tarnspatialindexpro\;${prefix}/include/tarncore")
    run(${CMAKE_COMMAND} --build "${WORK_DIR}/${name}")
    message(STATUS "${name}: every installed header compiles alone")
endforeach()
