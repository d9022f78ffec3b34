// CWinApp on Win32: one application object; the program's main() hands over to
// RunApplication, which readies the common controls and runs InitInstance. The dialogs'
// modal loops are the system's, so there is no loop of the program's own (as on Qt).
#include "platform/ui/winapp.h"

#include "platform/detail/app_run.h"
#include "platform/win32/ui/internal.h"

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
    return detail::RunInstance();
}

}  // namespace platform
