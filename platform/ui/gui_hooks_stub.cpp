// Temporary stand-in until the GUI half provides these hooks: delete this file then.
#include <cstdio>

#include "platform/detail/gui_hooks.h"

namespace platform::detail {

BlockingWaiter* GuiWaiter() { return nullptr; }

IMessagePresenter& DefaultPresenter() {
    struct StderrPresenter : IMessagePresenter {
        int Show(const CString& caption, const CString& text, UINT, UINT) override {
            std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
            return IDOK;
        }
    };
    static StderrPresenter presenter;
    return presenter;
}

}  // namespace platform::detail
