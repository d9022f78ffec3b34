// CWnd: a window of the program (a dialog or one of its controls) over the native window
// behind it (a Qt widget on Linux, a Win32 window on Windows). Message handling goes through the
// class's message map (msgmap.h).
#pragma once

#include <map>
#include <memory>

#include "platform/cstring.h"
#include "platform/types.h"
#include "platform/ui/constants.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgmap.h"

class CDataExchange;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    // The native window behind it; nullptr while none is attached.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Attaches the window to `widget` (a native window, which must not have a CWnd of its own) and
    // calls OnAttached(); Detach() undoes it. A window destroyed while attached detaches itself.
    BOOL Attach(HWND widget);
    HWND Detach();
    // The permanent CWnd attached to `widget`, or nullptr.
    static CWnd* FromHandlePermanent(HWND widget);

    // The child control with ID `nID` (the attached CWnd when there is one, else a wrapper
    // owned by this window until it closes); nullptr when there is no such control.
    CWnd* GetDlgItem(int nID) const;
    // The control ID of this window in its dialog (0 for a dialog).
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    // Window text in code page 932. A text set here and not edited since reads back as
    // exactly the bytes that were set. Text that code page 932 cannot hold reads as empty
    // (data exchange refuses it instead, see ddx.h).
    void SetWindowText(const CString& text);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;

    BOOL EnableWindow(BOOL bEnable = TRUE);  // returns TRUE if it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);  // returns TRUE if it was visible before
    BOOL IsWindowVisible() const;
    // Gives the keyboard focus to this window; returns the window that had it (or nullptr).
    CWnd* SetFocus();
    // The window with the keyboard focus, or nullptr.
    static CWnd* GetFocus();
    // TRUE while the window is minimised.
    BOOL IsIconic() const;
    // The client area: left = top = 0, right/bottom = width/height in pixels.
    void GetClientRect(LPRECT lpRect) const;
    // The window's frame in screen coordinates.
    void GetWindowRect(LPRECT lpRect) const;

    // Sends `message` to the window and returns its result. Understood: WM_PAINT,
    // WM_SYSCOMMAND, WM_COMMAND (LOWORD(wParam) = ID), WM_QUERYDRAGICON (through the message
    // map, else the default), WM_SETICON, WM_ICONERASEBKGND (erases nothing on this
    // platform), WM_CLOSE (as SC_CLOSE). Others return 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Sets the big (title bar, task switcher) or small icon; returns the previous one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;
    // The window's system menu (standard entries "移動(&M)" SC_MOVE and "閉じる(&C)\tAlt+F4"
    // SC_CLOSE, then what the program appended); nullptr for a window without WS_SYSMENU.
    // bRevert = TRUE drops the program's entries and returns nullptr.
    CMenu* GetSystemMenu(BOOL bRevert);

    // Marks the whole window for painting; UpdateWindow paints it now if it is marked.
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();

    // Data exchange between members and controls (ddx.h). UpdateData(FALSE) fills the
    // controls, UpdateData(TRUE) reads them back; FALSE when a field was refused (the user
    // has been told and the focus is on the field).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Default handlers, reached through the message map when no class has an entry.
    // OnPaint: the platform's own painting (the dialog background).
    // OnSysCommand: SC_CLOSE = WM_CLOSE (a dialog ends through IDCANCEL), SC_MOVE starts a
    // move, SC_KEYMENU opens the system menu, SC_MINIMIZE/SC_RESTORE; others do nothing.
    // OnQueryDragIcon: nullptr (no drag image of its own).
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();

protected:
    // The platform's default handling of the message now being handled (the one whose
    // handler is running); 0 outside a handler.
    LRESULT Default();
    // A command from control/menu `nID` without a map entry (CDialog: IDOK/IDCANCEL).
    virtual void OnUnhandledCommand(UINT nID);
    // Called after Attach() / before Detach() (CListCtrl binds its model here).
    virtual void OnAttached() {}
    virtual void OnDetaching() {}

public:
    // Platform internals (dispatch from the window system); not for the program.
    // Runs the handler of `message` (map entry or default) inside platform::Guarded.
    LRESULT DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The platform's default for `message`.
    LRESULT DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam);
    struct Private;
    Private& Internal() const { return *m_private; }
    // The native window `widget` was destroyed while attached: forgets it, then OnDetaching.
    void NativeWindowGone(HWND widget);

private:
    std::unique_ptr<Private> m_private;
};
