# kitro_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [QT])
#
# Adds a GoogleTest executable and registers each of its tests with CTest, labelled with the
# executable's name (so `ctest -L` picks whole suites). QT links the test main that creates a
# QCoreApplication when none exists yet; otherwise GoogleTest's own main.
include(CTest)
include(GoogleTest)
find_package(GTest REQUIRED)

function(kitro_add_gtest name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock)
    if(ARG_QT)
        kitro_define_qt_test_main()
        target_link_libraries(${name} PRIVATE kitro_qt_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "KITRO_BIN_DIR=${KITRO_OUTPUT_DIR}" LABELS ${name})
endfunction()

# Test main for Qt-based tests, built once and shared.
function(kitro_define_qt_test_main)
    if(NOT TARGET kitro_qt_test_main)
        add_library(kitro_qt_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/qt_test_main.cpp")
        target_link_libraries(kitro_qt_test_main PUBLIC Qt5::Core GTest::gtest)
    endif()
endfunction()
