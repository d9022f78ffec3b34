// CWinApp: the one application object, and the runner that starts the program.
#pragma once

#include "platform/types.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/wnd.h"

class CWinApp : public CCmdTarget {
public:
    // The object registers itself as the application (one per process). The name is
    // ignored: the application is named after the executable (AfxGetAppName).
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Called once by RunApplication. The program has no message loop of its own: whatever
    // it returns, the process then ends.
    virtual BOOL InitInstance();
    // Called after InitInstance; its result is the process exit status (default 0).
    virtual int ExitInstance();

    // The icon resource `nIDResource`, or nullptr when absent (shared; never released).
    HICON LoadIcon(UINT nIDResource) const;

    // The default help command: this program has no help, so it does nothing.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd = nullptr;
};

// The application object, or nullptr before it is constructed.
CWinApp* AfxGetApp();
// The application's main window, or nullptr.
CWnd* AfxGetMainWnd();

namespace platform {

// Readies the user interface (InitializeUi), calls the application object's InitInstance
// once, then ExitInstance, and returns its result. Call it from main() after SetResources.
// Qt: makes the QApplication first and names its desktop entry ("tavreladmin", for the
// window system to find the program's name and icon). Win32: the command line is unused.
int RunApplication(int argc, char** argv);

// Readies the user interface. Qt (with an existing QApplication): the substitution of the
// templates' Japanese font ("ＭＳ Ｐゴシック" -> IPAPGothic) and the application font. Win32:
// registers the common controls. Idempotent; DoModal calls it too.
void InitializeUi();

}  // namespace platform
