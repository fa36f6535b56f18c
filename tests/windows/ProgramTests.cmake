# vexmora.exe end to end under Wine. The test itself is a native program of the build beside this
# one (tests/e2e/WineEndToEndTest.cpp, built as wine_e2e_tests with the native satellite
# simulator); here it gets this build's exe and the probe that reads and drives the program's
# Windows side. Registered whenever the exe and the native build folder are known, so a missing
# native test program fails rather than skips.
if(NOT TARGET vexmora)
    return()
endif()

add_executable(WineProgramProbe "${PROJECT_SOURCE_DIR}/tests/e2e/WineProgramProbe.cpp")
vexmora_utf8_target(WineProgramProbe)
target_compile_options(WineProgramProbe PRIVATE -municode)
target_link_options(WineProgramProbe PRIVATE -municode)
target_include_directories(WineProgramProbe PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(WineProgramProbe PRIVATE user32 advapi32 version)
set_target_properties(WineProgramProbe PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                  "${CMAKE_CURRENT_BINARY_DIR}")

if(VEXMORA_NATIVE_BUILD_DIR)
    # A plain path, not a target: CTest runs it natively, without the Wine emulator.
    add_test(NAME wine_e2e COMMAND "${VEXMORA_NATIVE_BUILD_DIR}/tests/e2e/wine_e2e_tests")
    set_tests_properties(wine_e2e PROPERTIES LABELS wine_e2e TIMEOUT 300
        ENVIRONMENT "VEXMORA_WINDOWS_EXE=$<TARGET_FILE:vexmora>;VEXMORA_WINE_PROBE=$<TARGET_FILE:WineProgramProbe>;VEXMORA_WINE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
endif()

# One file with no DLL beyond the system's.
add_test(NAME vexmora_exe_imports
         COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:vexmora>
                 -P "${PROJECT_SOURCE_DIR}/tests/e2e/WineExeImports.cmake")
set_tests_properties(vexmora_exe_imports PROPERTIES LABELS windows_program)
