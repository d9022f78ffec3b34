// CDialog over QDialog: the template's controls laid out as Qt widgets in dialog units.
// Win32 hands the same template to the real dialog manager instead.
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QWindow>
#include <algorithm>

#include "platform/dispatch.h"
#include "platform/qt/ui/internal.h"
#include "platform/ui/resources.h"
#include "platform/ui/winapp.h"

namespace platform::ui {

namespace {

// The dialog's top-level widget: turns Qt's events into the dialog's messages.
class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, Qt::WindowFlags flags) : QDialog(nullptr, flags), m_owner(owner) {}

    QPointer<QPushButton> defaultButton;
    bool ending = false;

protected:
    void paintEvent(QPaintEvent*) override {
        ++m_owner->Internal().painting;
        m_owner->DispatchMessage(WM_PAINT, 0, 0);
        --m_owner->Internal().painting;
    }

    bool event(QEvent* e) override {
        // Once the window exists, hear of its exposures (see eventFilter).
        if (e->type() == QEvent::Show && !m_watchingExposure && windowHandle()) {
            windowHandle()->installEventFilter(this);
            m_watchingExposure = true;
        }
        return QDialog::event(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // The window system uncovered part of the window (another window moved away, the
        // window came back on screen or was restored). Qt would show its stored picture;
        // the window is painted anew instead, as the window system asks it to be, and the
        // paint message reaches the program. Painting never exposes, so this cannot loop.
        if (e->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
            update();
        return QDialog::eventFilter(watched, e);
    }

    void closeEvent(QCloseEvent* e) override {
        // The close box (and Alt+F4 through the window manager) is the system's close
        // command; the dialog ends only through EndDialog.
        e->ignore();
        if (!ending)
            m_owner->DispatchMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void reject() override { m_owner->InternalCommand(IDCANCEL); }
    void accept() override { m_owner->InternalCommand(IDOK); }

    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            CancelCommand();
            return;
        }
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if (enter && mods == Qt::NoModifier) {
            // Enter presses the focused push button (it usually does so itself), else the
            // default button, else sends IDOK.
            if (auto* pb = qobject_cast<QPushButton*>(focusWidget())) {
                if (pb->isEnabled())
                    pb->click();
                return;
            }
            if (defaultButton) {
                if (defaultButton->isEnabled() && defaultButton->isVisible())
                    defaultButton->click();
                return;
            }
            QWidget* ok = FindControl(this, IDOK);
            if (!ok || ok->isEnabled())
                m_owner->InternalCommand(IDOK);
            return;
        }
        // Shift+F10 asks the focused control for its menu, as the Menu key does.
        if (e->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
            QWidget* target = focusWidget() ? focusWidget() : this;
            const QPoint at = target->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &menu);
            return;
        }
        e->ignore();
    }

    void contextMenuEvent(QContextMenuEvent* e) override {
        // The menu keys (Shift+F10, the Menu key) where no control has a menu of its own
        // open the system menu, since some window managers keep Alt+Space for themselves.
        if (e->reason() == QContextMenuEvent::Keyboard) {
            if (m_owner->Internal().hasSystemMenu)
                m_owner->DispatchMessage(WM_SYSCOMMAND, SC_KEYMENU, ' ');
            return;
        }
        // A right click on the dialog's own background opens the system menu.
        if (childAt(e->pos()) != nullptr) {
            e->ignore();
            return;
        }
        ShowSystemMenu(*m_owner, e->globalPos());
    }

private:
    bool m_watchingExposure = false;

    void CancelCommand() {
        QWidget* cancel = FindControl(this, IDCANCEL);
        if (!cancel || cancel->isEnabled())
            m_owner->InternalCommand(IDCANCEL);
    }

    CDialog* m_owner;
};

// A static text control: draws as the window system does, with "&" as an access-key
// mark unless SS_NOPREFIX, word-wrapped, from the top.
class StaticText : public QLabel {
public:
    StaticText(const QString& text, DWORD style, QWidget* parent)
        : QLabel(text, parent), m_style(style) {
        setTextFormat(Qt::PlainText);
    }

