// Win32: the handles of the window system are the system's own, declared exactly as
// <windows.h> declares them, so program code never includes <windows.h> and its macros.
// Compare platform/qt/include/platform/native/handles.h.
#pragma once

struct HWND__;
struct HICON__;
struct HDC__;
struct HMENU__;
using HWND = HWND__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HDC = HDC__*;
using HMENU = HMENU__*;

// The system's metrics (SM_CXICON, ...), straight from the system.
extern "C" __declspec(dllimport) int __stdcall GetSystemMetrics(int nIndex);
