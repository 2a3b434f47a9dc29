# Install rules in three components, so that the plugin can be installed
# without the stand-in host core:
#   plugin  the library (into the plugin folder), the index and tree headers
#           and the package config tarnspatialindexpro;
#   core    tarncore, the stand-in for the host's core library, with the host
#           headers and its own package config tarncore;
#   host    tarnhost, the demo host.
# A plain cmake --install installs all three.
include(CMakePackageConfigHelpers)

# The installed plugin finds tarncore in the library folder through a relative
# run path, so a host that only opens the plugin (and does not link tarncore)
# can load it. A host with its own core has loaded it before the plugin.
set_target_properties(tarnspatialindexpro PROPERTIES
    INSTALL_RPATH "$ORIGIN/${TARN_PLUGIN_TO_LIB_DIR}")

install(TARGETS tarncore
    EXPORT tarncoreTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT core NAMELINK_COMPONENT core
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT core)
install(EXPORT tarncoreTargets
    NAMESPACE tarn::
    DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarncore
    COMPONENT core)
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/tarncoreConfig.cmake.in
    ${PROJECT_BINARY_DIR}/tarncoreConfig.cmake
    INSTALL_DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarncore)
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/tarncoreConfigVersion.cmake
    VERSION ${TARNCORE_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/tarncoreConfig.cmake
    ${PROJECT_BINARY_DIR}/tarncoreConfigVersion.cmake
    DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarncore
    COMPONENT core)

install(TARGETS spatial tarnspatialindexpro
    EXPORT tarnspatialindexproTargets
    LIBRARY DESTINATION ${TARN_PLUGIN_INSTALL_DIR} COMPONENT plugin
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT plugin
    FILE_SET generated DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT plugin)
install(EXPORT tarnspatialindexproTargets
    NAMESPACE tarn::
    DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarnspatialindexpro
    COMPONENT plugin)

set(TARN_PLUGIN_DIR "${TARN_PLUGIN_INSTALL_DIR}")
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/tarnspatialindexproConfig.cmake.in
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfig.cmake
    INSTALL_DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarnspatialindexpro
    PATH_VARS TARN_PLUGIN_DIR)
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfig.cmake
    ${PROJECT_BINARY_DIR}/tarnspatialindexproConfigVersion.cmake
    DESTINATION ${TARN_CMAKE_INSTALL_DIR}/tarnspatialindexpro
    COMPONENT plugin)
