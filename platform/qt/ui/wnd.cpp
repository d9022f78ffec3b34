// CWnd over QWidget: texts, focus, menus, painting and timers of the Qt windows.
// Win32 sends the same operations to a real HWND.
#include "platform/ui/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QWindow>
#include <unordered_map>

#include "platform/detail/menu_items.h"
#include "platform/detail/window_steps.h"
#include "platform/dispatch.h"
#include "platform/exception.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/internal.h"
#include "platform/ui/ddx.h"
#include "platform/ui/dialog.h"
#include "platform_ui_texts.h"

using platform::ui::MessageKind;

namespace platform::ui {
namespace {}  // namespace

// Implements CWnd, CDC and CMenu on Qt widgets. A CWnd points to its widget with m_hWnd and keeps
// icons, system menu, temporary child wrappers and the invalid flag in a private block. Text
// passes through SetWidgetTextBytes and WidgetTextBytes, which keep the program's bytes beside the
// widget's Unicode text. SendMessage gives a few messages to DispatchMessage and the rest to
// DefaultMessage. Invalidate sets the invalid flag, and the end of a CPaintDC clears it. A widget
// can be destroyed before its CWnd, so NativeAttached listens for that.
QString WidgetText(const QWidget* widget) {
    if (!widget)
        return {};
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (widget->isWindow())
        return widget->windowTitle();
    return {};
}

// Tests the widget types in the same order as WidgetText, so a text is read back from where it was
// set. A child widget of another type keeps what it shows, and no error is reported.
void SetWidgetText(QWidget* widget, const QString& text) {
    if (!widget)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        // An edit control shows a text set into it from its first character, with the
        // caret there; Qt would leave the caret at the end and scroll a long text there.
        edit->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
        label->update();
    } else if (widget->isWindow()) {
        widget->setWindowTitle(text);
    }
    if (!qobject_cast<QLineEdit*>(widget))
        RefreshAccessibleNames(widget);  // a label, check box or caption others are named after
}

// Returns the text in the program's code page. The stored bytes count only while the widget still
// shows the text recorded with them; once the user has typed something else, the shown text is
// encoded anew. GetWindowText turns a missing result into an empty string.
std::optional<std::string> WidgetTextBytes(const QWidget* widget) {
    const QString shown = WidgetText(widget);
    if (widget) {
        // Unchanged since SetWindowText: the very bytes that were set, since several byte
        // forms of code page 932 decode to the same character.
        const QVariant bytes = widget->property(kBytesProperty);
        if (bytes.isValid() && widget->property(kShownProperty).toString() == shown) {
            const QByteArray b = bytes.toByteArray();
            return std::string(b.constData(), static_cast<std::size_t>(b.size()));
        }
    }
    return codec::FromQString(shown);
}

void SetWidgetTextBytes(QWidget* widget, const std::string& bytes) {
    if (!widget)
        return;
    const QString screen = codec::ToQString(bytes);
    // The text goes in before the properties change. A change handler that reads the text
    // meanwhile finds it different from the recorded one and gets it freshly encoded, not the
    // former bytes.
    SetWidgetText(widget, screen);
    // Store what the widget now reports (it may normalise the text), for the comparison.
    widget->setProperty(kBytesProperty,
                        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    widget->setProperty(kShownProperty, WidgetText(widget));
}

int ControlId(const QWidget* widget) {
    if (!widget)
        return 0;
    const QVariant id = widget->property(kIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

// Looks at direct children only, and the first match wins. Id 0 is refused because ControlId
// returns 0 for a widget without an id, so a search for it would find some unnumbered child. Child
// widgets that are windows of their own, such as owned dialogs, are not controls and are passed
// over.
QWidget* FindControl(const QWidget* parent, int id) {
    if (!parent || id == 0)
        return nullptr;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && ControlId(w) == id)
            return w;
    }
    return nullptr;
}

void ShowSystemMenu(CWnd& wnd, const QPoint& globalPos) {
    CMenu* sys = wnd.GetSystemMenu(FALSE);
    if (!sys || !wnd.m_hWnd)
        return;
    auto* menu = new QMenu(wnd.m_hWnd);
    menu->setObjectName(QStringLiteral("system_menu"));
    // popup() below returns while the menu is still open, so no code here can delete it; the menu
    // deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CMenu::Item& item : sys->Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(codec::ToQString(item.text.view()));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        action->setData(item.id);
        // The window may be destroyed or detached between the click and the queued call. The
        // QPointer becomes null in the first case, and the lookup of the CWnd covers the second,
        // so the command is then dropped.
        QPointer<QWidget> target = wnd.m_hWnd;
        const UINT id = item.id;
        QObject::connect(action, &QAction::triggered, wnd.m_hWnd, [target, id] {
            // The command arrives as a message of its own once the menu has closed.
            QMetaObject::invokeMethod(
                target.data(),
                [target, id] {
                    if (CWnd* w = target ? CWnd::FromHandlePermanent(target) : nullptr)
                        w->DispatchMessage(WM_SYSCOMMAND, id, 0);
                },
                Qt::QueuedConnection);
        });
    }
    menu->popup(globalPos);
}

}  // namespace platform::ui

