// The resolution a window is laid out at, on every Windows the program runs on.
#pragma once

#include "platform/win32/win32_api.h"

namespace platform::ui {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// GetDpiForWindow where the system has it (Windows 10 1607 and later), looked up at run time
// so that older systems can start the program; nullptr before that.
GetDpiForWindowFn SystemGetDpiForWindow();

// The window's dots per inch: `getDpiForWindow`'s answer, or, without it (or with no window),
// the screen's, which is every window's there. Never 0.
UINT WindowDpi(HWND window, GetDpiForWindowFn getDpiForWindow = SystemGetDpiForWindow());

}  // namespace platform::ui
