# The install layout, worked out once for the install rules, the run paths
# and tarnhost's plugin lookup: the lib, include and bin folders follow
# GNUInstallDirs, the plugin folder is TARN_PLUGIN_INSTALL_DIR.
include(GNUInstallDirs)

set(TARN_PLUGIN_INSTALL_DIR "plugins" CACHE STRING
    "Folder (relative to the install prefix, or absolute) that receives the plugin library")
set(TARN_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake")
# tarnhost's program proper, started by bin/tarnhost.
set(TARN_HOST_PROGRAM_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarnhost")

cmake_path(ABSOLUTE_PATH TARN_PLUGIN_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    NORMALIZE OUTPUT_VARIABLE TARN_PLUGIN_INSTALL_FULL_DIR)
# Relative paths between the installed folders, for $ORIGIN run paths and for
# tarnhost, which finds the plugin from its own location.
file(RELATIVE_PATH TARN_PLUGIN_TO_LIB_DIR "${TARN_PLUGIN_INSTALL_FULL_DIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH TARN_BIN_TO_PLUGIN_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${TARN_PLUGIN_INSTALL_FULL_DIR}")
set(tarn_host_program_full_dir "${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarnhost")
file(RELATIVE_PATH TARN_BIN_TO_LIBEXEC_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${tarn_host_program_full_dir}")
file(RELATIVE_PATH TARN_LIBEXEC_TO_PLUGIN_DIR "${tarn_host_program_full_dir}" "${TARN_PLUGIN_INSTALL_FULL_DIR}")
file(RELATIVE_PATH TARN_LIBEXEC_TO_LIB_DIR "${tarn_host_program_full_dir}" "${CMAKE_INSTALL_FULL_LIBDIR}")
