# Makes the Debian packages of a configured and built tree with dpkg-deb, as
# BUILD_DIR/TarnPackages.cmake lists them (see TarnPackage.cmake): each one
# its component installed with DESTDIR and stripped, its copyright and
# changelog.Debian.gz, and a control file whose dependencies dpkg-shlibdeps
# names from the ELF files; the library packages with their shlibs file and
# the ldconfig trigger. Runs without root (dpkg-deb --root-owner-group).
# Variables: BUILD_DIR; OUTPUT_DIR (default: PACKAGE_DIR of the build).
cmake_minimum_required(VERSION 3.25)

include("${BUILD_DIR}/TarnPackages.cmake")
if(NOT OUTPUT_DIR)
    set(OUTPUT_DIR "${PACKAGE_DIR}")
endif()

function(run_checked)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "failed (${result}): ${command}\n${out}${err}")
    endif()
endfunction()

execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP year "%Y" UTC)

# The terms in Debian's machine-readable copyright format, the licence text
# indented as a field's continuation lines.
file(STRINGS "${SOURCE_DIR}/LICENSE" license_lines)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: tarnspatialindexpro\n\nFiles: *\nCopyright: ${year} TARN CAD\nLicense: proprietary\n")
string(CONCAT copyright ${copyright})
foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
        set(line ".")
    endif()
    string(APPEND copyright " ${line}\n")
endforeach()

file(REMOVE_RECURSE "${PACKAGE_WORK_DIR}")
file(GLOB old_packages "${OUTPUT_DIR}/*.deb")
if(old_packages)
    file(REMOVE ${old_packages})
endif()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# Every package installed first: dpkg-shlibdeps finds the project's own
# libraries in their roots and reads their soname's package from shlibs.local.
set(shlibs_local "")
foreach(name IN LISTS PACKAGES)
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(root "${PACKAGE_WORK_DIR}/${name}")
    file(MAKE_DIRECTORY "${root}/DEBIAN")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${root}"
            ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component "${PACKAGE_${id}_COMPONENT}" --strip
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "installing ${PACKAGE_${id}_COMPONENT} for ${name} failed:\n${err}")
    endif()
    if(PACKAGE_${id}_SHLIBS)
        string(APPEND shlibs_local "${PACKAGE_${id}_SHLIBS}\n")
    endif()
endforeach()
set(shlibdeps_dir "${PACKAGE_WORK_DIR}/shlibdeps")
file(MAKE_DIRECTORY "${shlibdeps_dir}/debian")
file(WRITE "${shlibdeps_dir}/debian/control"
    "Source: tarnspatialindexpro\n\nPackage: tarnspatialindexpro\nArchitecture: any\n")
file(WRITE "${shlibdeps_dir}/debian/shlibs.local" "${shlibs_local}")

