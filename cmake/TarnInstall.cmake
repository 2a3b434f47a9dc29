# Install rules: the library into the host's plugin folder, tarncore into the
# library folder, the public headers under include/ and a package config, so a
# host project can find_package(tarnspatialindexpro) and link
# tarn::tarnspatialindexpro or tarn::tarncore.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARN_PLUGIN_INSTALL_DIR "plugins" CACHE STRING
    "Folder (relative to the install prefix, or absolute) that receives the plugin library")
set(TARN_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tarnspatialindexpro")

# The headers listed among a target's sources in its own folder are its public
# header set, installed under include/ with their paths below the source root.
function(tarn_public_headers target)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(headers)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}")
        cmake_path(IS_PREFIX dir "${source}" in_own_folder)
        if(in_own_folder)
            list(APPEND headers "${source}")
        endif()
    endforeach()
    target_sources(${target} PUBLIC
        FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${headers})
endfunction()

tarn_public_headers(tarncore)
tarn_public_headers(tarnspatialindexpro)

# The installed plugin finds tarncore beside it through a relative run path, so
# a host that only opens the plugin (and does not link tarncore) can load it.
cmake_path(ABSOLUTE_PATH TARN_PLUGIN_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE tarn_plugin_dir_abs)
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE tarn_lib_dir_abs)
file(RELATIVE_PATH tarn_plugin_to_lib "${tarn_plugin_dir_abs}" "${tarn_lib_dir_abs}")
set_target_properties(tarnspatialindexpro PROPERTIES
    INSTALL_RPATH "$ORIGIN/${tarn_plugin_to_lib}")

install(TARGETS tarncore spatial
    EXPORT tarnspatialindexproTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tarnspatialindexpro
    EXPORT tarnspatialindexproTargets
    LIBRARY DESTINATION ${TARN_PLUGIN_INSTALL_DIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tarnspatialindexproTargets
    NAMESPACE tarn::
    DESTINATION ${TARN_CMAKE_INSTALL_DIR})

set(TARN_PLUGIN_DIR "${TARN_PLUGIN_INSTALL_DIR}")
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/tarnspatialindexproConfig.cmake.in
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfig.cmake
    INSTALL_DESTINATION ${TARN_CMAKE_INSTALL_DIR}
    PATH_VARS TARN_PLUGIN_DIR)
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfig.cmake
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfigVersion.cmake
    DESTINATION ${TARN_CMAKE_INSTALL_DIR})
