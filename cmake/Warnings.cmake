# Compiler warnings for our own code. Outside headers (Qt, Poco, FFmpeg, GoogleTest) come in
# through imported targets, which CMake passes as system include folders, so they are exempt.
#
# Warnings stop the build only with KITRO_WERROR, which the presets and scripts turn on: a plain
# `cmake` build (a packager's, with a newer compiler) warns but never fails on a new warning.
option(KITRO_WERROR "Treat compiler warnings as errors" OFF)

function(kitro_enable_warnings)
    add_compile_options(-Wall -Wextra)
    if(KITRO_WERROR)
        add_compile_options(-Werror)
    endif()
endfunction()
