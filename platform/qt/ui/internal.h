// What the files of the GUI half share; not for the program.
// Qt implementation.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/detail/modal_stack.h"
#include "platform/detail/window_steps.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

class CDialog;

struct IconHandle {
    UINT id;
    QString path;
    QIcon icon;  // both sizes of the .ico
};

struct CWnd::Private {
    using Message = platform::detail::HandledMessage;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool hasSystemMenu = false;
    std::unique_ptr<CMenu> systemMenu;
    std::vector<Message> current;  // messages whose handlers are running, innermost last
    int painting = 0;              // >0 while the platform paints the window
    bool invalid = false;          // Invalidate() without a paint since
    QMetaObject::Connection destroyed;
    // Wrappers handed out by GetDlgItem for controls without a permanent CWnd.
    std::map<int, std::unique_ptr<CWnd>> temporaries;
};

namespace platform::ui {

// Property names on widgets.
inline constexpr char kIdProperty[] = "tavrel_id";        // control ID (int)
inline constexpr char kBytesProperty[] = "tavrel_bytes";  // bytes set by SetWindowText
inline constexpr char kShownProperty[] = "tavrel_shown";  // the screen text shown for them

// The text of a widget as the window system shows it (title, label, button, edit).
QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);
// The widget's text in code page 932 (the bytes set, when the text is unchanged);
// nullopt when some character has no code page 932 form.
std::optional<std::string> WidgetTextBytes(const QWidget* widget);
// Shows `bytes` on `widget` and remembers them for the round trip.
void SetWidgetTextBytes(QWidget* widget, const std::string& bytes);

// The control ID of a widget, 0 when it has none.
int ControlId(const QWidget* widget);
// The direct child of `parent` with control ID `id`, or nullptr.
QWidget* FindControl(const QWidget* parent, int id);

// Applies the row/column changes collected by every list control (listctrl.cpp).
void FlushPendingLists();
// A list view widget for a template control (listctrl.cpp).
QWidget* CreateListView(QWidget* parent, DWORD style);

// The dialog's font, with the Japanese template font substituted.
QFont TemplateFont(const DialogTemplate& t);
DialogUnits UnitsFor(const QFont& font);

// Opens `wnd`'s system menu as a popup at `globalPos` (choosing an entry posts its
// WM_SYSCOMMAND to the window).
void ShowSystemMenu(CWnd& wnd, const QPoint& globalPos);

// What a test may put between the windows and the window system: the library of
// test_hooks.cpp, which only tests link, installs one; the program never has one.
class WindowProbe {
public:
    enum PaintKind { EraseIconBackground, DrawIcon };
    virtual ~WindowProbe() = default;
    virtual std::optional<bool> Iconic(const CWnd* wnd) = 0;
    virtual std::optional<std::pair<int, int>> ClientSize(const CWnd* wnd) = 0;
    virtual void Painted(PaintKind kind, const CWnd* wnd, int x, int y, HICON icon) = 0;
    virtual void Forget(const CWnd* wnd) = 0;
};
// The installed probe, nullptr when none (wnd.cpp).
WindowProbe*& InstalledWindowProbe();

inline std::optional<bool> IconicOverride(const CWnd* wnd) {
    WindowProbe* p = InstalledWindowProbe();
    return p ? p->Iconic(wnd) : std::nullopt;
}
inline std::optional<std::pair<int, int>> ClientSizeOverride(const CWnd* wnd) {
    WindowProbe* p = InstalledWindowProbe();
    return p ? p->ClientSize(wnd) : std::nullopt;
}
inline void RecordPaintCall(WindowProbe::PaintKind kind, const CWnd* wnd, int x, int y,
                            HICON icon) {
    if (WindowProbe* p = InstalledWindowProbe())
        p->Painted(kind, wnd, x, y, icon);
}
inline void ForgetWindow(const CWnd* wnd) {
    if (WindowProbe* p = InstalledWindowProbe())
        p->Forget(wnd);
}

// Accessible names (accessible.cpp). Every edit field and list of a built dialog is named
// after its label (with label-for / labelled-by relations), every check box after its own
// text; a list without a label has no name. The names follow later text changes of their
// sources.
void NameControls(const DialogTemplate& t, const std::vector<QWidget*>& controls);
// Masks the text a password field's accessibility events would carry (typed, pasted,
// deleted, undone or set) and makes list views' accessible tables those of
// list_accessible.h, for the life of the process; once is enough.
void InstallAccessibility();
// Renames the controls named after `changed` (a static or a check box) to its
// text as it now reads.
void RefreshAccessibleNames(QWidget* changed);
// Screen text as a screen reader should speak it: access-key marks removed when
// `accessKeys` ("&&" stands for "&", an access key appended as "(&N)" goes whole), line
// breaks and blanks trimmed at both ends and dropped between two wide characters (padding
// in Japanese text), else made one space.
QString SpokenText(const QString& text, bool accessKeys);

// The icon at `size` (device-independent pixels) for a device of pixel ratio `dpr`: the
// image it holds for that many device pixels, else its smallest larger image scaled down
// smoothly (as Windows does), else its largest enlarged, by whole pixels first
// (resources.cpp).
QPixmap IconPixmap(const QIcon& icon, const QSize& size, qreal dpr);

// QString from UTF-8 resource text.
inline QString FromUtf8(const char* text) {
    return QString::fromUtf8(text ? text : "");
}

}  // namespace platform::ui
