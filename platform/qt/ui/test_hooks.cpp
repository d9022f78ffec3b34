// The window probe of the tests: overridden minimised state and client sizes, and the
// painting record. Linked only into tests (target platform_test_hooks).
#include "platform/qt/ui/test_hooks.h"

#include <map>

#include "platform/qt/ui/internal.h"
#include "platform/ui/dialog.h"

namespace platform::test {
namespace {

// Answers window-state queries from two override maps and lists painting calls, all through one
// probe object that the hooks share. The first hook to call Probe() creates it and stores it in
// InstalledWindowProbe(). Entries are keyed by window address, so Forget has to drop them, or a
// later window at a reused address would inherit them. These asserts keep two enums equal in
// value, because Painted converts between them with a plain cast.
static_assert(static_cast<int>(PaintCall::EraseIconBackground) ==
              static_cast<int>(ui::WindowProbe::EraseIconBackground));
static_assert(static_cast<int>(PaintCall::DrawIcon) == static_cast<int>(ui::WindowProbe::DrawIcon));

class TestProbe final : public ui::WindowProbe {
public:
    // std::nullopt means no override, which is not the same as an override of false: that one
    // hides a real minimised state.
    std::optional<bool> Iconic(const CWnd* wnd) override {
        auto it = iconic.find(wnd);
        return it == iconic.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    std::optional<std::pair<int, int>> ClientSize(const CWnd* wnd) override {
        auto it = clientSizes.find(wnd);
        return it == clientSizes.end() ? std::nullopt
                                       : std::optional<std::pair<int, int>>(it->second);
    }
    void Painted(PaintKind kind, const CWnd* wnd, int x, int y, HICON icon) override {
        if (recording)
            record.push_back({static_cast<PaintCall::Kind>(kind), wnd, x, y, icon});
    }
    void Forget(const CWnd* wnd) override {
        iconic.erase(wnd);
        clientSizes.erase(wnd);
    }

    std::map<const CWnd*, bool> iconic;
    std::map<const CWnd*, std::pair<int, int>> clientSizes;
    bool recording = false;
    std::vector<PaintCall> record;
};

// The probe, installed by the first hook a test uses.
TestProbe& Probe() {
    static TestProbe probe;
    ui::InstalledWindowProbe() = &probe;
    return probe;
}

}  // namespace

void SetIconic(const CWnd& wnd, std::optional<bool> iconic) {
    if (iconic)
        Probe().iconic[&wnd] = *iconic;
    else
        Probe().iconic.erase(&wnd);
}

void SetClientSize(const CWnd& wnd, std::optional<std::pair<int, int>> size) {
    if (size)
        Probe().clientSizes[&wnd] = *size;
    else
        Probe().clientSizes.erase(&wnd);
}

void ClearWindowOverrides() {
    Probe().iconic.clear();
    Probe().clientSizes.clear();
}

void RecordPainting(bool on) {
    Probe().recording = on;
    Probe().record.clear();
}

// The reference is to the live record: further painting grows it, and the next RecordPainting call
// empties it, even one that switches recording off. Read the calls before that.
const std::vector<PaintCall>& RecordedPainting() {
    return Probe().record;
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
