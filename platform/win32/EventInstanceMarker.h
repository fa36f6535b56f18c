#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "net/Text.h"
#include "platform/InstanceMarker.h"

// The mark of a running copy on Windows: a named event in the logon session's namespace,
// never signalled or waited on; its name is all that matters. The system closes the handle
// when the process ends, however it ends, and the name goes with it.
namespace vexmora::platform {

// Claim creates the event `name` (GBK) and fails when it already existed, one call for the
// test and the creation, so two copies started at once cannot both run. An event of that name
// this user may not open (a copy running with other rights) counts as taken; any other failure
// lets this copy run without a mark. The running copy is raised from outside by RequestRaise,
// so `onRaiseRequest` is never called here.
// RequestRaise finds the first other process running an executable of this one's file name,
// its first visible top-level window within 100 ms, and brings that window forward.
std::unique_ptr<InstanceMarker> MakeInstanceMarker(const Text& name);

namespace win32 {

// The id of the first process in a snapshot of all processes whose executable file name equals
// `executableName`, ASCII case ignored, other than `skippedProcessId`; 0 when there is none.
DWORD FindProcessByName(const std::wstring& executableName, DWORD skippedProcessId = 0);

// The first visible top-level window of the process, walking the windows over and over until
// `limitMs` has passed (the process may be creating it); nothing when none was found. Pending
// messages of this thread are handled between steps.
HWND FindProcessWindow(DWORD processId, unsigned limitMs);

// Restores the window when it is minimised and puts it at the top of the window order.
void RaiseWindow(HWND window);

// The file name of this process's executable, without its folder.
std::wstring OwnExecutableName();

} // namespace win32
} // namespace vexmora::platform
