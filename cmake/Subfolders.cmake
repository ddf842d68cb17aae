# kitro_add_child_folders(): add every direct child folder that holds a CMakeLists.txt, in name
# order. Used by the collection folders (stand-ins, acceptance tests, benchmarks, fuzz targets)
# so that independent work adds a folder without touching a shared list.
function(kitro_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
