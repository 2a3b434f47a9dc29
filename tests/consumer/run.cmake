# Installs the build into a fresh prefix and checks the layout: the libraries
# with their sonames in the library folder, the plugin folder's one link to
# the index library, the headers below folders named after their projects.
# Then builds the consumer project against the installed package as the
# README says for a custom prefix (CMAKE_INSTALL_RPATH_USE_LINK_PATH), runs
# it, installs it into a prefix of its own and runs it there with an empty
# environment.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, and PLUGIN_DIR,
# LIB_DIR and PLUGIN_FILE_NAME relative to the prefix.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/BuildConsumer.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file IN ITEMS
        "${LIB_DIR}/libtarnspatialindexpro.so"
        "${LIB_DIR}/libtarncore.so"
        "${LIB_DIR}/libtarncore.so.1"
        "${LIB_DIR}/libtarncore.so.1.1.0"
        "${LIB_DIR}/cmake/tarnspatialindexpro/tarnspatialindexproConfig.cmake"
        "${LIB_DIR}/cmake/tarncore/tarncoreConfig.cmake"
        "${LIB_DIR}/pkgconfig/tarnspatialindexpro.pc"
        "${LIB_DIR}/pkgconfig/tarncore.pc"
        bin/tarnhost
        libexec/tarnhost/tarnhost-main
        include/tarncore/host/ZPluginInterface.h
        include/tarnspatialindexpro/spatial/RTree.h
        include/tarnspatialindexpro/index/ZSpatialIndexPro.h
        include/tarnspatialindexpro/index/ZSpatialIndexProVersion.h)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# No generic top-level header folders, and the plugin classes are no public interface.
foreach(folder IN ITEMS index spatial host plugin tarnspatialindexpro/plugin)
    if(EXISTS "${prefix}/include/${folder}")
        message(FATAL_ERROR "headers installed into include/${folder}")
    endif()
endforeach()

# The plugin folder holds the plugin once: a link to the library file that
# carries the library's soname, beside the soname's own link.
file(GLOB plugin_entries LIST_DIRECTORIES true "${prefix}/${PLUGIN_DIR}/*")
set(plugin "${prefix}/${PLUGIN_DIR}/${PLUGIN_FILE_NAME}")
if(NOT plugin_entries STREQUAL plugin OR NOT IS_SYMLINK "${plugin}")
    message(FATAL_ERROR "the plugin folder holds more or other than the link ${plugin}: ${plugin_entries}")
endif()
file(READ_SYMLINK "${plugin}" plugin_target)
if(IS_ABSOLUTE "${plugin_target}")
    message(FATAL_ERROR "the plugin link is absolute: ${plugin_target}")
endif()
cmake_path(GET plugin_target FILENAME soname_file)
cmake_path(ABSOLUTE_PATH plugin_target BASE_DIRECTORY "${prefix}/${PLUGIN_DIR}" NORMALIZE
    OUTPUT_VARIABLE linked)
file(REAL_PATH "${prefix}/${LIB_DIR}" lib_dir)
if(NOT linked STREQUAL "${lib_dir}/${soname_file}")
    message(FATAL_ERROR "the plugin link points at ${linked}, not at ${lib_dir}/${soname_file}")
endif()
find_program(readelf NAMES readelf REQUIRED)
execute_process(COMMAND ${readelf} --dynamic "${linked}" OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
set(soname "")
if(dynamic MATCHES "Library soname: \\[([^]]*)\\]")
    set(soname "${CMAKE_MATCH_1}")
endif()
if(NOT soname STREQUAL soname_file OR NOT soname MATCHES "^libtarnspatialindexpro\\.so\\.[0-9]+$")
    message(FATAL_ERROR "the plugin link names ${soname_file}, the library's soname is '${soname}'")
endif()
# The stand-in core carries its own version, never the plugin's.
file(GLOB plugin_versioned_core "${prefix}/${LIB_DIR}/libtarncore.so.3*")
if(plugin_versioned_core)
    message(FATAL_ERROR "tarncore installed with the plugin's version: ${plugin_versioned_core}")
endif()

# The host as the README says for a custom prefix: its installed programs
# keep the run path to the package's library folder.
set(build "${WORK_DIR}/build")
build_consumer("${build}"
    OPTIONS -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_INSTALL_RPATH_USE_LINK_PATH=ON
    RUN hostloader indexuser)
set(host_prefix "${WORK_DIR}/host-prefix")
run(${CMAKE_COMMAND} --install "${build}" --prefix "${host_prefix}")
foreach(program IN ITEMS hostloader indexuser)
    run(env -i "${host_prefix}/bin/${program}")
endforeach()
