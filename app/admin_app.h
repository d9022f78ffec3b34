// The application: asks for the connection settings, then runs the main window.
#pragma once

#include "platform/ui/ui.h"

class CAdminApp : public CWinApp {
public:
    CAdminApp();

    // Runs the connection dialog and, on OK, the main window; returns FALSE on every path,
    // so the process ends when it returns.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CAdminApp theApp;
