// Qt: the handles of the window system are the platform's own objects: a window is its
// Qt widget, an icon a shared image of the resources, a device context the CDC itself.
// Compare platform/win32/include/platform/native/handles.h.
#pragma once

class QWidget;
class CDC;
struct IconHandle;
struct MenuHandle;
using HWND = QWidget*;
using HICON = IconHandle*;
using HCURSOR = HICON;
using HDC = CDC*;
using HMENU = MenuHandle*;  // no menu of the system's behind a CMenu on this platform

// The system's metrics: SM_CXICON/SM_CYICON = 32, SM_CXSMICON/SM_CYSMICON = 16; 0 else.
int GetSystemMetrics(int nIndex);
