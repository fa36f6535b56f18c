// A second copy for the instance marker's tests:
//   InstanceProbe.exe MARKER [START-EVENT]
// waits for the named event START-EVENT when given (so that several probes claim at the same
// instant), claims MARKER, writes "claimed" or "refused" on standard output and holds the
// marker until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <shellapi.h>

#include "platform/win32/EventInstanceMarker.h"
#include "platform/win32/WideText.h"

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count < 2) {
        return 2;
    }
    if (count >= 3) {
        HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, arguments[2]);
        if (!start) {
            return 3;
        }
        WaitForSingleObject(start, INFINITE);
        CloseHandle(start);
    }
    auto marker =
        vexmora::platform::MakeInstanceMarker(vexmora::platform::win32::WideToGbk(arguments[1]));
    LocalFree(arguments);
    std::puts(marker->Claim([] {}) ? "claimed" : "refused");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    return 0;
}