namespace platform::ui {

// Holds nullptr until a probe is installed. It returns a reference so that the installer can
// assign through it.
WindowProbe*& InstalledWindowProbe() {
    static WindowProbe* probe = nullptr;
    return probe;
}

}  // namespace platform::ui

using namespace platform::ui;

// ---- CWnd ----

CWnd::CWnd() : m_private(std::make_unique<Private>()) {}

CWnd::~CWnd() {
    if (m_hWnd)
        Detach();
    // Runs for a window without a widget too, since test overrides can be set on one that was
    // never attached.
    ForgetWindow(this);
}

namespace platform::detail {

void NativeAttached(CWnd& wnd) {
    QWidget* widget = wnd.m_hWnd;
    // The handler captures the CWnd by reference, so the connection is kept for NativeDetaching to
    // cut before the CWnd goes away.
    wnd.Internal().destroyed = QObject::connect(widget, &QObject::destroyed, [&wnd, widget] {
        // The widget went first: forget it (it is no longer a widget to look at).
        wnd.Internal().temporaries.clear();
        wnd.NativeWindowGone(widget);
    });
}

// Without the disconnect, the later end of the widget would call into a CWnd that has let go of it
// or no longer exists. The temporary wrappers stand for this widget's children, so they go as
// well.
void NativeDetaching(CWnd& wnd) {
    QObject::disconnect(wnd.Internal().destroyed);
    wnd.Internal().temporaries.clear();
}

}  // namespace platform::detail

// Prefers the CWnd attached to the control, and otherwise hands out a temporary wrapper cached by
// id. The wrapper belongs to this window: callers must not delete it, and it ends when this window
// is detached or its widget destroyed.
CWnd* CWnd::GetDlgItem(int nID) const {
    QWidget* control = FindControl(m_hWnd, nID);
    if (!control)
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(control))
        return permanent;
    auto& slot = m_private->temporaries[nID];
    // An id can come to name a different widget when a control is replaced. The old wrapper is
    // then destroyed, and pointers to it become invalid.
    if (!slot || slot->m_hWnd != control) {
        // A wrapper of our own, outside the permanent map, so DDX_Control can still attach.
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = control;
    }
    return slot.get();
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd && !m_hWnd->isWindow() ? ControlId(m_hWnd) : 0;
}

// Gives nullptr for a top-level window even if it has an owner, and also when the direct parent
// widget has no CWnd attached, as nothing further up is searched.
CWnd* CWnd::GetParent() const {
    if (!m_hWnd || m_hWnd->isWindow())
        return nullptr;
    return FromHandlePermanent(m_hWnd->parentWidget());
}

void CWnd::SetWindowText(const CString& text) {
    SetWidgetTextBytes(m_hWnd, text.bytes());
}

void CWnd::GetWindowText(CString& rString) const {
    std::optional<std::string> bytes = WidgetTextBytes(m_hWnd);
    rString = bytes ? CString(std::move(*bytes)) : CString();
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (!m_hWnd)
        return FALSE;
    // Read before setEnabled, because the result reports the former state: TRUE if the window was
    // disabled.
    BOOL wasDisabled = !IsWindowEnabled();
    m_hWnd->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

// QWidget::isEnabled() also turns false when a parent is disabled, so it cannot serve here.
// WA_ForceDisabled is set by setEnabled(false) on the widget itself.
BOOL CWnd::IsWindowEnabled() const {
    // The window's own state, as the window system keeps it: a control of a disabled
    // dialog is not itself disabled.
    return m_hWnd && !m_hWnd->testAttribute(Qt::WA_ForceDisabled);
}

// The result is the visibility before the call, not whether the call succeeded.
BOOL CWnd::ShowWindow(int nCmdShow) {
    if (!m_hWnd)
        return FALSE;
    BOOL wasVisible = m_hWnd->isVisible();
    switch (nCmdShow) {
        case SW_HIDE:
            m_hWnd->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            m_hWnd->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            if (m_hWnd->isWindow())
                m_hWnd->showNormal();
            else
                m_hWnd->show();
            break;
        default:
            // Shows the window in the state it already has, so a minimised one is not restored by
            // this path.
            m_hWnd->show();
            break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_hWnd && m_hWnd->isVisible();
}

CWnd* CWnd::SetFocus() {
    // Taken before setFocus, which may change it at once. Without a widget the call only reports
    // the current focus.
    CWnd* previous = GetFocus();
    if (m_hWnd)
        m_hWnd->setFocus(Qt::OtherFocusReason);
    return previous;
}

// A focused control without a CWnd of its own is found by its id through its window, which yields
// the same temporary wrapper as GetDlgItem. A focused widget without an id gives id 0, for which
// FindControl finds nothing, so the result is nullptr.
CWnd* CWnd::GetFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(focus))
        return permanent;
    if (CWnd* window = FromHandlePermanent(focus->window()))
        return window->GetDlgItem(ControlId(focus));
    return nullptr;
}

