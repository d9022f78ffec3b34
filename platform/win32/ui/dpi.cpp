// Window resolution with a fallback for systems older than Windows 10 1607.
#include "platform/win32/ui/dpi.h"

namespace platform::ui {

// Looks up the system's per-window call, then takes the resolution from it, from the screen's
// device context, or as 96, in that order.
GetDpiForWindowFn SystemGetDpiForWindow() {
    // The lookup runs on the first call only, and a null result is kept too.
    static const GetDpiForWindowFn function = [] {
        HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        FARPROC found = user32 ? ::GetProcAddress(user32, "GetDpiForWindow") : nullptr;
        return reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(found));
    }();
    return function;
}

UINT WindowDpi(HWND window, GetDpiForWindowFn getDpiForWindow) {
    if (window && getDpiForWindow) {
        // 0 is the call's answer for an invalid window, so the screen is asked instead.
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace platform::ui
