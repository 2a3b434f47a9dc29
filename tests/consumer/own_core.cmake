# A host that brings its own core library, as the README's host section says:
# installs the plugin's components alone into a fresh prefix, copies the
# stand-in core's sources (the host's core here) and builds the consumer
# project with its own core target of soname libtarncore.so.SOVERSION. With
# EXPECT_ERROR set, the configuration must fail with that text. Else the
# build must pass and the core check (tarnspatialindexpro_add_core_check)
# run: with LAYOUT set, the core's headers are first changed as a host's own
# core might differ (swapped: two virtual functions of ZSpatialIndex in each
# other's places; added: one more; interface-id: another id of
# ZPluginInterface; undescribed: no ZCoreLayout.cpp), and the check must fail
# with the plugin's message holding EXPECT_REFUSAL; without LAYOUT it must
# pass and the consumer's program run with one core in the process. With
# LAYOUT and a SOVERSION other than 1 ("none": no soname), which the package
# config would refuse, the core alone is built and the installed
# tarncore-check run on it, the stand-in's core where the loader finds it: it
# must refuse the core it cannot check, saying EXPECT_REFUSAL, and not check
# the stand-in instead. The core compiles the ZCoreLayout.cpp that the
# stand-in's development files install, not the copy's.
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER,
# SOVERSION, EXPECT_ERROR, LAYOUT, EXPECT_REFUSAL.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../RunCommand.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/BuildConsumer.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/plugin-prefix")
foreach(component IN ITEMS plugin plugin-dev)
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component ${component})
endforeach()
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
foreach(file IN LISTS installed)
    if(file MATCHES "(^|/)(lib)?tarncore([./]|$)|^bin/" AND NOT file MATCHES "^share/doc/")
        message(FATAL_ERROR "the plugin components install ${file}")
    endif()
endforeach()

set(core_source "${WORK_DIR}/core-source")
file(MAKE_DIRECTORY "${core_source}")
file(COPY "${SOURCE_DIR}/host" DESTINATION "${core_source}" PATTERN CMakeLists.txt EXCLUDE)

# ZCoreLayout.cpp as the stand-in's development files ship it, in place of the copy's.
set(core_dev_prefix "${WORK_DIR}/core-dev-prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${core_dev_prefix}" --component core-dev)
file(GLOB_RECURSE layout_source "${core_dev_prefix}/share/*/ZCoreLayout.cpp")
list(LENGTH layout_source shipped)
if(NOT shipped EQUAL 1)
    message(FATAL_ERROR "core-dev installs ${shipped} ZCoreLayout.cpp below share/: ${layout_source}")
endif()
file(READ "${layout_source}" shipped_text)
if(NOT shipped_text MATCHES "Copyright \\(C\\) TARN CAD[^\n]*\n// under the TARN Professional licence")
    message(FATAL_ERROR "${layout_source} states no licence")
endif()
file(REMOVE "${core_source}/host/ZCoreLayout.cpp")

# Replaces FROM with TO in the copied core's FILE, which must hold FROM.
function(change_core file from to)
    file(READ "${core_source}/host/${file}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "host/${file} holds no '${from}'")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${core_source}/host/${file}" "${text}")
endfunction()
if(LAYOUT STREQUAL "swapped")
    # The six-coordinate queries trade places: the core's calls of one reach the other.
    change_core(ZSpatialIndex.h "queryIntersected(double" "@swap@(double")
    change_core(ZSpatialIndex.h "queryContained(double" "queryIntersected(double")
    change_core(ZSpatialIndex.h "@swap@(double" "queryContained(double")
elseif(LAYOUT STREQUAL "added")
    change_core(ZSpatialIndex.h "    virtual void clear() = 0;"
        "    virtual bool isEmpty() const;\n    virtual void clear() = 0;")
    change_core(ZSpatialIndex.cpp "ZSpatialIndex::~ZSpatialIndex() = default;"
        "ZSpatialIndex::~ZSpatialIndex() = default;\nbool ZSpatialIndex::isEmpty() const { return false; }")
elseif(LAYOUT STREQUAL "interface-id")
    change_core(ZPluginInterface.h "org.tarncad.TARN.ZPluginInterface/1.0"
        "org.tarncad.TARN.ZPluginInterface/2.0")
elseif(LAYOUT STREQUAL "undescribed")
    set(layout_source "")
elseif(LAYOUT)
    message(FATAL_ERROR "unknown LAYOUT ${LAYOUT}")
endif()

set(options -DCMAKE_PREFIX_PATH=${prefix} -DTARN_OWN_CORE_SOURCE_DIR=${core_source}
    -DTARN_OWN_CORE_SOVERSION=${SOVERSION} -DTARN_OWN_CORE_LAYOUT_SOURCE=${layout_source})
if(LAYOUT AND NOT SOVERSION STREQUAL "1")
    set(project "${WORK_DIR}/core-project")
    file(WRITE "${project}/CMakeLists.txt"
        "cmake_minimum_required(VERSION 3.25)\nproject(owncore LANGUAGES CXX)\n"
        "set(CMAKE_CXX_STANDARD 17)\nfind_package(Qt6 REQUIRED COMPONENTS Core)\n"
        "add_subdirectory(\"${tarn_consumer_source_dir}/owncore\" owncore)\n")
    run(${CMAKE_COMMAND} -S "${project}" -B "${WORK_DIR}/core-build" -G "${GENERATOR}"
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release ${options})
    run(${CMAKE_COMMAND} --build "${WORK_DIR}/core-build")
    file(GLOB core "${WORK_DIR}/core-build/owncore/libtarncore.so*")
    list(FILTER core EXCLUDE REGEX "\\.so$")
    if(SOVERSION STREQUAL "none")
        set(core "${WORK_DIR}/core-build/owncore/libtarncore.so")
    endif()
    file(GLOB_RECURSE check "${prefix}/*/tarncore-check")
    file(GLOB_RECURSE plugin "${prefix}/*/libtarnspatialindexpro.so")
    list(FILTER plugin INCLUDE REGEX "/plugins/")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${BUILD_DIR}/host"
            ${check} ${core} ${plugin}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(FIND "${out}" "tarncore-check: the core ${core} ${EXPECT_REFUSAL}" at)
    if(NOT result EQUAL 1 OR at EQUAL -1)
        message(FATAL_ERROR "tarncore-check ${core} ${plugin}: exit ${result}, expected 1 and \
'${EXPECT_REFUSAL}':\n${out}")
    endif()
elseif(EXPECT_ERROR)
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${tarn_consumer_source_dir}" -B "${WORK_DIR}/build"
            -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REPLACE "\n" " " flat "${out}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    string(FIND "${flat}" "${EXPECT_ERROR}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "configure: exit ${result}, expected a failure saying '${EXPECT_ERROR}':\n${out}")
    endif()
elseif(LAYOUT)
    build_consumer("${WORK_DIR}/build" OPTIONS ${options})
    execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/build"
            --output-on-failure -R "^core_layout$"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(FIND "${out}" "${EXPECT_REFUSAL}" at)
    string(FIND "${out}" "the host core ${WORK_DIR}/build/owncore/libtarncore.so.1 " named)
    if(result EQUAL 0 OR at EQUAL -1 OR named EQUAL -1)
        message(FATAL_ERROR "core check: exit ${result}, expected a refusal naming the core and \
saying '${EXPECT_REFUSAL}':\n${out}")
    endif()
else()
    build_consumer("${WORK_DIR}/build" OPTIONS ${options} RUN indexuser)
    run(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/build" --output-on-failure -R "^core_layout$")
endif()