// The override is asked first, so it also answers for a window that has no widget.
BOOL CWnd::IsIconic() const {
    if (std::optional<bool> o = IconicOverride(this))
        return *o;
    return m_hWnd && m_hWnd->isWindow() && m_hWnd->isMinimized();
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (!lpRect)
        return;
    *lpRect = RECT{};
    if (auto size = ClientSizeOverride(this)) {
        lpRect->right = size->first;
        lpRect->bottom = size->second;
    } else if (m_hWnd) {
        lpRect->right = m_hWnd->width();
        lpRect->bottom = m_hWnd->height();
    }
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    if (!lpRect)
        return;
    *lpRect = RECT{};
    if (!m_hWnd)
        return;
    // A top-level window is measured with its frame, a control by its own area in screen
    // coordinates. Right and bottom are then computed from the size, since QRect::right() is one
    // less than a RECT needs: left 10 and width 100 must give 110, where right() gives 109.
    QRect r = m_hWnd->isWindow() ? m_hWnd->frameGeometry()
                                 : QRect(m_hWnd->mapToGlobal(QPoint(0, 0)), m_hWnd->size());
    *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Only the messages listed here can reach a window's own handlers by this route. Others, such as
// WM_SETICON, go straight to the default treatment.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
        case WM_SYSCOMMAND:
        case WM_COMMAND:
        case WM_QUERYDRAGICON:
        case WM_CLOSE:
            return DispatchMessage(message, wParam, lParam);
        default:
            return DefaultMessage(message, wParam, lParam);
    }
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    HICON& slot = bBigIcon ? m_private->bigIcon : m_private->smallIcon;
    HICON previous = slot;
    slot = hIcon;
    if (m_hWnd && m_hWnd->isWindow()) {
        // The widget takes one icon, so the big one is preferred whichever slot was just set.
        // Without a widget the handle is only remembered here.
        HICON shown = m_private->bigIcon ? m_private->bigIcon : m_private->smallIcon;
        m_hWnd->setWindowIcon(shown ? shown->icon : QIcon());
    }
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return bBigIcon ? m_private->bigIcon : m_private->smallIcon;
}

// Builds the menu on first request and keeps it, so items the program appends are there when
// ShowSystemMenu lists them. Reverting destroys the menu and with it any pointer obtained earlier;
// the next call without bRevert starts again with Move and Close.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    if (!m_private->hasSystemMenu)
        return nullptr;
    if (bRevert) {
        m_private->systemMenu.reset();
        return nullptr;
    }
    if (!m_private->systemMenu) {
        auto menu = std::make_unique<CMenu>();
        menu->AppendMenu(MF_STRING, SC_MOVE, platform::ui::text::kSysMenuMove);
        CString close(platform::ui::text::kSysMenuClose);
        // QMenu shows what follows the tab in its shortcut column.
        close += "\tAlt+F4";
        menu->AppendMenu(MF_STRING, SC_CLOSE, close.GetString());
        m_private->systemMenu = std::move(menu);
    }
    return m_private->systemMenu.get();
}

void CWnd::Invalidate(BOOL) {
    if (!m_hWnd)
        return;
    m_private->invalid = true;
    m_hWnd->update();
}

// Paints at once, but only if Invalidate was called since the last paint. A hidden window keeps
// its flag.
void CWnd::UpdateWindow() {
    if (m_hWnd && m_private->invalid && m_hWnd->isVisible())
        m_hWnd->repaint();
}

void CWnd::OnPaint() {
    // The platform's own painting: the window system fills the background, so there is
    // nothing left to draw; the window counts as painted.
    m_private->invalid = false;
}

namespace platform::detail {

std::vector<HandledMessage>& HandledMessages(CWnd& wnd) {
    return wnd.Internal().current;
}

void MessageHandled(CWnd&, UINT, bool) {
    // Lists changed by the handler reach their views once, now that it has returned.
    FlushPendingLists();
}

}  // namespace platform::detail