    bool LeftAligned() const { return (m_style & 0x1F) == SS_LEFT; }

    int Flags() const {
        int flags = Qt::AlignTop | Qt::TextWordWrap;
        switch (m_style & 0x1F) {
            case SS_CENTER:
                flags |= Qt::AlignHCenter;
                break;
            case SS_RIGHT:
                flags |= Qt::AlignRight;
                break;
            default:
                flags |= Qt::AlignLeft;
                break;
        }
        if (!(m_style & SS_NOPREFIX))
            flags |= Qt::TextShowMnemonic;
        return flags;
    }

    // Whether the text, wrapped as drawn, fits the control.
    bool Fits(int width, int height) const {
        const QRect needed =
            fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Flags(), text());
        return needed.width() <= width && needed.height() <= height;
    }
    // The width the text takes on one line.
    int LineWidth() const {
        return fontMetrics()
                   .boundingRect(QRect(0, 0, 1 << 20, height()), Flags() & ~Qt::TextWordWrap,
                                 text())
                   .width() +
               1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        style()->drawItemText(&p, contentsRect(), Flags(), palette(), isEnabled(), text(),
                              foregroundRole());
    }

private:
    DWORD m_style;
};

// A left-aligned static whose text the substituted font draws wider than its box would be
// cut; it is given the free room to its right instead, as far as its text needs and no
// other control or the dialog's edge is in the way.
void FitStaticTexts(QWidget* dialog, const std::vector<QWidget*>& controls) {
    for (QWidget* w : controls) {
        auto* label = dynamic_cast<StaticText*>(w);
        if (!label || !label->LeftAligned() || label->text().isEmpty())
            continue;
        const QRect box = label->geometry();
        if (label->Fits(box.width(), box.height()))
            continue;
        const QRect grown(box.topLeft(), QSize(label->LineWidth(), box.height()));
        if (grown.width() <= box.width() || grown.right() >= dialog->width())
            continue;
        const QRect added(QPoint(box.right() + 1, box.top()), grown.bottomRight());
        bool free = true;
        for (QWidget* other : controls)
            if (other != w && other->geometry().intersects(added))
                free = false;
        if (free)
            label->setGeometry(grown);
    }
}

// SS_ICON: the icon at the system's icon size, drawn for the pixel ratio of the screen it
// is on at each paint. pixmap() holds it as drawn on the primary screen.
class StaticIcon : public QLabel {
public:
    StaticIcon(HICON icon, QWidget* parent) : QLabel(parent) {
        if (icon)
            m_icon = icon->icon;
        if (!m_icon.isNull())
            setPixmap(IconPixmap(m_icon, IconSize(), devicePixelRatioF()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_icon.isNull())
            return;
        QPainter p(this);
        p.drawPixmap(contentsRect().topLeft(),
                     IconPixmap(m_icon, IconSize(), p.device()->devicePixelRatioF()));
    }

private:
    static QSize IconSize() {
        return QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    }

    QIcon m_icon;
};

// ES_NUMBER: typed characters other than digits are refused; pasted text is not checked.
class NumberOnlyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return false;
            if (!DigitsOnly(k->text())) {
                QApplication::beep();
                return true;
            }
        } else if (event->type() == QEvent::InputMethod) {
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (!DigitsOnly(im->commitString()))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool DigitsOnly(const QString& text) {
        for (QChar c : text)
            if (c.isPrint() && !(c >= u'0' && c <= u'9'))
                return false;
        return true;
    }
};

QString ControlName(const ControlTemplate& c, std::size_t index) {
    if (c.name)
        return QString::fromUtf8(c.name);
    return QStringLiteral("static_%1").arg(index + 1);
}

QRect PixelRect(const DialogUnits& u, const ControlTemplate& c) {
    return QRect(u.ToPixelsX(c.x), u.ToPixelsY(c.y), u.ToPixelsX(c.cx), u.ToPixelsY(c.cy));
}

