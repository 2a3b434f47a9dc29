# The Debian packages as a host developer gets them: checks their names,
# versions, control files, dependencies and contents, unpacks them with
# dpkg-deb -x into a fresh root, builds and runs the consumer project
# (tests/consumer) against the unpacked package config and a pkg-config host
# against the unpacked pkg-config file, and runs the unpacked tarnhost.
# Installing them (as root, in a Debian root of its own) is
# scripts/package-install-check.sh's part.
# Variables: BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER; with MAKE set, the
# packages of the build are made first (else they are those that its target
# packages made); with HARDENED set, every program file must carry Debian's
# hardening (./dev.sh package builds with it). BUILD_DIR/TarnPackages.cmake
# describes them.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../consumer/BuildConsumer.cmake")

include("${BUILD_DIR}/TarnPackages.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
if(MAKE)
    run(${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR}
        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/TarnMakePackages.cmake)
endif()

# Reads the control field FIELD of PACKAGE into VARIABLE (empty when absent).
function(control_field package field variable)
    execute_process(COMMAND dpkg-deb --field "${package}" ${field}
        RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE err
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --field ${package} ${field}: ${err}")
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

# Reads the control member MEMBER (shlibs, triggers, …) of PACKAGE, empty when absent.
function(control_member package member variable)
    execute_process(COMMAND dpkg-deb --info "${package}" ${member}
        RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_QUIET)
    if(NOT result EQUAL 0)
        set(value "")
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

# Lists the files and links (not the folders) of PACKAGE, as absolute paths.
function(package_files package variable)
    execute_process(COMMAND dpkg-deb --contents "${package}"
        RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --contents ${package}: ${err}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(files "")
    foreach(line IN LISTS lines)
        # The path after the date; a link's target after " -> " is not one.
        if(line MATCHES " \\./([^ ]*[^/ ])( -> |$)")
            list(APPEND files "/${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${variable} "${files}" PARENT_SCOPE)
endfunction()

# Each package: one file with its version, the terms and the changelog, files
# under the prefix only.
foreach(name IN LISTS PACKAGES)
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(version "${PACKAGE_${id}_VERSION}")
    file(GLOB found "${PACKAGE_DIR}/${name}_*.deb")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "expected one ${name} package in ${PACKAGE_DIR}, found: ${found}")
    endif()
    control_field("${found}" Version package_version)
    expect_match("${name} Version" "${package_version}" "^${version}$")
    set(deb_${id} "${found}")
    package_files("${found}" files_${id})
    foreach(file IN ITEMS copyright changelog.Debian.gz)
        if(NOT "${PREFIX}/share/doc/${name}/${file}" IN_LIST files_${id})
            message(FATAL_ERROR "${name}: no ${PREFIX}/share/doc/${name}/${file}")
        endif()
    endforeach()
    foreach(file IN LISTS files_${id})
        cmake_path(IS_PREFIX PREFIX "${file}" under_prefix)
        if(NOT under_prefix)
            message(FATAL_ERROR "${name} holds ${file}, outside ${PREFIX}")
        endif()
    endforeach()
endforeach()
# Built on a Debian release, the version names it (unless a revision was given).
if(DEBIAN_RELEASE AND NOT REVISION_GIVEN)
    foreach(name IN LISTS PACKAGES)
        string(MAKE_C_IDENTIFIER "${name}" id)
        expect_match("${name} Version" "${PACKAGE_${id}_VERSION}" "-1~deb${DEBIAN_RELEASE}u1$")
    endforeach()
endif()
string(MAKE_C_IDENTIFIER "${INDEX_PACKAGE}" index)
set(index_deb "${deb_${index}}")
set(index_files "${files_${index}}")

# The runtime package: the library and the plugin link, nothing to build
# with, no development package among its relations, and the files that let
# a host's packaging name it (shlibs) and the loader's cache follow it.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(file IN ITEMS "${PREFIX}/${LIB_DIR}/libtarnspatialindexpro.so.${VERSION}"
        "${PREFIX}/${LIB_DIR}/libtarnspatialindexpro.so.${major}"
        "${PREFIX}/${PLUGIN_DIR}/${PLUGIN_FILE_NAME}")
    if(NOT file IN_LIST index_files)
        message(FATAL_ERROR "not in ${INDEX_PACKAGE}: ${file}")
    endif()
endforeach()
foreach(file IN LISTS index_files)
    if(file MATCHES "tarncore|/include/|/cmake/|/pkgconfig/|/bin/"
            OR file STREQUAL "${PREFIX}/${LIB_DIR}/libtarnspatialindexpro.so")
        message(FATAL_ERROR "${INDEX_PACKAGE} holds ${file}")
    endif()
endforeach()
foreach(field IN ITEMS Depends Recommends Suggests)
    control_field("${index_deb}" ${field} relations)
    if(relations MATCHES "-dev([ ,]|$)")
        message(FATAL_ERROR "${INDEX_PACKAGE} ${field}: a development package in '${relations}'")
    endif()
endforeach()
# Qt and the C++ runtime come from Debian's packages (the Qt package's name
# differs between releases: libqt6core6, libqt6core6t64); the core library
# from the stand-in or from a host package that provides the same.
control_field("${index_deb}" Depends depends)
expect_match("${INDEX_PACKAGE} Depends" "${depends}"
    "(^|, )tarncore1(,|$)" "(^|, )libqt6core6[a-z0-9]* \\(>= 6" "(^|, )libstdc\\+\\+6")
control_member("${index_deb}" shlibs shlibs)
expect_match("${INDEX_PACKAGE} shlibs" "${shlibs}"
    "^libtarnspatialindexpro ${major} ${INDEX_PACKAGE} \\(>= ${VERSION}\\)\n$")
control_member("${index_deb}" triggers triggers)
expect_match("${INDEX_PACKAGE} triggers" "${triggers}" "^activate-noawait ldconfig\n$")

# The development package: headers below the project's folder, the
# development link, the package config and the pkg-config file.
foreach(file IN ITEMS "${PREFIX}/${INDEX_INCLUDE_DIR}/index/ZSpatialIndexPro.h"
        "${PREFIX}/${INDEX_INCLUDE_DIR}/index/ZSpatialIndexProVersion.h"
        "${PREFIX}/${INDEX_INCLUDE_DIR}/spatial/RTree.h"
        "${PREFIX}/${LIB_DIR}/libtarnspatialindexpro.so"
        "${PREFIX}/${LIB_DIR}/cmake/tarnspatialindexpro/tarnspatialindexproConfig.cmake"
        "${PREFIX}/${LIB_DIR}/pkgconfig/tarnspatialindexpro.pc")
    if(NOT file IN_LIST files_libtarnspatialindexpro_dev)
        message(FATAL_ERROR "not in libtarnspatialindexpro-dev: ${file}")
    endif()
endforeach()
# With the host guide, the core's symbol list it points to, a minimal host
# and the core check.
set(dev_doc "${PREFIX}/share/doc/libtarnspatialindexpro-dev")
foreach(file IN ITEMS "${dev_doc}/host-guide.md" "${dev_doc}/tarncore.map"
        "${dev_doc}/examples/host/CMakeLists.txt" "${dev_doc}/examples/host/main.cpp"
        "${PREFIX}/libexec/tarnspatialindexpro/tarncore-check")
    if(NOT file IN_LIST files_libtarnspatialindexpro_dev)
        message(FATAL_ERROR "not in libtarnspatialindexpro-dev: ${file}")
    endif()
endforeach()
control_field("${deb_libtarnspatialindexpro_dev}" Depends depends)
expect_match("libtarnspatialindexpro-dev Depends" "${depends}"
    "(^|, )${INDEX_PACKAGE} \\(= ${PACKAGE_${index}_VERSION}\\)(,|$)"
    "(^|, )tarncore-standin-dev \\| tarncore-dev(,|$)")

# The stand-in core, split the same way; the host's own core package takes
# its place by providing the same virtual packages.
foreach(entry IN ITEMS "tarncore_standin|tarncore1" "tarncore_standin_dev|tarncore-dev")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 id)
    list(GET entry 1 virtual)
    foreach(field IN ITEMS Provides Conflicts Replaces)
        control_field("${deb_${id}}" ${field} value)
        expect_match("${id} ${field}" "${value}" "^${virtual}$")
    endforeach()
endforeach()
control_member("${deb_tarncore_standin}" shlibs shlibs)
expect_match("tarncore-standin shlibs" "${shlibs}" "^libtarncore 1 tarncore1\n$")
control_field("${deb_tarncore_standin}" Description description)
expect_match("tarncore-standin Description" "${description}" "^Stand-in ")
foreach(file IN LISTS files_tarncore_standin)
    if(file MATCHES "/include/|/cmake/|/pkgconfig/|/libtarncore\\.so$")
        message(FATAL_ERROR "tarncore-standin holds ${file}")
    endif()
endforeach()
foreach(file IN ITEMS "${PREFIX}/${CORE_INCLUDE_DIR}/host/ZPluginInterface.h"
        "${PREFIX}/share/tarncore/ZCoreLayout.cpp")
    if(NOT file IN_LIST files_tarncore_standin_dev)
        message(FATAL_ERROR "not in tarncore-standin-dev: ${file}")
    endif()
endforeach()

if(DEFINED deb_tarnhost)
    control_field("${deb_tarnhost}" Depends depends)
    expect_match("tarnhost Depends" "${depends}"
        "(^|, )${INDEX_PACKAGE} \\(>= ${VERSION}\\)" "(^|, )tarncore1(,|$)"
        "(^|, )libqt6core6[a-z0-9]* \\(>= 6")
    foreach(file IN ITEMS "${PREFIX}/${BIN_DIR}/tarnhost" "${PREFIX}/share/man/man1/tarnhost.1.gz")
        if(NOT file IN_LIST files_tarnhost)
            message(FATAL_ERROR "not in tarnhost: ${file}")
        endif()
    endforeach()
endif()

# Unpacked into a fresh root, as dpkg would place them under /.
set(root "${WORK_DIR}/root")
file(MAKE_DIRECTORY "${root}")
foreach(name IN LISTS PACKAGES)
    string(MAKE_C_IDENTIFIER "${name}" id)
    run(dpkg-deb --extract "${deb_${id}}" "${root}")
endforeach()
set(prefix "${root}${PREFIX}")

# Every program file stripped (no symbol table left).
find_program(readelf NAMES readelf REQUIRED)
file(GLOB_RECURSE unpacked LIST_DIRECTORIES false "${prefix}/*")
foreach(file IN LISTS unpacked)
    if(NOT IS_SYMLINK "${file}")
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            execute_process(COMMAND ${readelf} --section-headers --wide "${file}"
                OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
            if(sections MATCHES "\\.symtab|\\.debug_")
                message(FATAL_ERROR "not stripped: ${file}")
            endif()
        endif()
    endif()
endforeach()

# Debian's hardening in every program file: RELRO, bound at load (BIND_NOW),
# and the libraries with the stack protector's check.
if(HARDENED)
    foreach(file IN LISTS unpacked)
        if(IS_SYMLINK "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            continue()
        endif()
        execute_process(COMMAND ${readelf} --program-headers --dynamic --dyn-syms --wide "${file}"
            OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
        if(NOT elf MATCHES "GNU_RELRO")
            message(FATAL_ERROR "no RELRO segment: ${file}")
        endif()
        if(NOT elf MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT elf MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
            message(FATAL_ERROR "not bound at load (no BIND_NOW): ${file}")
        endif()
        if(file MATCHES "\\.so[.0-9]*$" AND NOT elf MATCHES "__stack_chk_fail")
            message(FATAL_ERROR "built without the stack protector: ${file}")
        endif()
    endforeach()
endif()

# The unpacked libraries are not in the loader's folders (installing is the
# other check's part): the programs find them through the environment.
set(run_env ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/${LIB_DIR}")

set(build "${WORK_DIR}/build")
build_consumer("${build}" OPTIONS -DCMAKE_PREFIX_PATH=${prefix})
foreach(program IN ITEMS hostloader indexuser)
    run(${run_env} "${build}/${program}")
endforeach()

# The minimal host of the host guide, built from the unpacked documentation.
set(example "${WORK_DIR}/example")
run(${CMAKE_COMMAND} -S "${prefix}/share/doc/libtarnspatialindexpro-dev/examples/host"
    -B "${example}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build "${example}")
run(${run_env} "${example}/host")

# The core check of the -dev package accepts the stand-in core.
set(core_check "${prefix}/libexec/tarnspatialindexpro/tarncore-check")
set(plugin_file "${prefix}/${PLUGIN_DIR}/${PLUGIN_FILE_NAME}")
run("${core_check}" "${prefix}/${LIB_DIR}/libtarncore.so.1" "${plugin_file}")

# A host's own core from the unpacked headers and the ZCoreLayout.cpp of
# tarncore-standin-dev (the stand-in's other sources as the host's own): the
# check accepts it; given another soname, the check refuses to check it
# rather than check the unpacked stand-in, which the loader finds.
file(READ "${prefix}/share/tarncore/ZCoreLayout.cpp" shipped)
file(READ "${SOURCE_DIR}/host/ZCoreLayout.cpp" source)
if(NOT shipped STREQUAL source)
    message(FATAL_ERROR "tarncore-standin-dev's ZCoreLayout.cpp is not host/ZCoreLayout.cpp")
endif()
set(core_source "${WORK_DIR}/own-core-source")
file(COPY "${prefix}/${CORE_INCLUDE_DIR}/host" DESTINATION "${core_source}")
file(GLOB core_sources "${SOURCE_DIR}/host/*.cpp")
list(FILTER core_sources EXCLUDE REGEX "/ZCoreLayout\\.cpp$")
file(COPY ${core_sources} DESTINATION "${core_source}/host")
file(WRITE "${WORK_DIR}/own-core/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(owncore LANGUAGES CXX)\n"
    "set(CMAKE_CXX_STANDARD 17)\nfind_package(Qt6 REQUIRED COMPONENTS Core)\n"
    "add_subdirectory(\"${tarn_consumer_source_dir}/owncore\" owncore)\n")
foreach(soversion IN ITEMS 1 2)
    set(own "${WORK_DIR}/own-core-${soversion}")
    run(${CMAKE_COMMAND} -S "${WORK_DIR}/own-core" -B "${own}" -G "${GENERATOR}"
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
        -DTARN_OWN_CORE_SOURCE_DIR=${core_source} -DTARN_OWN_CORE_SOVERSION=${soversion}
        "-DTARN_OWN_CORE_LAYOUT_SOURCE=${prefix}/share/tarncore/ZCoreLayout.cpp")
    run(${CMAKE_COMMAND} --build "${own}")
    execute_process(COMMAND ${run_env} "${core_check}" "${own}/owncore/libtarncore.so.${soversion}"
            "${plugin_file}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(soversion EQUAL 1 AND NOT result EQUAL 0)
        message(FATAL_ERROR "tarncore-check refuses an own core of the shipped sources:\n${out}")
    elseif(soversion EQUAL 2 AND (NOT result EQUAL 1 OR NOT out MATCHES "cannot be checked"))
        message(FATAL_ERROR "tarncore-check on a core of soname .so.2: exit ${result}:\n${out}")
    endif()
endforeach()

# The pc files name the install prefix, in plain paths: pkg-config prints
# them unchanged.
set(pc_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIB_DIR}/pkgconfig")
execute_process(COMMAND ${pc_env} pkg-config --cflags --libs tarnspatialindexpro
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${pc_env} pkg-config --variable=plugindir tarnspatialindexpro
    OUTPUT_VARIABLE plugindir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
expect_match("pkg-config --cflags --libs" "${flags}"
    "(^| )-I${PREFIX}/${INDEX_INCLUDE_DIR}( |$)" "(^| )-I${PREFIX}/${CORE_INCLUDE_DIR}( |$)")
expect_match("pkg-config plugindir" "${plugindir}" "^${PREFIX}/${PLUGIN_DIR}$")
if("${flags} ${plugindir}" MATCHES "/\\.\\.?/|//|pcfiledir")
    message(FATAL_ERROR "pkg-config gives paths that are not plain: ${flags} ${plugindir}")
endif()

# A host built with pkg-config alone, its plugin folder from the pc file:
# the pc files with the unpacked prefix, as for an install moved elsewhere.
foreach(name IN ITEMS tarnspatialindexpro tarncore)
    file(READ "${prefix}/${LIB_DIR}/pkgconfig/${name}.pc" pc)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${prefix}" pc "${pc}")
    file(WRITE "${WORK_DIR}/pkgconfig/${name}.pc" "${pc}")
endforeach()
set(pc_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${WORK_DIR}/pkgconfig" pkg-config)
execute_process(COMMAND ${pc_env} --variable=plugindir tarnspatialindexpro
    OUTPUT_VARIABLE plugindir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(REAL_PATH "${plugindir}" plugindir)
file(REAL_PATH "${prefix}/${PLUGIN_DIR}" expected_plugindir)
if(NOT plugindir STREQUAL expected_plugindir)
    message(FATAL_ERROR "pkg-config plugindir: ${plugindir}, expected ${expected_plugindir}")
endif()
execute_process(COMMAND ${pc_env} --cflags --libs tarnspatialindexpro
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
# The compiler and linker flags of the environment, as CMake would take them
# (a sanitizer build sets them).
separate_arguments(environment_flags UNIX_COMMAND "$ENV{CXXFLAGS} $ENV{LDFLAGS}")
run(${CXX_COMPILER} -std=c++17 -fPIC ${environment_flags} "-DPLUGIN_DIR=\"${plugindir}\""
    "${CMAKE_CURRENT_LIST_DIR}/../consumer/pkgconfighost.cpp" ${flags} -o "${WORK_DIR}/pkgconfighost")
run(${run_env} "${WORK_DIR}/pkgconfighost")

# The unpacked demo host opens the unpacked plugin.
if(DEFINED deb_tarnhost)
    execute_process(COMMAND ${run_env} "${prefix}/${BIN_DIR}/tarnhost" info
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(plugin "${prefix}/${PLUGIN_DIR}/${PLUGIN_FILE_NAME}")
    string(FIND "${out}" "plugin file   ${plugin}\n" at)
    if(NOT result EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "unpacked tarnhost info: exit ${result}, expected the plugin ${plugin}:\n${out}")
    endif()
endif()
