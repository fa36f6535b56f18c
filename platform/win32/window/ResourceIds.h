#pragma once

// Resource numbers shared by the program's resource script (windres reads this file too, so it
// holds plain macros only) and the window layer that loads them.

// The program's icon: the executable's own icon (the lowest number), the window's and the tray
// icon. The window layer falls back to the system's application icon when it is absent.
#define VEXMORA_ICON_RESOURCE 1
