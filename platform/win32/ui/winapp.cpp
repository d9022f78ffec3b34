// CWinApp on Win32: one application object; the program's main() hands over to
// RunApplication, which readies the common controls and runs InitInstance. The dialogs'
// modal loops are the system's, so there is no loop of the program's own (as on Qt).
#include "platform/ui/winapp.h"

#include "platform/dispatch.h"
#include "platform/ui/resources.h"
#include "platform/win32/ui/internal.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(LPCTSTR) {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return platform::LoadIconResource(nIDResource);
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

namespace platform {

namespace ui {

void InitializeControls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)done;
}

}  // namespace ui

void InitializeUi() {
    ui::InitializeControls();
}

int RunApplication(int, char**) {
    // The program takes nothing from its command line.
    InitializeUi();
    CWinApp* theApp = AfxGetApp();
    if (!theApp)
        return 0;
    Guarded([theApp] { theApp->InitInstance(); });
    int status = 0;
    Guarded([theApp, &status] { status = theApp->ExitInstance(); });
    return status;
}

}  // namespace platform
