# kitro_add_fuzz_target(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <folder>)
#
# The sources define LLVMFuzzerTestOneInput. In the fuzz build the target is a libFuzzer program
# for long runs; in every other build it is linked to a driver that replays each file of the
# seed corpus, registered as a CTest test so the corpus runs as a regression test.
function(kitro_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS)
        message(FATAL_ERROR "fuzz target ${name} needs a CORPUS folder")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(KITRO_FUZZ)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp")
        add_test(NAME fuzz.${name} COMMAND ${name} "${ARG_CORPUS}")
    endif()
endfunction()
