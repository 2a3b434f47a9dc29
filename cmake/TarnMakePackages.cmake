# Makes the Debian packages of a configured and built tree (see
# TarnPackage.cmake): the plugin and the demo host with the project version,
# the stand-in core with its own.
# Variables: BUILD_DIR, OUTPUT_DIR, CORE_VERSION.
cmake_minimum_required(VERSION 3.25)

foreach(run IN ITEMS "plugin;host|" "core|${CORE_VERSION}")
    string(REPLACE "|" ";" run "${run}")
    list(POP_BACK run version)
    list(JOIN run "\\;" components)
    set(options -D "CPACK_COMPONENTS_ALL=${components}")
    if(version)
        list(APPEND options -D "CPACK_PACKAGE_VERSION=${version}")
    endif()
    execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake"
            -B "${OUTPUT_DIR}" ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cpack (${run}) failed:\n${out}")
    endif()
endforeach()
file(REMOVE_RECURSE "${OUTPUT_DIR}/_CPack_Packages")
file(GLOB packages "${OUTPUT_DIR}/*.deb")
foreach(package IN LISTS packages)
    message(STATUS "package ${package}")
endforeach()
