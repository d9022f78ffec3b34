// What the files of the Win32 GUI share; not for the program. Compare platform/qt/ui/internal.h.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec.h"
#include "platform/cstring.h"
#include "platform/detail/window_steps.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "platform/win32/win32_api.h"

class CDialog;
class CListCtrl;

struct CWnd::Private {
    using Message = platform::detail::HandledMessage;
    std::vector<Message> current;    // messages whose handlers are running, innermost last
    WNDPROC previousProc = nullptr;  // the window's own procedure, below ours (dialogs)
    std::unique_ptr<CMenu> systemMenu;
};

struct CDC::Native {
    HDC dc = nullptr;
    PAINTSTRUCT paint{};
    Kind kind = Kind::Window;
};

namespace platform::ui {

// Code page 932 <-> the UTF-16 of the W functions, through the platform's codec (the one
// place for it). Decoding never fails; encoding gives nullopt for text that code page 932
// cannot hold.
inline std::wstring ToWide(std::string_view cp932) {
    const std::u16string text = codec::ToScreen(cp932);
    return std::wstring(text.begin(), text.end());
}
inline std::optional<std::string> FromWide(std::wstring_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return codec::FromScreen(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
inline std::wstring WideFromUtf8(std::string_view utf8) {
    const std::u16string text = codec::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// The window's text as UTF-16.
std::wstring WindowTextW(HWND hwnd);
// The window's text in code page 932: the bytes last set through CWnd::SetWindowText while
// the text shown is still the one they gave, else the text encoded; nullopt when code
// page 932 cannot hold it.
std::optional<std::string> WindowTextBytes(HWND hwnd);
// Sets the window's text from code page 932 bytes and remembers them.
void SetWindowTextBytes(HWND hwnd, std::string_view cp932);
// Forgets what the platform keeps for `hwnd` and its child windows (remembered texts,
// wrappers, attached objects) as the window goes.
void ForgetWindowTree(HWND hwnd);

// A CWnd for `hwnd`: the permanent one, else a wrapper kept until the window goes.
CWnd* WndFor(HWND hwnd);

// The module whose resources (icons, version) the windows use.
HINSTANCE ResourceModule();

// Lists with row or column changes not yet shown; Flush shows them all.
void MarkListPending(CListCtrl* list);
void UnmarkList(CListCtrl* list);
void FlushPendingLists();

// WM_NOTIFY from a list view to its dialog: the answer of the attached CListCtrl.
bool ListNotify(CListCtrl* list, NMHDR* header, LRESULT& result) noexcept;

// The in-memory DLGTEMPLATEEX of `t` (DWORD aligned), as DialogBoxIndirectParamW takes it.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t);

// Registers the common controls once (list view, standard controls of version 6).
void InitializeControls();

}  // namespace platform::ui
