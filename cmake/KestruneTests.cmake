# kestrune_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [GUI] [MEDIA]
#                   [LABELS <labels...>])
# Test binaries live outside the program folder; GUI tests get a QApplication on the
# offscreen platform from the shared test main. test.sh picks test groups by label
# ("threaded": run again under ThreadSanitizer). MEDIA tests share the sources they make with
# the ffmpeg tool (TestMediaFolder::Shared) through the run's media folder, which the
# "test_media" fixture empties first, even for a single test run with ctest -R.
set(KESTRUNE_TEST_MEDIA_DIR ${CMAKE_BINARY_DIR}/test-media)

function(kestrune_add_test)
    cmake_parse_arguments(T "GUI;MEDIA" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE kestrune_test_main_gui)
        target_precompile_headers(${T_NAME} REUSE_FROM kestrune_test_main_gui)
    else()
        target_link_libraries(${T_NAME} PRIVATE kestrune_test_main_core)
        target_precompile_headers(${T_NAME} REUSE_FROM kestrune_test_main_core)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest kestrune_warnings)
    # The code under test is built as configured; the test's own code gains nothing from the
    # optimiser, and optimising the expanded test macros took half of a fresh build's time
    # (the sanitizer build raises Debug to -O1 for the code under test only).
    target_compile_options(${T_NAME} PRIVATE -O0)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${T_NAME} PRIVATE
        KESTRUNE_PROGRAM_DIR="${KESTRUNE_PROGRAM_DIR}"
        KESTRUNE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # The properties are read as name-value pairs: an empty value would pair every later name
    # with the wrong value, so only what is given is passed.
    set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(T_LABELS)
        list(APPEND properties LABELS "${T_LABELS}")
    endif()
    if(T_MEDIA)
        list(APPEND properties FIXTURES_REQUIRED test_media
             ENVIRONMENT_MODIFICATION "KESTRUNE_TEST_MEDIA=set:${KESTRUNE_TEST_MEDIA_DIR}")
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ${properties})
endfunction()
