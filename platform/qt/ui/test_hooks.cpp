// Test hooks of the Qt windows.
#include "platform/qt/ui/test_hooks.h"

#include <algorithm>
#include <map>

#include "platform/ui/dialog.h"
#include "platform/qt/ui/internal.h"

namespace platform::ui {
namespace {

std::map<const CWnd*, bool>& Iconic() {
    static std::map<const CWnd*, bool> m;
    return m;
}
std::map<const CWnd*, std::pair<int, int>>& ClientSizes() {
    static std::map<const CWnd*, std::pair<int, int>> m;
    return m;
}
bool g_recording = false;
std::vector<platform::test::PaintCall>& Record() {
    static std::vector<platform::test::PaintCall> calls;
    return calls;
}

}  // namespace

std::optional<bool> IconicOverride(const CWnd* wnd) {
    auto it = Iconic().find(wnd);
    return it == Iconic().end() ? std::nullopt : std::optional<bool>(it->second);
}

std::optional<std::pair<int, int>> ClientSizeOverride(const CWnd* wnd) {
    auto it = ClientSizes().find(wnd);
    return it == ClientSizes().end() ? std::nullopt
                                     : std::optional<std::pair<int, int>>(it->second);
}

void RecordPaintCall(int kind, const CWnd* wnd, int x, int y, HICON icon) {
    if (!g_recording)
        return;
    Record().push_back({static_cast<platform::test::PaintCall::Kind>(kind), wnd, x, y, icon});
}

void ForgetWindow(const CWnd* wnd) {
    Iconic().erase(wnd);
    ClientSizes().erase(wnd);
}

}  // namespace platform::ui

namespace platform::test {

void SetIconic(const CWnd& wnd, std::optional<bool> iconic) {
    if (iconic)
        ui::Iconic()[&wnd] = *iconic;
    else
        ui::Iconic().erase(&wnd);
}

void SetClientSize(const CWnd& wnd, std::optional<std::pair<int, int>> size) {
    if (size)
        ui::ClientSizes()[&wnd] = *size;
    else
        ui::ClientSizes().erase(&wnd);
}

void ClearWindowOverrides() {
    ui::Iconic().clear();
    ui::ClientSizes().clear();
}

void RecordPainting(bool on) {
    ui::g_recording = on;
    ui::Record().clear();
}

const std::vector<PaintCall>& RecordedPainting() {
    return ui::Record();
}

QIcon IconOf(HICON icon) {
    return icon ? icon->icon : QIcon();
}

std::vector<CDialog*> ModalDialogs() {
    return ui::ModalStack();
}

CDialog* DialogOf(const QWidget* widget) {
    for (CDialog* d : ui::ModalStack())
        if (d->m_hWnd == widget)
            return d;
    return nullptr;
}

}  // namespace platform::test
