# KITRO_SANITIZE holds a comma-separated sanitizer list (the asan preset sets
# "address,undefined"). The fuzz build instruments everything for coverage and links libFuzzer
# only into the fuzz targets themselves.
set(KITRO_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")

if(KITRO_SANITIZE)
    add_compile_options(-fsanitize=${KITRO_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KITRO_SANITIZE})
endif()

if(KITRO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KITRO_FUZZ needs clang (use the fuzz preset)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    # Code that draws a random value for its own sake (a hash seed) takes a fixed one here, so
    # that a fuzz run repeats.
    add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    # A fuzz run must steer the same way wherever the checkout lies: see the launcher.
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/kitro-source" SYMBOLIC)
    set(CMAKE_C_COMPILER_LAUNCHER
        "${CMAKE_SOURCE_DIR}/cmake/relative-paths-compile" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# kitro_forbid_undefined_symbols(<shared library>): a shared library must resolve every symbol
# at link time. Not when clang sanitizes (the fuzz build, or KITRO_SANITIZE with clang): clang
# links the sanitizer runtime into executables only, so a library's calls into it stay open.
function(kitro_forbid_undefined_symbols target)
    set(clang_sanitizes FALSE)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND KITRO_SANITIZE)
        set(clang_sanitizes TRUE)
    endif()
    if(NOT KITRO_FUZZ AND NOT clang_sanitizes)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()
