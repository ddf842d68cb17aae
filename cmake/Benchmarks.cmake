# kitro_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
#
# Google Benchmark executables: scripts/test builds them but does not run them.
find_package(benchmark REQUIRED)

function(kitro_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
