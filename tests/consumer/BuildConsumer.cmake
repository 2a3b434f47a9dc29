# For the test scripts (cmake -P), after RunCommand.cmake:
#   build_consumer(DIR OPTIONS option... RUN program...)
# configures this consumer project in DIR with GENERATOR, CXX_COMPILER, a
# Release build and the given options, builds it and runs the given programs.
set(tarn_consumer_source_dir "${CMAKE_CURRENT_LIST_DIR}")

function(build_consumer dir)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPTIONS;RUN")
    run(${CMAKE_COMMAND} -S "${tarn_consumer_source_dir}" -B "${dir}" -G "${GENERATOR}"
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release ${arg_OPTIONS})
    run(${CMAKE_COMMAND} --build "${dir}")
    foreach(program IN LISTS arg_RUN)
        run("${dir}/${program}")
    endforeach()
endfunction()
