# The Debian packages as a host developer gets them: checks their names,
# versions, dependencies and contents, unpacks them with dpkg-deb -x into a
# fresh root, builds and runs the consumer project (tests/consumer) against
# the unpacked package config and runs the unpacked tarnhost.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER; with MAKE set, the
# packages of the build are made first (else they are those that its target
# packages made). BUILD_DIR/TarnPackages.cmake gives PACKAGE_DIR (the .deb
# files), PREFIX (their install prefix), PLUGIN_DIR and BIN_DIR (relative to
# it), VERSION and CORE_VERSION.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../consumer/BuildConsumer.cmake")

include("${BUILD_DIR}/TarnPackages.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
if(MAKE)
    file(REMOVE_RECURSE "${PACKAGE_DIR}")
    run(${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUTPUT_DIR=${PACKAGE_DIR}
        -DCORE_VERSION=${CORE_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/TarnMakePackages.cmake)
endif()

# Reads the control field FIELD of PACKAGE into VARIABLE.
function(control_field package field variable)
    execute_process(COMMAND dpkg-deb --field "${package}" ${field}
        RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE err
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --field ${package} ${field}: ${err}")
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# Fails unless VALUE matches every regular expression of ARGN.
function(expect_match what value)
    foreach(pattern IN LISTS ARGN)
        if(NOT value MATCHES "${pattern}")
            message(FATAL_ERROR "${what}: '${value}' does not match '${pattern}'")
        endif()
    endforeach()
endfunction()

# Lists the files (not the folders) of PACKAGE, as absolute paths.
function(package_files package variable)
    execute_process(COMMAND dpkg-deb --contents "${package}"
        RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --contents ${package}: ${err}")
    endif()
    string(REGEX MATCHALL "\\./[^\n ]*[^/\n ]( |\n)" files "${listing}")
    list(TRANSFORM files STRIP)
    list(TRANSFORM files REPLACE "^\\./" "/")
    set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# The three packages, one file each, with the versions of their own.
set(packages)
foreach(entry IN ITEMS "tarnspatialindexpro|${VERSION}" "tarnhost|${VERSION}"
                       "tarncore-standin|${CORE_VERSION}")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 version)
    file(GLOB found "${PACKAGE_DIR}/${name}_*.deb")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "expected one ${name} package in ${PACKAGE_DIR}, found: ${found}")
    endif()
    control_field("${found}" Version package_version)
    expect_match("${name} Version" "${package_version}" "^${version}$")
    set(deb_${name} "${found}")
    list(APPEND packages "${found}")
    package_files("${found}" files)
    if(NOT "${PREFIX}/share/doc/${name}/copyright" IN_LIST files)
        message(FATAL_ERROR "${name}: no ${PREFIX}/share/doc/${name}/copyright")
    endif()
endforeach()

# Qt and the C++ runtime come from Debian's packages (the Qt package's name
# differs between releases: libqt6core6, libqt6core6t64); the core library
# from the stand-in or from a host package that provides the same.
control_field("${deb_tarnspatialindexpro}" Depends depends)
expect_match("tarnspatialindexpro Depends" "${depends}"
    "(^|, )tarncore1(,|$)" "(^|, )libqt6core6[a-z0-9]* \\(>= 6" "(^|, )libstdc\\+\\+6")
control_field("${deb_tarncore-standin}" Depends depends)
expect_match("tarncore-standin Depends" "${depends}" "(^|, )libqt6core6[a-z0-9]* \\(>= 6")
control_field("${deb_tarncore-standin}" Provides provides)
expect_match("tarncore-standin Provides" "${provides}" "^tarncore1$")
control_field("${deb_tarncore-standin}" Description description)
expect_match("tarncore-standin Description" "${description}" "^Stand-in ")
control_field("${deb_tarnhost}" Depends depends)
expect_match("tarnhost Depends" "${depends}"
    "(^|, )tarnspatialindexpro \\(= ${VERSION}\\)" "(^|, )libqt6core6[a-z0-9]* \\(>= 6")

# Each package holds its own component: the plugin package nothing of the
# core, so that it installs beside a host's own core library.
package_files("${deb_tarnspatialindexpro}" plugin_files)
foreach(file IN LISTS plugin_files)
    cmake_path(IS_PREFIX PREFIX "${file}" under_prefix)
    if(NOT under_prefix)
        message(FATAL_ERROR "the plugin package holds ${file}, outside ${PREFIX}")
    endif()
    if(file MATCHES "tarncore|/include/host/|/bin/")
        message(FATAL_ERROR "the plugin package holds ${file}")
    endif()
endforeach()
foreach(file IN ITEMS
        "${PREFIX}/${PLUGIN_DIR}/libtarnspatialindexpro.so"
        "${PREFIX}/include/index/ZSpatialIndexPro.h"
        "${PREFIX}/include/index/ZSpatialIndexProVersion.h")
    if(NOT file IN_LIST plugin_files)
        message(FATAL_ERROR "not in the plugin package: ${file}")
    endif()
endforeach()
package_files("${deb_tarnhost}" host_files)
if(NOT "${PREFIX}/${BIN_DIR}/tarnhost" IN_LIST host_files)
    message(FATAL_ERROR "not in the tarnhost package: ${PREFIX}/${BIN_DIR}/tarnhost")
endif()

# Unpacked into a fresh root, as dpkg would place them under /.
set(root "${WORK_DIR}/root")
file(MAKE_DIRECTORY "${root}")
foreach(package IN LISTS packages)
    run(dpkg-deb --extract "${package}" "${root}")
endforeach()
set(prefix "${root}${PREFIX}")

build_consumer("${WORK_DIR}/build" OPTIONS -DCMAKE_PREFIX_PATH=${prefix} RUN hostloader indexuser)

# The unpacked demo host opens the unpacked plugin.
execute_process(COMMAND "${prefix}/${BIN_DIR}/tarnhost" info
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(plugin "${prefix}/${PLUGIN_DIR}/libtarnspatialindexpro.so")
string(FIND "${out}" "plugin file   ${plugin}\n" at)
if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "unpacked tarnhost info: exit ${result}, expected the plugin ${plugin}:\n${out}")
endif()
