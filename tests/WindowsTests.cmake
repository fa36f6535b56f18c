# The Windows build's tests (cmake --preset windows), run under Wine through the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR: the core's tests that need nothing the Windows build lacks, and
# the Win32 platform layer's own tests.

# GoogleTest from Debian's sources, built with the cross compiler (nothing is downloaded); it
# names its targets GTest::gtest, GTest::gmock and so on itself.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)
# List the tests when CTest starts rather than after each link, so that building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The helpers that build for Windows: temporary folders, environment changes, fake commands.
# The loopback servers (POSIX sockets, TLS through OpenSSL), the background processes, Xvfb and
# the session bus are Linux-only.
add_library(test_support STATIC support/TempDir.cpp)
vexmora_utf8_target(test_support)
target_include_directories(test_support PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(test_support PUBLIC platform GTest::gtest)

# Core tests the Windows build leaves out, each for what it needs:
set(windows_left_out
    # The curl transport's request tests: raw POSIX sockets and the OpenSSL loopback servers.
    # The WinINet transport has its own tests in platform/win32/.
    net/HttpRequestTest.cpp
    net/HttpRequestEdgesTest.cpp
    # Hand-made PNGs through zlib, and a forked child to measure the decoder's peak memory.
    imaging/DownloadBoundsTest.cpp
    # A forked child under a file-size limit.
    shell/SaveAllSettingsFailureTest.cpp
    # The update check against the loopback servers and raw POSIX sockets.
    shell/UpdateCheckTest.cpp
    # The start-up trace fetches its update page from a loopback server.
    shell/StartupTraceTest.cpp
    # The Linux desktops' wallpaper tools, driven through a fake command runner. The Windows
    # wallpaper has its own tests in platform/win32/.
    imaging/WallpaperTest.cpp)
# acquire_tests run the sources against the satellite simulator, which needs libpng, libjpeg,
# OpenSSL and cpp-httplib's TLS server: none of them exists for mingw in Debian.

foreach(dir net imaging shell)
    if(NOT TARGET ${dir})
        continue()
    endif()
    file(GLOB ${dir}_test_sources CONFIGURE_DEPENDS ${dir}/*Test.cpp)
    foreach(left_out ${windows_left_out})
        list(REMOVE_ITEM ${dir}_test_sources "${CMAKE_CURRENT_SOURCE_DIR}/${left_out}")
    endforeach()
    if(${dir}_test_sources)
        vexmora_add_test(NAME ${dir}_tests GBK SOURCES ${${dir}_test_sources}
                         LIBS ${dir} test_support LABELS ${dir})
    endif()
endforeach()

# The Win32 platform layer's own tests, UTF-8 like the layer, with the helpers beside them (every
# other .cpp of the folder). Each *Probe.cpp is a small program of its own (a second process
# for a test), built into the same folder as the test program, where the tests find it beside
# their own executable.
file(GLOB platform_win32_test_sources CONFIGURE_DEPENDS platform/win32/*Test.cpp)
file(GLOB platform_win32_probe_sources CONFIGURE_DEPENDS platform/win32/*Probe.cpp)
file(GLOB platform_win32_helper_sources CONFIGURE_DEPENDS platform/win32/*.cpp)
if(platform_win32_test_sources)
    list(REMOVE_ITEM platform_win32_helper_sources ${platform_win32_test_sources}
         ${platform_win32_probe_sources})
    # Winsock for the tests' own loopback servers. The tests share what one Wine session holds
    # for all its processes (the registry, named kernel objects, the desktop's settings), so they
    # run one at a time; the core's tests still run beside them.
    vexmora_add_test(NAME platform_win32_tests
                     SOURCES ${platform_win32_test_sources} ${platform_win32_helper_sources}
                     LIBS platform test_support ws2_32 LABELS platform_win32
                     PROPERTIES RESOURCE_LOCK wine_session)
    foreach(probe_source ${platform_win32_probe_sources})
        get_filename_component(probe ${probe_source} NAME_WE)
        add_executable(${probe} ${probe_source})
        vexmora_utf8_target(${probe})
        target_link_libraries(${probe} PRIVATE platform)
        set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                  "${CMAKE_CURRENT_BINARY_DIR}")
        add_dependencies(platform_win32_tests ${probe})
    endforeach()
endif()

# The native build beside this one (the default preset's folder): Windows tests that need a
# Linux program, such as the satellite simulator, start it from there.
set(VEXMORA_NATIVE_BUILD_DIR "" CACHE PATH "The native build folder whose programs Windows tests use")

# Further Windows tests, one file per subsystem (the sources through the native simulator, the
# Win32 window, the program end to end), each kept in tests/windows/.
file(GLOB windows_test_parts CONFIGURE_DEPENDS windows/*.cmake)
foreach(part ${windows_test_parts})
    include(${part})
endforeach()
