// Rectangles, icons and painting.
#pragma once

#include <memory>

#include "platform/types.h"
#include "platform/ui/constants.h"

#include "platform/native/handles.h"

class CWnd;

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    int x = 0;
    int y = 0;
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    operator LPRECT() { return this; }  // NOLINT: passed where a RECT* is asked for
    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

// HWND, HICON (an icon of the resources, shared, never released by the program), HCURSOR,
// HDC and GetSystemMetrics come from the platform's platform/native/handles.h.

// A device context on a window. Drawing reaches the screen only while the window is
// being painted by the platform (inside its paint message); at other times it is
// discarded (tests can still record it, see platform/qt/ui/test_hooks.h).
class CDC {
public:
    explicit CDC(CWnd* pWnd);
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    HDC GetSafeHdc();
    CWnd* GetWindow() const { return m_pWnd; }
    // Draws `hIcon` at the system's icon size with its top-left corner at (x, y).
    BOOL DrawIcon(int x, int y, HICON hIcon);

    // The platform's drawing state behind the context.
    struct Native;
    Native& Internal() { return *m_native; }

protected:
    enum class Kind { Window, Paint };
    CDC(CWnd* pWnd, Kind kind);

private:
    CWnd* m_pWnd;
    std::unique_ptr<Native> m_native;
};

// Begins painting a window (its paint message) and ends it when destroyed.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
