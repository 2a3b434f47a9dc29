# Debian packages of the three install components, made by CPack:
#   tarnspatialindexpro  the plugin library, the index and tree headers and
#                        the package config (component plugin);
#   tarncore-standin     the stand-in for the host's core library, with its
#                        headers and package config, version TARNCORE_VERSION
#                        (component core);
#   tarnhost             the demo host (component host).
# cmake/TarnMakePackages.cmake runs CPack twice, since one CPack run gives all
# its packages one version: once for the plugin and the demo host, once for
# the stand-in core with its own version. The target packages below runs it
# (./dev.sh package builds a tree for /usr and runs that).
# The files are installed under CMAKE_INSTALL_PREFIX, as configured: the run
# paths and the package configs are relative, the layout is the configured one.
set(CPACK_PACKAGE_NAME tarnspatialindexpro)
set(CPACK_PACKAGE_VENDOR "TARN CAD")
# Debian packages must name a maintainer; whoever ships the packages sets theirs.
set(TARN_PACKAGE_MAINTAINER "tarnspatialindexpro maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${TARN_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_GENERATOR DEB)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/TarnCPackOptions.cmake")
set(CPACK_COMPONENTS_ALL plugin host core)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps names the Qt, C++ and C runtime packages from the files' own
# needs: libqt6core6 on Debian 12, libqt6core6t64 on Debian 13.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/host" "${PROJECT_BINARY_DIR}/index")

# Each component's description: its first line is the package's summary.
# The plugin links a host core library of ABI 1: the stand-in's, or the one
# of a host package that provides tarncore1.
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME tarnspatialindexpro)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "tarncore1")
set(CPACK_DEBIAN_PLUGIN_PACKAGE_RECOMMENDS "qt6-base-dev")
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION
    "In-memory 2D R-tree spatial index for the TARN CAD host
The library that the host links and loads as a plugin, with its headers
and its CMake package config (find_package(tarnspatialindexpro)).")

set(CPACK_DEBIAN_CORE_PACKAGE_NAME tarncore-standin)
set(CPACK_DEBIAN_CORE_PACKAGE_PROVIDES "tarncore1")
set(CPACK_DEBIAN_CORE_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_CORE_DESCRIPTION
    "Stand-in for the TARN CAD host core library
A stand-in, not the host's core: the few host classes that the spatial
index plugin builds against (libtarncore, version ${TARNCORE_VERSION}), with
their headers and CMake package config, for building and testing the
plugin and running its demo without the CAD host. Do not install it on a
machine with the TARN CAD host: the host brings its own tarncore.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME tarnhost)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "tarnspatialindexpro (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_HOST_DESCRIPTION
    "Demo host for the TARN spatial index plugin
tarnhost loads the plugin the way the CAD host does, fills an index from a
drawing, runs queries and reports on the tree.")

# Each package carries the terms, as Debian places them.
foreach(component IN ITEMS PLUGIN CORE HOST)
    string(TOLOWER ${component} name)
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}"
        RENAME copyright COMPONENT ${name})
endforeach()

include(CPack)

# cmake --build BUILD --target packages writes the .deb files to BUILD/packages.
add_custom_target(packages
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
        -DOUTPUT_DIR=${PROJECT_BINARY_DIR}/packages -DCORE_VERSION=${TARNCORE_VERSION}
        -P ${CMAKE_CURRENT_LIST_DIR}/TarnMakePackages.cmake
    VERBATIM USES_TERMINAL)
add_dependencies(packages tarncore tarnspatialindexpro)
# What the packages hold and where, for their check (tests/package/run.cmake).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/TarnPackages.cmake CONTENT [[
set(PACKAGE_DIR "@PROJECT_BINARY_DIR@/packages")
set(PREFIX "@CMAKE_INSTALL_PREFIX@")
set(BIN_DIR "@CMAKE_INSTALL_BINDIR@")
set(PLUGIN_DIR "@TARN_PLUGIN_INSTALL_DIR@")
set(VERSION "@PROJECT_VERSION@")
set(CORE_VERSION "@TARNCORE_VERSION@")
]] @ONLY)
if(TARGET tarnhost)
    add_dependencies(packages tarnhost)
endif()
