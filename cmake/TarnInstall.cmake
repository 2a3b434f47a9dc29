# Install rules in five components, split as Debian splits a library, so that
# a machine that runs a host gets no headers, and the plugin installs without
# the stand-in host core:
#   plugin      the index library libtarnspatialindexpro.so.3 in the library
#               folder and the plugin folder's link to it;
#   plugin-dev  the index and tree headers, the library's development link,
#               the package config tarnspatialindexpro, the pkg-config
#               file tarnspatialindexpro.pc, tarncore-check and the host
#               guide with its example;
#   core        tarncore, the stand-in for the host's core library;
#   core-dev    the host headers, the development link, the package config
#               tarncore and tarncore.pc, and ZCoreLayout.cpp, which a host's
#               own core compiles in;
#   host        tarnhost, the demo host.
# A plain cmake --install installs all five.
include(CMakePackageConfigHelpers)

# tarn_install_package_config(NAME VERSION version COMPONENT component
#                             [PATH_VARS variable...])
# Installs the export set NAMETargets under the namespace tarn::, the package
# config made from cmake/NAMEConfig.cmake.in with its version file (same
# major version compatible), and the pkg-config file made from
# cmake/NAME.pc.in, each into its folder below the library folder.
function(tarn_install_package_config name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;COMPONENT" "PATH_VARS")
    set(destination ${TARN_CMAKE_INSTALL_DIR}/${name})
    install(EXPORT ${name}Targets
        NAMESPACE tarn::
        DESTINATION ${destination}
        COMPONENT ${arg_COMPONENT})
    configure_package_config_file(
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}Config.cmake.in
        ${PROJECT_BINARY_DIR}/${name}Config.cmake
        INSTALL_DESTINATION ${destination}
        PATH_VARS ${arg_PATH_VARS})
    write_basic_package_version_file(
        ${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
        VERSION ${arg_VERSION}
        COMPATIBILITY SameMajorVersion)
    install(FILES
        ${PROJECT_BINARY_DIR}/${name}Config.cmake
        ${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
        DESTINATION ${destination}
        COMPONENT ${arg_COMPONENT})

    # The pkg-config file names the prefix as it is at install time
    # (cmake --install --prefix may change it), written then, so that every
    # path it gives is plain (/usr/include/…): pkg-config prints them as they
    # stand. Written into a folder of its own for each destination, so that
    # installs into several prefixes at once do not meet.
    set(TARN_PC_VERSION ${arg_VERSION})
    set(TARN_PC_PREFIX "@TARN_PC_INSTALL_PREFIX@")
    set(pc_template ${PROJECT_BINARY_DIR}/${name}.pc.in)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.pc.in ${pc_template} @ONLY)
    install(CODE "
        set(TARN_PC_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        string(MD5 tarn_pc_tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        set(tarn_pc_file \"${PROJECT_BINARY_DIR}/pkgconfig-\${tarn_pc_tag}/${name}.pc\")
        configure_file(\"${pc_template}\" \"\${tarn_pc_file}\" @ONLY)
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TARN_PKGCONFIG_INSTALL_DIR}\"
            TYPE FILE FILES \"\${tarn_pc_file}\")"
        COMPONENT ${arg_COMPONENT})
endfunction()

# Outside the loader's own folders the installed library finds tarncore
# through relative run paths: beside itself, and from the plugin folder when
# a host that only opens the plugin (and does not link tarncore) loads it
# through the link there. A host with its own core has loaded it before.
if(NOT TARN_LIB_DIR_IS_SYSTEM)
    set_target_properties(tarnspatialindexpro PROPERTIES
        INSTALL_RPATH "$ORIGIN;$ORIGIN/${TARN_PLUGIN_TO_LIB_DIR}")
endif()

install(TARGETS tarncore
    EXPORT tarncoreTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT core NAMELINK_COMPONENT core-dev
    FILE_SET HEADERS DESTINATION ${TARN_CORE_INCLUDE_INSTALL_DIR} COMPONENT core-dev)
# The description of the core's layout, a source that an own core compiles
# from its own headers; its licence is stated in it.
install(FILES ${PROJECT_SOURCE_DIR}/host/ZCoreLayout.cpp
    DESTINATION ${TARN_CORE_SOURCE_INSTALL_DIR}
    COMPONENT core-dev)
set(TARN_CORE_LAYOUT_SOURCE "${TARN_CORE_SOURCE_INSTALL_DIR}/ZCoreLayout.cpp")
tarn_install_package_config(tarncore VERSION ${TARNCORE_VERSION} COMPONENT core-dev
    PATH_VARS TARN_CORE_LAYOUT_SOURCE)

install(TARGETS spatial tarnspatialindexpro
    EXPORT tarnspatialindexproTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT plugin NAMELINK_COMPONENT plugin-dev
    FILE_SET HEADERS DESTINATION ${TARN_INDEX_INCLUDE_INSTALL_DIR} COMPONENT plugin-dev
    FILE_SET generated DESTINATION ${TARN_INDEX_INCLUDE_INSTALL_DIR} COMPONENT plugin-dev)

# The plugin folder's one entry: a relative link to the library's soname
# file, made here and installed as it is.
set(tarn_plugin_link_dir ${PROJECT_BINARY_DIR}/plugin-link)
file(MAKE_DIRECTORY ${tarn_plugin_link_dir})
cmake_path(APPEND TARN_PLUGIN_TO_LIB_DIR "libtarnspatialindexpro.so.${PROJECT_VERSION_MAJOR}"
    OUTPUT_VARIABLE tarn_plugin_link_target)
cmake_path(NORMAL_PATH tarn_plugin_link_target)
file(CREATE_LINK "${tarn_plugin_link_target}"
    "${tarn_plugin_link_dir}/${TARN_PLUGIN_FILE_NAME}" SYMBOLIC)
install(FILES ${tarn_plugin_link_dir}/${TARN_PLUGIN_FILE_NAME}
    DESTINATION ${TARN_PLUGIN_INSTALL_DIR}
    COMPONENT plugin)

# What the package config checks a host's own core target against.
set(TARN_CORE_SONAME "libtarncore.so.${TARNCORE_SOVERSION}")
set(TARN_PLUGIN_DIR "${TARN_PLUGIN_INSTALL_DIR}")
cmake_path(ABSOLUTE_PATH TARN_PLUGIN_DIR BASE_DIRECTORY "\${prefix}"
    OUTPUT_VARIABLE TARN_PC_PLUGIN_DIR)
tarn_install_package_config(tarnspatialindexpro
    VERSION ${PROJECT_VERSION} COMPONENT plugin-dev PATH_VARS TARN_PLUGIN_DIR)

# What a host team reads: the host guide (linking, the own core's contract),
# the symbols a core exports (which the contract names) and a minimal host.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/host/tarncore.map
    DESTINATION ${TARN_DOC_INSTALL_DIR}
    COMPONENT plugin-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-example/CMakeLists.txt
        ${PROJECT_SOURCE_DIR}/docs/host-example/main.cpp
    DESTINATION ${TARN_DOC_INSTALL_DIR}/examples/host
    COMPONENT plugin-dev)
