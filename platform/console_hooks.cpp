// What a program without windows has in place of the GUI half's hooks (detail/gui_hooks.h):
// no waiter that repaints, and messages on standard error. Linked as an object into such a
// program (tavrelctl), so the GUI half's definitions, and the toolkit with them, stay out.
#include <cstdio>

#include "platform/detail/gui_hooks.h"

namespace platform::detail {
namespace {

class StderrPresenter : public IMessagePresenter {
public:
    int Show(const CString& caption, const CString& text, UINT, UINT) override {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        return IDOK;
    }
};

}  // namespace

BlockingWaiter* GuiWaiter() {
    return nullptr;
}

IMessagePresenter& DefaultPresenter() {
    static StderrPresenter presenter;
    return presenter;
}

}  // namespace platform::detail
