# The sources and the refresh cycle against the satellite simulator, in the Windows build. The
# simulator's servers need libpng, libjpeg, OpenSSL and cpp-httplib's TLS server, none of which
# exists for mingw, so the tests start the native vexmora-satsim of the build beside this one as
# a host process (Wine runs Unix programs through CreateProcess) and drive it through its control
# channel; the same SatelliteSimulator class is implemented here as that client.
if(NOT TARGET acquire)
    return()
endif()
if(NOT VEXMORA_NATIVE_BUILD_DIR)
    message(FATAL_ERROR "The Windows acquire tests start the native satellite simulator: set "
                        "VEXMORA_NATIVE_BUILD_DIR to a native build folder (the windows preset "
                        "names ${PROJECT_SOURCE_DIR}/build)")
endif()
set(native_satsim "${VEXMORA_NATIVE_BUILD_DIR}/tools/vexmora-satsim")
if(NOT EXISTS "${native_satsim}")
    # Not fatal here: the native build may be made after this one is configured. Every acquire
    # test fails at its start while the program is missing.
    message(WARNING "${native_satsim} does not exist yet: build the default preset's "
                    "vexmora-satsim before running the Windows acquire tests")
endif()

set(satsim_dir "${PROJECT_SOURCE_DIR}/tools/satsim")
add_library(satsim_remote STATIC
    ${satsim_dir}/ControlChannel.cpp
    ${satsim_dir}/Pictures.cpp
    ${satsim_dir}/RemoteHttpClient.cpp
    ${satsim_dir}/RemoteSimulator.cpp
    ${satsim_dir}/SimulatorNames.cpp)
vexmora_utf8_target(satsim_remote)
target_include_directories(satsim_remote PUBLIC "${PROJECT_SOURCE_DIR}")
target_compile_definitions(satsim_remote PRIVATE VEXMORA_NATIVE_SATSIM="${native_satsim}")
target_link_libraries(satsim_remote PUBLIC Threads::Threads PRIVATE ws2_32)

file(GLOB acquire_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/acquire/*Test.cpp)
# Left out: the hostile servers' tests run their servers in-process on POSIX sockets.
file(GLOB acquire_hostile_test_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/acquire/Hostile*Test.cpp)
if(acquire_hostile_test_sources)
    list(REMOVE_ITEM acquire_test_sources ${acquire_hostile_test_sources})
endif()
# The photograph-like Earth pictures of the framing tests come from a support file the Windows
# build's test_support leaves out.
vexmora_add_test(NAME acquire_tests GBK
                 SOURCES ${acquire_test_sources} ${CMAKE_CURRENT_SOURCE_DIR}/acquire/AcquireTesting.cpp
                         ${CMAKE_CURRENT_SOURCE_DIR}/support/EarthPictures.cpp
                 LIBS acquire test_support satsim_remote LABELS acquire)