foreach(name IN LISTS PACKAGES)
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(root "${PACKAGE_WORK_DIR}/${name}")
    set(version "${PACKAGE_${id}_VERSION}")

    # The terms and the changelog, where Debian places them.
    set(doc "${root}${PREFIX}/share/doc/${name}")
    file(MAKE_DIRECTORY "${doc}")
    file(WRITE "${doc}/copyright" "${copyright}")
    file(WRITE "${doc}/changelog.Debian"
        "${name} (${version}) ${DISTRIBUTION}; urgency=medium\n\n"
        "  * Packaged from release ${version}.\n\n"
        " -- ${MAINTAINER}  ${date}\n")
    run_checked(gzip -9nf "${doc}/changelog.Debian")

    # The lintian tags kept, each with its reason, where lintian reads them.
    if(PACKAGE_${id}_LINTIAN_OVERRIDES)
        set(overrides "")
        foreach(entry IN LISTS PACKAGE_${id}_LINTIAN_OVERRIDES)
            string(REGEX MATCH "^([^#]*[^# ]) *# *(.*)$" matched "${entry}")
            string(APPEND overrides "# ${CMAKE_MATCH_2}\n${name}: ${CMAKE_MATCH_1}\n")
        endforeach()
        file(MAKE_DIRECTORY "${root}${PREFIX}/share/lintian/overrides")
        file(WRITE "${root}${PREFIX}/share/lintian/overrides/${name}" "${overrides}")
    endif()

    # The ELF files: their dependencies, and the library packages' extras.
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}${PREFIX}/*")
    set(elf_files "")
    set(libraries "")
    foreach(file IN LISTS files)
        if(IS_SYMLINK "${file}")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            # The compilers' version strings, which a stripped binary keeps.
            run_checked(objcopy --remove-section=.comment "${file}")
            list(APPEND elf_files "-e${file}")
            if(file MATCHES "\\.so[.0-9]*$")
                list(APPEND libraries "${file}")
            endif()
        endif()
    endforeach()
    set(depends "")
    if(elf_files)
        set(private_dirs "")
        foreach(other IN LISTS PACKAGES)
            list(APPEND private_dirs "-l${PACKAGE_WORK_DIR}/${other}${PREFIX}/${LIB_DIR}")
        endforeach()
        execute_process(COMMAND dpkg-shlibdeps -O ${private_dirs} ${elf_files}
            WORKING_DIRECTORY "${shlibdeps_dir}"
            RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT result EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]*)")
            message(FATAL_ERROR "dpkg-shlibdeps for ${name} failed:\n${out}${err}")
        endif()
        set(depends "${CMAKE_MATCH_1}")
    endif()
    if(PACKAGE_${id}_DEPENDS)
        if(depends)
            set(depends "${PACKAGE_${id}_DEPENDS}, ${depends}")
        else()
            set(depends "${PACKAGE_${id}_DEPENDS}")
        endif()
    endif()
    if(libraries)
        file(WRITE "${root}/DEBIAN/shlibs" "${PACKAGE_${id}_SHLIBS}\n")
        file(WRITE "${root}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    endif()

    # The control file.
    execute_process(COMMAND du -sk --apparent-size "${root}${PREFIX}"
        OUTPUT_VARIABLE size COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "^[0-9]+" size "${size}")
    string(CONCAT control "Package: ${name}\nSource: tarnspatialindexpro\nVersion: ${version}\n"
        "Architecture: ${arch}\nMaintainer: ${MAINTAINER}\nInstalled-Size: ${size}\n")
    if(depends)
        string(APPEND control "Depends: ${depends}\n")
    endif()
    if(PACKAGE_${id}_PROVIDES)
        # One provider of each virtual package at a time: the stand-in or the host's own.
        string(APPEND control "Provides: ${PACKAGE_${id}_PROVIDES}\n"
            "Conflicts: ${PACKAGE_${id}_PROVIDES}\nReplaces: ${PACKAGE_${id}_PROVIDES}\n")
    endif()
    if(libraries)
        string(APPEND control "Multi-Arch: same\n")
    endif()
    string(APPEND control "Section: ${PACKAGE_${id}_SECTION}\nPriority: optional\n"
        "Homepage: ${HOMEPAGE}\nDescription: ${PACKAGE_${id}_SUMMARY}\n")
    foreach(line IN LISTS PACKAGE_${id}_DESCRIPTION)
        string(APPEND control " ${line}\n")
    endforeach()
    file(WRITE "${root}/DEBIAN/control" "${control}")

    # The checksums of the regular files, as dpkg records them.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}${PREFIX}/*")
    list(SORT files)
    set(md5sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK "${root}/${file}")
            file(MD5 "${root}/${file}" sum)
            string(APPEND md5sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

    # Modes as Debian expects them, whatever the umask: rw-r--r--, and
    # rwxr-xr-x for folders and programs.
    run_checked(chmod -R u+rwX,go+rX,go-w "${root}")
    run_checked(dpkg-deb --root-owner-group -Zxz --build "${root}"
        "${OUTPUT_DIR}/${name}_${version}_${arch}.deb")
    message(STATUS "package ${OUTPUT_DIR}/${name}_${version}_${arch}.deb")
endforeach()
