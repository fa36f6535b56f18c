# Fails when a Windows executable imports a DLL that is not part of every Windows: vexmora.exe is
# one file, linked statically (a libstdc++ or winpthread DLL would be missing on a user's machine,
# while Wine, which finds them beside the compiler, would hide it).
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DEXE=<file.exe> -P WineExeImports.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls advapi32.dll comctl32.dll comdlg32.dll gdi32.dll gdiplus.dll kernel32.dll
                msvcrt.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll
                version.dll wininet.dll ws2_32.dll)
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(line ${imports})
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${EXE} imports ${dll}, which Windows does not bring")
    endif()
    message(STATUS "imports ${dll}")
endforeach()
