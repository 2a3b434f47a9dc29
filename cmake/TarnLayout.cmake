# The install layout, worked out once for the install rules, the run paths
# and tarnhost's plugin lookup. It follows Debian's and Qt's own: the lib,
# include and bin folders follow GNUInstallDirs; the libraries, with their
# sonames, go to the library folder, where the system's loader finds them;
# the plugin folder (TARN_PLUGIN_INSTALL_DIR, below the library folder by
# default) holds one symlink to the index library; the headers go to a
# folder named after their project below the include folder.
include(GNUInstallDirs)

set(TARN_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/tarn/plugins" CACHE STRING
    "Folder (relative to the install prefix, or absolute) that receives the plugin link")
set(TARN_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake")
set(TARN_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# Below these, the headers keep their source paths (index/…, spatial/…, host/…).
set(TARN_INDEX_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/tarnspatialindexpro")
set(TARN_CORE_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/tarncore")
# The name of the plugin folder's link, which hosts open.
set(TARN_PLUGIN_FILE_NAME "libtarnspatialindexpro.so")
# tarnhost's program proper, started by bin/tarnhost.
set(TARN_HOST_PROGRAM_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarnhost")
# The host guide, the core's symbol list and the example host (plugin-dev),
# in the documentation folder of the Debian package that carries them.
set(TARN_DOC_INSTALL_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/libtarnspatialindexpro-dev")
# ZCoreLayout.cpp, which a host's own core compiles in (core-dev).
set(TARN_CORE_SOURCE_INSTALL_DIR "${CMAKE_INSTALL_DATAROOTDIR}/tarncore")
# tarncore-check, which host teams run in their CI (plugin-dev).
set(TARN_CORE_CHECK_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarnspatialindexpro")

cmake_path(ABSOLUTE_PATH TARN_PLUGIN_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
    NORMALIZE OUTPUT_VARIABLE TARN_PLUGIN_INSTALL_FULL_DIR)
# Relative paths between the installed folders, for the plugin link, $ORIGIN
# run paths and tarnhost, which finds the plugin from its own location.
file(RELATIVE_PATH TARN_PLUGIN_TO_LIB_DIR "${TARN_PLUGIN_INSTALL_FULL_DIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
file(RELATIVE_PATH TARN_BIN_TO_PLUGIN_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${TARN_PLUGIN_INSTALL_FULL_DIR}")
set(tarn_host_program_full_dir "${CMAKE_INSTALL_FULL_LIBEXECDIR}/tarnhost")
file(RELATIVE_PATH TARN_BIN_TO_LIBEXEC_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${tarn_host_program_full_dir}")
file(RELATIVE_PATH TARN_LIBEXEC_TO_PLUGIN_DIR "${tarn_host_program_full_dir}" "${TARN_PLUGIN_INSTALL_FULL_DIR}")
file(RELATIVE_PATH TARN_LIBEXEC_TO_LIB_DIR "${tarn_host_program_full_dir}" "${CMAKE_INSTALL_FULL_LIBDIR}")

# In a folder the system's loader searches (/usr/lib/<multiarch> for the
# Debian packages) the installed files need no run path; elsewhere they carry
# relative ones ($ORIGIN), so that an install moves as a whole.
set(TARN_LIB_DIR_IS_SYSTEM OFF)
if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES
        OR "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
    set(TARN_LIB_DIR_IS_SYSTEM ON)
endif()
