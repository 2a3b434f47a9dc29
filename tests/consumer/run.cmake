# Installs the build into a fresh prefix, checks the layout, then configures,
# builds and runs the consumer project against the installed package; then
# installs the core and the plugin components into prefixes of their own and
# builds the consumer as a host that brings its own core library.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, and PLUGIN_DIR and
# LIB_DIR relative to the prefix.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/BuildConsumer.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file IN ITEMS
        "${PLUGIN_DIR}/libtarnspatialindexpro.so"
        "${LIB_DIR}/libtarncore.so"
        "${LIB_DIR}/libtarncore.so.1.0.0"
        "${LIB_DIR}/cmake/tarnspatialindexpro/tarnspatialindexproConfig.cmake"
        "${LIB_DIR}/cmake/tarncore/tarncoreConfig.cmake"
        bin/tarnhost
        libexec/tarnhost/tarnhost-main
        include/host/ZPluginInterface.h
        include/spatial/RTree.h
        include/index/ZSpatialIndexPro.h
        include/index/ZSpatialIndexProVersion.h)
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
# The stand-in core carries its own version, never the plugin's.
file(GLOB plugin_versioned_core "${prefix}/${LIB_DIR}/libtarncore.so.3*")
if(plugin_versioned_core)
    message(FATAL_ERROR "tarncore installed with the plugin's version: ${plugin_versioned_core}")
endif()

build_consumer("${WORK_DIR}/build" OPTIONS -DCMAKE_PREFIX_PATH=${prefix} RUN hostloader indexuser)

# The host's own core at hand: the core component alone in one prefix (as the
# host would have it), the plugin component alone in another.
set(core_prefix "${WORK_DIR}/core-prefix")
set(plugin_prefix "${WORK_DIR}/plugin-prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${core_prefix}" --component core)
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${plugin_prefix}" --component plugin)
file(GLOB_RECURSE plugin_component_files RELATIVE "${plugin_prefix}" "${plugin_prefix}/*")
foreach(file IN LISTS plugin_component_files)
    if(file MATCHES "tarncore|^include/host/|^bin/")
        message(FATAL_ERROR "the plugin component installs ${file}")
    endif()
endforeach()
foreach(file IN ITEMS
        "${PLUGIN_DIR}/libtarnspatialindexpro.so"
        "${LIB_DIR}/cmake/tarnspatialindexpro/tarnspatialindexproConfig.cmake"
        include/index/ZSpatialIndexPro.h)
    if(NOT EXISTS "${plugin_prefix}/${file}")
        message(FATAL_ERROR "not installed by the plugin component: ${file}")
    endif()
endforeach()

build_consumer("${WORK_DIR}/build-own-core"
    OPTIONS -DCMAKE_PREFIX_PATH=${plugin_prefix} -DTARN_OWN_CORE_PREFIX=${core_prefix}
    RUN indexuser)
