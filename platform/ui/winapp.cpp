// CWinApp's registration and defaults, the same on every platform; starting the user
// interface and the program (RunApplication, InitializeUi) is in each platform's ui/winapp.cpp.
#include "platform/ui/winapp.h"

#include "platform/detail/app_run.h"
#include "platform/dispatch.h"
#include "platform/ui/resources.h"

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

namespace platform::detail {

int RunInstance() {
    CWinApp* theApp = AfxGetApp();
    if (!theApp)
        return 0;
    Guarded([theApp] { theApp->InitInstance(); });
    int status = 0;
    Guarded([theApp, &status] { status = theApp->ExitInstance(); });
    return status;
}

}  // namespace platform::detail
