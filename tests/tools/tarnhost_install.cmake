# tarnhost finds the plugin from its own location: installed into a fresh
# prefix it opens the prefix's plugin, never the build tree's; with the plugin
# gone it says so and exits 1, installed and in (a copy of) the build tree;
# with the host core gone, installed, it says so and exits 1.
# Variables: BUILD_DIR, WORK_DIR, PROGRAM (the built tarnhost),
# PROGRAM_MAIN (the built tarnhost-main), PLUGIN_NAME (the built file's name),
# INSTALLED_PLUGIN_NAME (the plugin folder's entry), BIN_DIR, PLUGIN_DIR, LIB_DIR.
cmake_minimum_required(VERSION 3.25)

# Runs tarnhost with ARGN; expects exit code EXPECTED and OUTPUT in its output.
function(expect program expected output)
    execute_process(COMMAND ${program} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result STREQUAL expected)
        message(FATAL_ERROR "${program} ${ARGN}: exit ${result}, expected ${expected}\n${out}${err}")
    endif()
    string(FIND "${out}${err}" "${output}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${program} ${ARGN}: no '${output}' in\n${out}${err}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "install into ${prefix} failed")
endif()

set(installed "${prefix}/${BIN_DIR}/tarnhost")
set(plugin "${prefix}/${PLUGIN_DIR}/${INSTALLED_PLUGIN_NAME}")
expect("${installed}" 0 "plugin file   ${plugin}\n" info)
expect("${installed}" 0 "plugin       ${plugin} (" run --queries 0)
# The host core missing: tarnhost's own message and exit 1, not the loader's
# 127, unless the system's loader finds another core.
execute_process(COMMAND ldconfig -p OUTPUT_VARIABLE system_libraries ERROR_QUIET)
if(system_libraries MATCHES "libtarncore\\.so\\.1 ")
    message(STATUS "a libtarncore.so.1 in the system's folders: the missing core is not tried")
else()
    set(core "${prefix}/${LIB_DIR}/libtarncore.so.1")
    file(RENAME "${core}" "${core}.away")
    foreach(command IN ITEMS info run)
        expect("${installed}" 1 "tarnhost: cannot load the plugin ${plugin}: libtarncore.so.1: \
cannot open shared object file" ${command})
    endforeach()
    file(RENAME "${core}.away" "${core}")
endif()
file(REMOVE "${plugin}")
expect("${installed}" 1 "tarnhost: no plugin found; looked for ${plugin}\n" info)
expect("${installed}" 1 "tarnhost: no plugin found; looked for ${plugin}\n" run --queries 0)

# The build tree's layout without the library: the copied programs, no index folder.
get_filename_component(tools "${PROGRAM}" DIRECTORY)
file(RELATIVE_PATH tools_from_build "${BUILD_DIR}" "${tools}")
set(copy "${WORK_DIR}/build-copy/${tools_from_build}")
file(COPY "${PROGRAM}" "${PROGRAM_MAIN}" DESTINATION "${copy}")
get_filename_component(name "${PROGRAM}" NAME)
expect("${copy}/${name}" 1 "tarnhost: no plugin found; looked for ${WORK_DIR}/build-copy/index/${PLUGIN_NAME}\n" info)
