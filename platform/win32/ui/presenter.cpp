// The default message presenter: the system's message box (MessageBoxW), owned by the
// dialog on top so that it is modal to it, the application's name as caption. Qt draws
// its own box (platform/qt/ui/presenter.cpp).
#include "platform/detail/gui_hooks.h"
#include "platform/ui/dialog.h"
#include "platform/win32/ui/internal.h"

namespace platform::detail {
namespace {

class Win32Presenter : public IMessagePresenter {
public:
    int Show(const CString& caption, const CString& text, UINT type, UINT) override {
        const std::wstring wideCaption = ui::ToWide(caption.view());
        const std::wstring wideText = ui::ToWide(text.view());
        CDialog* below = CDialog::GetActiveModal();
        HWND owner = below ? below->m_hWnd : nullptr;
        const int answer = ::MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(),
                                         type | (owner ? 0u : MB_TASKMODAL) | MB_SETFOREGROUND);
        return answer ? answer : IDOK;
    }
};

}  // namespace

IMessagePresenter& DefaultPresenter() {
    static Win32Presenter presenter;
    return presenter;
}

}  // namespace platform::detail
