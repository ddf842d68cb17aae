# Warnings are errors in our own code. Outside headers (Qt, Poco, FFmpeg, GoogleTest) come in
# through imported targets, which CMake passes as system include folders, so they are exempt.
function(kitro_enable_warnings)
    add_compile_options(-Wall -Wextra -Werror)
endfunction()
