/*
 * Passes each box to the installed presenter or, while none is installed, to the platform's
 * default; the presenter is borrowed, never deleted here.
 */
#include "platform/msgbox.h"

#include "platform/detail/gui_hooks.h"

namespace {
IMessagePresenter* g_presenter = nullptr;
}

IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter) {
    IMessagePresenter* previous = g_presenter;
    g_presenter = presenter;
    return previous;
}

int AfxMessageBox(const CString& text, UINT nType, UINT nIDHelp) {
    IMessagePresenter& p = g_presenter ? *g_presenter : platform::detail::DefaultPresenter();
    return p.Show(AfxGetAppName(), text, nType, nIDHelp);
}
