// CWnd's defaults, its data exchange and the map of attached windows, the same on every
// platform; the windows, painting and the message dispatch are in each platform's ui/wnd.cpp.
#include "platform/ui/wnd.h"

#include <unordered_map>

#include "platform/detail/window_steps.h"
#include "platform/dispatch.h"
#include "platform/exception.h"
#include "platform/ui/ddx.h"

namespace platform::detail {

// Ties CWnd objects to native window handles, routes window messages to their handlers and runs
// data exchange. Attach enters the object in this shared map, FromHandlePermanent reads it, and
// Detach or NativeWindowGone removes the entry. DispatchMessage keeps a stack of the messages each
// window is handling, from which Default takes the current one.
std::unordered_map<HWND, CWnd*>& PermanentWindows() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

}  // namespace platform::detail

BOOL CWnd::Attach(HWND widget) {
    // Keeps the mapping one to one: an object already attached, or a handle that already has a
    // CWnd, is refused with nothing changed.
    if (!widget || m_hWnd || FromHandlePermanent(widget))
        return FALSE;
    m_hWnd = widget;
    platform::detail::PermanentWindows()[widget] = this;
    platform::detail::NativeAttached(*this);
    OnAttached();
    return TRUE;
}

HWND CWnd::Detach() {
    HWND widget = m_hWnd;
    if (!widget)
        return nullptr;
    // Runs while the handle is still set and mapped, so an override can still reach the window.
    OnDetaching();
    platform::detail::NativeDetaching(*this);
    auto& permanent = platform::detail::PermanentWindows();
    // The entry is erased only if it still names this object, so another CWnd's registration
    // survives.
    if (auto it = permanent.find(widget); it != permanent.end() && it->second == this)
        permanent.erase(it);
    m_hWnd = nullptr;
    return widget;
}

void CWnd::NativeWindowGone(HWND widget) {
    platform::detail::PermanentWindows().erase(widget);
    // Cleared before OnDetaching, the reverse of Detach: the native window no longer exists, so
    // the hook must cope with a null handle.
    m_hWnd = nullptr;
    OnDetaching();
}

LRESULT CWnd::Default() {
    const auto& current = platform::detail::HandledMessages(*this);
    if (current.empty())
        return 0;
    // Copied, not referenced, because default handling may dispatch further messages and so change
    // the stack.
    const platform::detail::HandledMessage m = current.back();
    return DefaultMessage(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    using platform::ui::MessageKind;
    LRESULT result = 0;
    // Pushed before the handler and popped after it, so a nested dispatch sees its own message and
    // the outer one is on top again afterwards. The pop sits outside the guarded call and needs
    // Guarded to return even when a handler throws.
    platform::detail::HandledMessages(*this).push_back({message, wParam, lParam});
    const bool ok = platform::Guarded([&] {
        switch (message) {
            case WM_PAINT:
                if (const auto* e = FindMessageEntry(MessageKind::Paint))
                    result = e->thunk(this, wParam, lParam);
                else
                    OnPaint();
                break;
            case WM_SYSCOMMAND:
                if (const auto* e = FindMessageEntry(MessageKind::SysCommand))
                    result = e->thunk(this, wParam, lParam);
                else
                    OnSysCommand(static_cast<UINT>(wParam), lParam);
                break;
            case WM_COMMAND: {
                const UINT id = platform::ui::CommandId(wParam);
                if (const auto* e = FindMessageEntry(MessageKind::Command, id))
                    result = e->thunk(this, wParam, lParam);
                else
                    OnUnhandledCommand(id);
                break;
            }
            case WM_QUERYDRAGICON:
                if (const auto* e = FindMessageEntry(MessageKind::QueryDragIcon))
                    result = e->thunk(this, wParam, lParam);
                else
                    result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
                break;
            default:
                result = DefaultMessage(message, wParam, lParam);
                break;
        }
    });
    platform::detail::HandledMessages(*this).pop_back();
    platform::detail::MessageHandled(*this, message, ok);
    return result;
}

CWnd* CWnd::FromHandlePermanent(HWND widget) {
    const auto& permanent = platform::detail::PermanentWindows();
    auto it = permanent.find(widget);
    return it == permanent.end() ? nullptr : it->second;
}

int CWnd::GetWindowTextLength() const {
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    // Only CUserException becomes FALSE; other exceptions reach the caller. Nothing is rolled
    // back, so fields exchanged before the refused one keep their new values.
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;  // the field was refused and the user told why
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    // Goes straight to the default handling; dispatching again could find the same map entry and
    // recurse.
    DefaultMessage(WM_SYSCOMMAND, nID, lParam);
}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(DefaultMessage(WM_QUERYDRAGICON, 0, 0));
}

void CWnd::OnUnhandledCommand(UINT) {}
