#include "platform/msgbox.h"

#include <unistd.h>

#include <climits>
#include <string>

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

CString AfxGetAppName() {
    static const CString name = [] {
        char path[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        std::string file = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "TavrelAdmin";
        if (auto slash = file.rfind('/'); slash != std::string::npos)
            file.erase(0, slash + 1);
        if (auto dot = file.rfind('.'); dot != std::string::npos && dot > 0)
            file.erase(dot);
        return CString(file);
    }();
    return name;
}
