// The Win32 API for the platform's own files. Include it after the platform's headers: the
// system's DWORD (unsigned long), RECT and POINT get other names here so that the
// platform's own types keep theirs, and the A/W macros that would rename the platform's
// member functions (SendMessage, GetWindowText, LoadString, ...) are dropped: the platform
// calls the W functions by name.
#pragma once

#ifndef _WIN32_WINNT
// Windows 7, the oldest the program runs on: the headers declare nothing newer, so a newer
// function is looked up at run time with a fallback (ui/dpi.cpp).
#define _WIN32_WINNT 0x0601
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#define DWORD W32DWORD
#define RECT W32RECT
#define LPRECT W32LPRECT
#define LPCRECT W32LPCRECT
#define POINT W32POINT
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on
#undef DWORD
#undef RECT
#undef LPRECT
#undef LPCRECT
#undef POINT

#undef SendMessage
#undef DispatchMessage
#undef GetWindowText
#undef SetWindowText
#undef GetWindowTextLength
#undef LoadString
#undef LoadIcon
#undef AppendMenu
#undef GetMenuString
#undef LVITEM
#undef LPLVITEM
#undef LVCOLUMN
#undef LPLVCOLUMN
#undef MessageBox
#undef GetObject
