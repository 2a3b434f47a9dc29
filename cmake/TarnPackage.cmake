# Debian packages of the five install components, split as Debian splits a
# library (cmake/TarnMakePackages.cmake makes them with dpkg-deb):
#   libtarnspatialindexpro3      component plugin: the index library with its
#                                soname, and the plugin folder's link to it;
#   libtarnspatialindexpro-dev   component plugin-dev: headers, package config,
#                                pkg-config file;
#   tarncore-standin             component core: the stand-in host core
#                                library; provides tarncore1;
#   tarncore-standin-dev         component core-dev; provides tarncore-dev;
#   tarnhost                     component host: the demo host.
# The files are installed under CMAKE_INSTALL_PREFIX, as configured; the
# target packages writes them to BUILD/packages (./dev.sh package builds a
# tree for /usr and runs it).
set(TARN_PACKAGE_MAINTAINER "tarnspatialindexpro maintainers <maintainers@tarncad.org>"
    CACHE STRING "Maintainer field of the Debian packages")
# The Debian release the packages are built on and for: the Debian 12 and
# Debian 13 builds differ in their dependencies, so their versions name the
# release as Debian's own updates do (3.33.1-1~deb12u1, 3.33.1-1~deb13u1),
# and one repository can hold both; ~ sorts them below a plain -1 and the
# Debian 12 build below the Debian 13 one, so an upgrade of the release takes
# the newer build. Elsewhere (no Debian release number) the revision is 1.
set(tarn_debian_release "")
set(tarn_debian_codename unstable)
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release tarn_os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
    set(tarn_os_id "")
    foreach(line IN LISTS tarn_os_release)
        if(line MATCHES "^([A-Z_]+)=\"?([^\"]*)\"?$")
            set(tarn_os_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    if(tarn_os_ID STREQUAL "debian" AND tarn_os_VERSION_ID MATCHES "^[0-9]+$")
        set(tarn_debian_release "${tarn_os_VERSION_ID}")
        if(tarn_os_VERSION_CODENAME)
            set(tarn_debian_codename "${tarn_os_VERSION_CODENAME}")
        endif()
    endif()
endif()
set(TARN_PACKAGE_REVISION "" CACHE STRING
    "Debian revision of the packages' versions (empty: 1~debNNu1 on Debian NN, else 1)")
set(tarn_revision "${TARN_PACKAGE_REVISION}")
if(tarn_revision STREQUAL "" AND tarn_debian_release)
    set(tarn_revision "1~deb${tarn_debian_release}u1")
elseif(tarn_revision STREQUAL "")
    set(tarn_revision 1)
endif()

set(tarn_version "${PROJECT_VERSION}-${tarn_revision}")
set(tarn_core_version "${TARNCORE_VERSION}-${tarn_revision}")
set(tarn_index_package "libtarnspatialindexpro${PROJECT_VERSION_MAJOR}")

# One entry a package: tarn_package(NAME COMPONENT VERSION SECTION
#   [DEPENDS ...] [PROVIDES ...] [SHLIBS line] [SUMMARY text] [DESCRIPTION line...]
#   [LINTIAN_OVERRIDES "tag [context]  # reason"...]).
# The fields go to BUILD/TarnPackages.cmake, read by the maker and the check.
set(tarn_package_lines "")
# With a revision of 1, lintian takes the changelog's one entry for a first
# upload to Debian, which would close an ITP bug; these packages are not
# uploaded to Debian, so there is none. (A release's revision, 1~debNNu1, is
# no first upload.)
set(tarn_no_itp "")
if(tarn_revision STREQUAL "1")
    set(tarn_no_itp "initial-upload-closes-no-bugs  # not uploaded to Debian: no ITP bug to close")
endif()
function(tarn_package name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT;VERSION;SECTION;SHLIBS;SUMMARY"
        "DEPENDS;PROVIDES;DESCRIPTION;LINTIAN_OVERRIDES")
    if(tarn_no_itp)
        list(PREPEND arg_LINTIAN_OVERRIDES "${tarn_no_itp}")
    endif()
    string(MAKE_C_IDENTIFIER "${name}" id)
    list(JOIN arg_DEPENDS ", " depends)
    list(JOIN arg_PROVIDES ", " provides)
    set(lines "${tarn_package_lines}")
    string(APPEND lines "list(APPEND PACKAGES ${name})\n"
        "set(PACKAGE_${id}_COMPONENT [==[${arg_COMPONENT}]==])\n"
        "set(PACKAGE_${id}_VERSION [==[${arg_VERSION}]==])\n"
        "set(PACKAGE_${id}_SECTION [==[${arg_SECTION}]==])\n"
        "set(PACKAGE_${id}_DEPENDS [==[${depends}]==])\n"
        "set(PACKAGE_${id}_PROVIDES [==[${provides}]==])\n"
        "set(PACKAGE_${id}_SHLIBS [==[${arg_SHLIBS}]==])\n"
        "set(PACKAGE_${id}_SUMMARY [==[${arg_SUMMARY}]==])\n"
        "set(PACKAGE_${id}_DESCRIPTION [==[${arg_DESCRIPTION}]==])\n"
        "set(PACKAGE_${id}_LINTIAN_OVERRIDES [==[${arg_LINTIAN_OVERRIDES}]==])\n")
    set(tarn_package_lines "${lines}" PARENT_SCOPE)
endfunction()

set(tarn_index_note
    "A spatial index for the TARN CAD host: an in-memory two-dimensional"
    "R-tree behind the host's ZSpatialIndex interface, in one library that"
    "the host links and loads as a Qt plugin.")
tarn_package(${tarn_index_package} COMPONENT plugin VERSION ${tarn_version} SECTION libs
    SHLIBS "libtarnspatialindexpro ${PROJECT_VERSION_MAJOR} ${tarn_index_package} (>= ${PROJECT_VERSION})"
    SUMMARY "In-memory 2D R-tree spatial index for the TARN CAD host"
    DESCRIPTION ${tarn_index_note}
        "."
        "This package holds the library and the plugin folder's link to it.")
tarn_package(libtarnspatialindexpro-dev COMPONENT plugin-dev VERSION ${tarn_version}
    SECTION libdevel
    DEPENDS "${tarn_index_package} (= ${tarn_version})" qt6-base-dev
        "tarncore-standin-dev | tarncore-dev"
    SUMMARY "In-memory 2D R-tree spatial index for the TARN CAD host (development)"
    DESCRIPTION ${tarn_index_note}
        "."
        "This package holds the headers, the CMake package config"
        "(find_package(tarnspatialindexpro)) and the pkg-config file.")

set(tarn_standin_note
    "A stand-in, not the host's core: the few host classes that the spatial"
    "index plugin builds against, for building and testing the plugin and"
    "running its demo without the CAD host. A host's own core package"
    "replaces it by providing tarncore1 (and its development package"
    "tarncore-dev).")
tarn_package(tarncore-standin COMPONENT core VERSION ${tarn_core_version} SECTION libs
    PROVIDES tarncore1
    # libtarncore1 is the name of the host's own core package: the stand-in
    # must not take it, and says what it is in its name.
    LINTIAN_OVERRIDES "package-name-doesnt-match-sonames libtarncore1  # the name \
libtarncore1 is the host's own core package's; the stand-in says what it is"
    SHLIBS "libtarncore ${TARNCORE_SOVERSION} tarncore1"
    SUMMARY "Stand-in for the TARN CAD host core library"
    DESCRIPTION ${tarn_standin_note}
        "."
        "This package holds the library libtarncore.so.${TARNCORE_SOVERSION}.")
tarn_package(tarncore-standin-dev COMPONENT core-dev VERSION ${tarn_core_version}
    SECTION libdevel
    DEPENDS "tarncore-standin (= ${tarn_core_version})" qt6-base-dev
    PROVIDES tarncore-dev
    SUMMARY "Stand-in for the TARN CAD host core library (development)"
    DESCRIPTION ${tarn_standin_note}
        "."
        "This package holds the host headers, the CMake package config"
        "(find_package(tarncore)) and the pkg-config file.")
if(TARGET tarnhost)
    tarn_package(tarnhost COMPONENT host VERSION ${tarn_version} SECTION misc
        SUMMARY "Demo host for the TARN spatial index plugin"
        DESCRIPTION
            "tarnhost loads the spatial index plugin the way the CAD host does,"
            "fills an index from a drawing, runs queries and reports on the tree.")
endif()

# What the maker and the check need to know of this build.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/TarnPackages.cmake CONTENT [[
set(PACKAGE_DIR "@PROJECT_BINARY_DIR@/packages")
set(PACKAGE_WORK_DIR "@PROJECT_BINARY_DIR@/package-roots")
set(SOURCE_DIR "@PROJECT_SOURCE_DIR@")
set(PREFIX "@CMAKE_INSTALL_PREFIX@")
set(BIN_DIR "@CMAKE_INSTALL_BINDIR@")
set(LIB_DIR "@CMAKE_INSTALL_LIBDIR@")
set(PLUGIN_DIR "@TARN_PLUGIN_INSTALL_DIR@")
set(PLUGIN_FILE_NAME "@TARN_PLUGIN_FILE_NAME@")
set(INDEX_INCLUDE_DIR "@TARN_INDEX_INCLUDE_INSTALL_DIR@")
set(CORE_INCLUDE_DIR "@TARN_CORE_INCLUDE_INSTALL_DIR@")
set(VERSION "@PROJECT_VERSION@")
set(CORE_VERSION "@TARNCORE_VERSION@")
set(PACKAGE_REVISION "@tarn_revision@")
set(DISTRIBUTION "@tarn_debian_codename@")
set(DEBIAN_RELEASE "@tarn_debian_release@")
set(REVISION_GIVEN "@TARN_PACKAGE_REVISION@")
set(INDEX_PACKAGE "@tarn_index_package@")
set(MAINTAINER [==[@TARN_PACKAGE_MAINTAINER@]==])
set(HOMEPAGE "https://tarncad.org/spatialindexpro")
set(PACKAGES "")
@tarn_package_lines@]] @ONLY)

# cmake --build BUILD --target packages writes the .deb files to BUILD/packages.
add_custom_target(packages
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
        -P ${CMAKE_CURRENT_LIST_DIR}/TarnMakePackages.cmake
    VERBATIM USES_TERMINAL)
add_dependencies(packages tarncore tarnspatialindexpro)
if(TARGET tarnhost)
    add_dependencies(packages tarnhost)
endif()
