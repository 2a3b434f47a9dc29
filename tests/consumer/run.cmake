# Installs the build into a fresh prefix, checks the layout, then configures,
# builds and runs the consumer project against the installed package.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, and PLUGIN_DIR and
# LIB_DIR relative to the prefix.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file IN ITEMS
        "${PLUGIN_DIR}/libtarnspatialindexpro.so"
        "${LIB_DIR}/libtarncore.so"
        "${LIB_DIR}/cmake/tarnspatialindexpro/tarnspatialindexproConfig.cmake"
        include/host/ZPluginInterface.h
        include/spatial/RTree.h
        include/index/ZSpatialIndexPro.h)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# The plugin folder holds the plugin once: no versioned names beside it.
file(GLOB plugin_entries LIST_DIRECTORIES true "${prefix}/${PLUGIN_DIR}/*")
list(LENGTH plugin_entries plugin_count)
if(NOT plugin_count EQUAL 1)
    message(FATAL_ERROR "the plugin folder holds more than the plugin: ${plugin_entries}")
endif()
# The plugin classes are no public interface.
if(EXISTS "${prefix}/include/plugin")
    message(FATAL_ERROR "plugin headers installed")
endif()

run(${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
foreach(program IN ITEMS hostloader indexuser)
    run("${WORK_DIR}/build/${program}")
endforeach()