Qt::FocusPolicy FocusFor(DWORD style) {
    return (style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

struct Built {
    std::unique_ptr<DialogWidget> widget;
    std::vector<QWidget*> controls;  // template order
};

Built BuildDialog(CDialog* owner, const DialogTemplate& t) {
    Qt::WindowFlags flags = (t.exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if ((t.style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((t.style & WS_SYSMENU) && (t.style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;

    Built b;
    b.widget = std::make_unique<DialogWidget>(owner, flags);
    DialogWidget* dlg = b.widget.get();
    dlg->setObjectName(QString::fromUtf8(t.name ? t.name : ""));
    dlg->setWindowTitle(FromUtf8(t.caption));
    dlg->setSizeGripEnabled(false);
    const QFont font = TemplateFont(t);
    dlg->setFont(font);
    const DialogUnits u = UnitsFor(font);
    dlg->setFixedSize(u.ToPixelsX(t.cx), u.ToPixelsY(t.cy));

    QWidget* previousTabStop = nullptr;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        const QString text = FromUtf8(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new QPushButton(text, dlg);
                button->setAutoDefault(true);
                if (c.kind == ControlKind::DefPushButton ||
                    (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                    button->setDefault(true);
                    dlg->defaultButton = button;
                }
                const auto command = platform::ui::CommandWParam(static_cast<UINT>(c.id));
                QObject::connect(button, &QAbstractButton::clicked, dlg, [owner, command] {
                    owner->DispatchMessage(WM_COMMAND, command, 0);
                });
                w = button;
                w->setFocusPolicy(FocusFor(c.style));
                break;
            }
            case ControlKind::AutoCheckBox: {
                auto* box = new QCheckBox(text, dlg);
                box->setTristate((c.style & BS_TYPEMASK) == BS_AUTO3STATE);
                const auto command = platform::ui::CommandWParam(static_cast<UINT>(c.id));
                QObject::connect(box, &QAbstractButton::clicked, dlg, [owner, command] {
                    owner->DispatchMessage(WM_COMMAND, command, 0);
                });
                w = box;
                w->setFocusPolicy(FocusFor(c.style));
                break;
            }
            case ControlKind::StaticText:
                w = new StaticText(text, c.style, dlg);
                w->setFocusPolicy(Qt::NoFocus);
                break;
            case ControlKind::StaticIcon:
                w = new StaticIcon(LoadIconResource(c.iconId), dlg);
                w->setFocusPolicy(Qt::NoFocus);
                break;
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(dlg);
                edit->setFrame((c.style & WS_BORDER) != 0);
                if (c.style & ES_PASSWORD)
                    edit->setEchoMode(QLineEdit::Password);
                if (c.style & ES_READONLY)
                    edit->setReadOnly(true);
                if (c.style & ES_NUMBER)
                    edit->installEventFilter(new NumberOnlyFilter(edit));
                edit->setText(text);
                w = edit;
                w->setFocusPolicy(FocusFor(c.style));
                break;
            }
            case ControlKind::ListView:
                w = CreateListView(dlg, c.style);
                w->setFocusPolicy(FocusFor(c.style));
                break;
        }
        w->setObjectName(ControlName(c, i));
        w->setProperty(kIdProperty, c.id);
        QRect r = PixelRect(u, c);
        if (c.kind == ControlKind::StaticIcon)
            r.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
        w->setGeometry(r);
        // Buttons fill their own background, as a child window does, so pressing one or
        // moving the focus never runs the dialog's paint handler. The fill is the dialog's
        // ground (a button's own colour would show around its frame and behind a check
        // box wherever the theme gives buttons a colour of their own).
        if (qobject_cast<QAbstractButton*>(w)) {
            w->setBackgroundRole(QPalette::Window);
            w->setAutoFillBackground(true);
        }
        if (c.style & WS_DISABLED)
            w->setEnabled(false);
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        }
        b.controls.push_back(w);
    }

    FitStaticTexts(dlg, b.controls);
    NameControls(t, b.controls);

    // Alt+Space opens the system menu; Alt+F4 is the system's close command.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), dlg);
    QObject::connect(menuKey, &QShortcut::activated, dlg,
                     [owner] { owner->DispatchMessage(WM_SYSCOMMAND, SC_KEYMENU, ' '); });
    auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), dlg);
    QObject::connect(closeKey, &QShortcut::activated, dlg,
                     [owner] { owner->DispatchMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
    return b;
}

void FocusFirstTabStop(const DialogTemplate& t, const std::vector<QWidget*>& controls) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        if (!(t.controls[i].style & WS_TABSTOP) || !w->isEnabled() || w->isHidden())
            continue;
        w->setFocus(Qt::TabFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
        return;
    }
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;

struct CDialog::Run {
    QDialog* widget = nullptr;
    bool ended = false;
    bool inExec = false;
    int result = 0;
};

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    const platform::DialogTemplate* t = platform::FindDialogTemplate(m_nIDTemplate);
    if (!t || !qobject_cast<QApplication*>(QCoreApplication::instance()) || m_run || m_hWnd)
        return -1;
    platform::InitializeUi();

    Run run;
    m_run = &run;
    CDialog* owner = GetActiveModal();
    Built built = BuildDialog(this, *t);
    run.widget = built.widget.get();
    Attach(run.widget);
    Internal().hasSystemMenu = (t->style & WS_SYSMENU) != 0;
    ModalStack().push_back(this);

    // The dialog below is disabled while this one runs, and gets its focus back after.
    QPointer<QWidget> ownerWidget = owner ? owner->m_hWnd : nullptr;
    QPointer<QWidget> ownerFocus;
    bool ownerWasEnabled = true;
    if (ownerWidget) {
        ownerFocus = ownerWidget->focusWidget();
        ownerWasEnabled = !ownerWidget->testAttribute(Qt::WA_ForceDisabled);
        ownerWidget->setEnabled(false);
        run.widget->winId();
        if (run.widget->windowHandle() && ownerWidget->windowHandle())
            run.widget->windowHandle()->setTransientParent(ownerWidget->windowHandle());
    }

    BOOL focusFirst = TRUE;
    Internal().current.push_back({WM_INITDIALOG, 0, 0});
    platform::Guarded([&] { focusFirst = OnInitDialog(); });
    Internal().current.pop_back();
    FlushPendingLists();

    if (!run.ended && m_hWnd) {
        if (focusFirst)
            FocusFirstTabStop(*t, built.controls);
        if (ownerWidget) {
            QRect frame = ownerWidget->frameGeometry();
            QRect mine(QPoint(0, 0), run.widget->size());
            mine.moveCenter(frame.center());
            run.widget->move(mine.topLeft());
        }
        run.inExec = true;
        const int r = run.widget->exec();
        run.inExec = false;
        if (!run.ended)
            run.result = r;
    }

    // The window and its controls go; members attached to controls are detached first.
    run.widget->hide();
    for (QWidget* control : built.controls)
        if (CWnd* attached = CWnd::FromHandlePermanent(control))
            attached->Detach();
    Detach();
    Internal().systemMenu.reset();
    Internal().hasSystemMenu = false;
    Internal().bigIcon = nullptr;
    Internal().smallIcon = nullptr;
    ModalStack().erase(std::remove(ModalStack().begin(), ModalStack().end(), this),
                       ModalStack().end());
    built.widget.reset();
    if (ownerWidget) {
        ownerWidget->setEnabled(ownerWasEnabled);
        ownerWidget->activateWindow();
        if (ownerFocus)
            ownerFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
    m_run = nullptr;
    return run.result;
}

void CDialog::EndDialog(int nResult) {
    if (!m_run)
        return;
    m_run->ended = true;
    m_run->result = nResult;
    if (m_run->inExec) {
        static_cast<DialogWidget*>(m_run->widget)->ending = true;
        m_run->widget->done(nResult);
    }
}

void CDialog::InternalCloseRequest() {
    QWidget* cancel = FindControl(m_hWnd, IDCANCEL);
    if (!cancel || cancel->isEnabled())
        InternalCommand(IDCANCEL);
}
