# The Win32 window layer's tests. They need a display: the wrapper beside them starts its own
# Xvfb and runs the program in a Wine virtual desktop of its own (Wine then also draws a
# taskbar with a notification area, and destroying a window does not wait for a window
# manager). One CTest test runs the whole program, so the display starts once.
# The helpers beside the tests (every other .cpp of the folder) go into the same program.
file(GLOB win32_window_test_sources CONFIGURE_DEPENDS platform/win32/window/*Test.cpp)
file(GLOB win32_window_helper_sources CONFIGURE_DEPENDS platform/win32/window/*.cpp)
if(TARGET platform_win32_window AND win32_window_test_sources)
    add_executable(win32_window_tests ${win32_window_helper_sources})
    vexmora_utf8_target(win32_window_tests)
    target_link_libraries(win32_window_tests PRIVATE platform_win32_window test_support
                                                     GTest::gmock GTest::gtest_main)
    add_test(NAME win32_window_tests
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/window/run-in-desktop"
                     "${PROJECT_SOURCE_DIR}/tools/wine/run" $<TARGET_FILE:win32_window_tests>)
    # One Wine session's registry and desktops are shared: one test program at a time.
    set_tests_properties(win32_window_tests PROPERTIES LABELS platform_win32_window TIMEOUT 300
                                                       RESOURCE_LOCK wine_session)
endif()