LRESULT CWnd::DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system, so they are
            // masked off before comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
            switch (static_cast<UINT>(wParam) & 0xFFF0) {
                case SC_CLOSE:
                    return DefaultMessage(WM_CLOSE, 0, 0);
                case SC_MOVE:
                    // windowHandle() is null until the native window has been created. The move
                    // itself is then carried out by the window system.
                    if (m_hWnd && m_hWnd->isWindow() && m_hWnd->windowHandle())
                        m_hWnd->windowHandle()->startSystemMove();
                    return 0;
                case SC_KEYMENU:
                    if (m_hWnd)
                        ShowSystemMenu(*this, m_hWnd->mapToGlobal(QPoint(0, 0)));
                    return 0;
                case SC_MINIMIZE:
                    if (m_hWnd && m_hWnd->isWindow())
                        m_hWnd->showMinimized();
                    return 0;
                case SC_RESTORE:
                    if (m_hWnd && m_hWnd->isWindow())
                        m_hWnd->showNormal();
                    return 0;
                default:
                    return 0;
            }
        case WM_CLOSE:
            // A dialog's close request is its Cancel command.
            if (auto* dialog = dynamic_cast<CDialog*>(this))
                dialog->InternalCloseRequest();
            return 0;
        case WM_PAINT:
            m_private->invalid = false;
            return 0;
        case WM_ICONERASEBKGND:
            // Nothing to erase: the window system draws minimised windows itself.
            RecordPaintCall(WindowProbe::EraseIconBackground, this, 0, 0, nullptr);
            return 1;
        case WM_SETICON:
            return reinterpret_cast<LRESULT>(
                SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG));
        default:
            return 0;
    }
}

// ---- CDC ----

struct CDC::Native {
    std::unique_ptr<QPainter> painter;
    // Separate from the pointer, because a null painter can also mean that opening one was tried
    // and ruled out.
    bool painterTried = false;
};

CDC::CDC(CWnd* pWnd) : CDC(pWnd, Kind::Window) {}

CDC::CDC(CWnd* pWnd, Kind) : m_pWnd(pWnd), m_native(std::make_unique<Native>()) {}

CDC::~CDC() = default;

HDC CDC::GetSafeHdc() {
    return this;
}

namespace {
// The painter on the window during its paint, else nullptr.
QPainter* PainterOf(CDC& dc) {
    CDC::Native& n = dc.Internal();
    if (!n.painterTried) {
        // Set before the check, so the decision is made once per CDC: one first used outside a
        // paint event stays without a painter.
        n.painterTried = true;
        // A painter may only be opened on a widget inside its paint event.
        CWnd* w = dc.GetWindow();
        if (w && w->m_hWnd && w->Internal().painting > 0)
            n.painter = std::make_unique<QPainter>(w->m_hWnd);
    }
    return n.painter.get();
}
}  // namespace

// Records the call before the checks, so tests also see calls with a null icon or outside a paint
// event. Without a painter nothing is drawn, yet the result is TRUE.
BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    RecordPaintCall(WindowProbe::DrawIcon, m_pWnd, x, y, hIcon);
    if (!hIcon)
        return FALSE;
    if (QPainter* p = PainterOf(*this)) {
        const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        // The size is in logical pixels and IconPixmap applies the screen's ratio: 32 by 32 at a
        // ratio of 1.5 becomes an image of 48 by 48 device pixels.
        p->drawPixmap(x, y, IconPixmap(hIcon->icon, size, p->device()->devicePixelRatioF()));
    }
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(pWnd, Kind::Paint) {}

// Marks the window as painted; otherwise the next UpdateWindow would repaint it for nothing. The
// painter is closed after this, when the CDC base is destroyed.
CPaintDC::~CPaintDC() {
    if (CWnd* w = GetWindow())
        w->DefaultMessage(WM_PAINT, 0, 0);  // validated
}

// ---- CMenu ----

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    // A separator is stored with id 0 and an empty text, whatever was passed, so a null text is
    // refused only for other items.
    if (nFlags & MF_SEPARATOR) {
        m_items.push_back(Item{nFlags, 0, CString()});
        return TRUE;
    }
    if (!lpszNewItem)
        return FALSE;
    m_items.push_back(Item{nFlags, static_cast<UINT>(nIDNewItem), CString(lpszNewItem)});
    return TRUE;
}

int CMenu::GetMenuItemCount() const {
    return static_cast<int>(m_items.size());
}

void CMenu::RemoveAll() {
    m_items.clear();
}

UINT CMenu::GetMenuItemID(int nPos) const {
    // An invalid position gives all bits set, which differs from the 0 of a separator.
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return 0xFFFFFFFFu;
    return m_items[static_cast<std::size_t>(nPos)].id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    return platform::detail::MenuItemString(m_items, nIDItem, rString, nFlags);
}
