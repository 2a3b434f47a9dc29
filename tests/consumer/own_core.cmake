# A host that brings its own core library, as the README's host section says:
# installs the plugin's components alone into a fresh prefix, copies the
# stand-in core's sources (the host's core here) and builds the consumer
# project with its own core target of soname libtarncore.so.SOVERSION. With
# EXPECT_ERROR set, the configuration must fail with that text; else the
# build must pass and its program run with one core in the process.
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER,
# SOVERSION, EXPECT_ERROR.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/BuildConsumer.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/plugin-prefix")
foreach(component IN ITEMS plugin plugin-dev)
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component ${component})
endforeach()
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(file IN LISTS installed)
    if(file MATCHES "tarncore|^include/tarncore/|^bin/")
        message(FATAL_ERROR "the plugin components install ${file}")
    endif()
endforeach()

set(core_source "${WORK_DIR}/core-source")
file(MAKE_DIRECTORY "${core_source}")
file(COPY "${SOURCE_DIR}/host" DESTINATION "${core_source}" PATTERN CMakeLists.txt EXCLUDE)

set(options -DCMAKE_PREFIX_PATH=${prefix} -DTARN_OWN_CORE_SOURCE_DIR=${core_source}
    -DTARN_OWN_CORE_SOVERSION=${SOVERSION})
if(EXPECT_ERROR)
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${tarn_consumer_source_dir}" -B "${WORK_DIR}/build"
            -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REPLACE "\n" " " flat "${out}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    string(FIND "${flat}" "${EXPECT_ERROR}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "configure: exit ${result}, expected a failure saying '${EXPECT_ERROR}':\n${out}")
    endif()
else()
    build_consumer("${WORK_DIR}/build" OPTIONS ${options} RUN indexuser)
endif()
