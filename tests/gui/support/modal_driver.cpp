/*
 * Plays the user in dialogs that block their caller. An event filter on the application notices a
 * platform dialog being shown and queues a zero-delay timer, which takes the front action from the
 * queue and lets it send keys and clicks through a handle. A single watchdog timer then covers a
 * dialog that stays visible. The application object must exist before a driver is built, and the
 * driver must outlive the dialogs it sees, because the queued callbacks point back to it.
 */
#include "modal_driver.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/qt/ui/test_hooks.h"
#include "platform/types.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

namespace gui_test {

// Searches nested children too. The failure is non-fatal and the test runs on, so callers must
// check for nullptr.
QWidget* DialogHandle::Control(const char* name) const {
    QWidget* w = m_widget->findChild<QWidget*>(QString::fromUtf8(name));
    if (!w)
        ADD_FAILURE() << "no control named " << name << " in "
                      << m_widget->objectName().toStdString();
    return w;
}

QString DialogHandle::Text(const char* name) const {
    QWidget* w = Control(name);
    if (!w)
        return {};
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    // Labels and buttons expose their text as a Qt property; a widget without one yields an empty
    // string.
    const QVariant text = w->property("text");
    return text.toString();
}

// Focus in another window does not count: the dialog's own remembered focus child is used instead,
// which may be nullptr.
QWidget* DialogHandle::FocusWidget() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == m_widget)
        return focus;
    return m_widget->focusWidget();
}

QString DialogHandle::FocusName() const {
    QWidget* focus = FocusWidget();
    return focus ? focus->objectName() : QString();
}

void DialogHandle::Type(const char* name, const QString& text) {
    QWidget* w = Control(name);
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    // One key per character (code point), so characters outside the BMP arrive whole.
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair such as U+20BB7 takes two units and goes out as one key; a high
        // surrogate at the very end goes alone.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        // The edit inserts the text of the event, so the key code matters little: 'c' and 'C' both
        // send Key_C and differ only in ch, and a kana keeps Key_unknown.
        Qt::Key key = Qt::Key_unknown;
        const char16_t u = ch[0].unicode();
        if (n == 1 && u >= u'0' && u <= u'9')
            key = static_cast<Qt::Key>(Qt::Key_0 + (u - u'0'));
        if (n == 1 && u >= u'a' && u <= u'z')
            key = static_cast<Qt::Key>(Qt::Key_A + (u - u'a'));
        if (n == 1 && u >= u'A' && u <= u'Z')
            key = static_cast<Qt::Key>(Qt::Key_A + (u - u'A'));
        if (n == 1 && u == u' ')
            key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Click, w, key, ch, Qt::NoModifier);
        i += n;
    }
}

void DialogHandle::SetText(const char* name, const QString& text) {
    auto* edit = ControlAs<QLineEdit>(name);
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    // Clearing by selection and Delete goes through the edit's key handling, as a user's input
    // would.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    Type(name, text);
}

void DialogHandle::Paste(const char* name, const QString& text) {
    auto* edit = ControlAs<QLineEdit>(name);
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Replaces the clipboard's content and does not put it back.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

void DialogHandle::Click(const char* name) {
    if (QWidget* w = Control(name))
        QTest::mouseClick(w, Qt::LeftButton);
}

void DialogHandle::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = FocusWidget();
    // With no focus widget the key goes to the dialog itself, so Escape still has a receiver.
    QTest::keyClick(target ? target : m_widget, key, modifiers);
}

// Sees every dialog of the platform that shows.
class ShowFilter : public QObject {
public:
    explicit ShowFilter(std::function<void(QWidget*)> onShow) : m_onShow(std::move(onShow)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(watched);
            // The application's filter also gets the show events of child controls and of windows
            // that are not platform dialogs; both are passed over.
            if (w && w->isWindow() && platform::test::DialogOf(w))
                m_onShow(w);
        }
        // False lets the event go on to the widget and to the filters of other drivers.
        return false;
    }

private:
    std::function<void(QWidget*)> m_onShow;
};

ModalDriver::ModalDriver(int watchdogMs) : m_watchdogMs(watchdogMs) {
    m_filter = std::make_unique<ShowFilter>([this](QWidget* w) { DialogShown(w); });
    QCoreApplication::instance()->installEventFilter(m_filter.get());
    m_watchdog = std::make_unique<QTimer>();
    m_watchdog->setSingleShot(true);
    QObject::connect(m_watchdog.get(), &QTimer::timeout, [this] { WatchdogFired(); });
}

ModalDriver::~ModalDriver() {
    QCoreApplication::instance()->removeEventFilter(m_filter.get());
    for (const Action& a : m_actions)
        ADD_FAILURE() << "no dialog showed for the action scheduled for "
                      << (a.name.empty() ? "any dialog" : a.name);
}

void ModalDriver::OnNextDialog(const char* name, std::function<void(DialogHandle&)> action) {
    // An empty name stands for any dialog.
    m_actions.push_back(Action{name ? name : "", std::move(action)});
}

void ModalDriver::DialogShown(QWidget* widget) {
    m_shown.push_back(widget->objectName().toStdString());
    // Run once the dialog's modal loop has started, not inside its show.
    QPointer<QWidget> target = widget;
    // The widget is the timer's context, so the callback is dropped if the widget is destroyed
    // first.
    QTimer::singleShot(0, widget, [this, target] {
        if (target)
            RunNext(target);
    });
}

void ModalDriver::RunNext(QWidget* widget) {
    CDialog* dialog = platform::test::DialogOf(widget);
    if (!dialog)
        return;
    // One watchdog serves all dialogs: a nested dialog takes it over, and the outer one is armed
    // again when its own action returns.
    m_watchdog->stop();
    if (m_actions.empty()) {
        // A dialog without an action is not cancelled at once, so an outer action or another
        // driver still has time to close it.
        ArmWatchdog(widget);
        return;
    }
    // Taken off the queue before it runs, because an action may open a nested dialog whose RunNext
    // must find the next action at the front.
    Action action = std::move(m_actions.front());
    m_actions.pop_front();
    if (!action.name.empty() && widget->objectName().toStdString() != action.name) {
        m_failed = true;
        ADD_FAILURE() << "expected dialog " << action.name << ", "
                      << widget->objectName().toStdString() << " showed";
        dialog->EndDialog(IDCANCEL);
        return;
    }
    // Keys go to the active window (shortcuts such as Alt+F4 need it).
    widget->activateWindow();
    if (!QTest::qWaitForWindowActive(widget))
        ADD_FAILURE() << widget->objectName().toStdString() << " did not become active";
    // The action may destroy the widget; the pointer then turns null and no watchdog is armed.
    QPointer<QWidget> acted = widget;
    DialogHandle handle(dialog, widget);
    action.run(handle);
    // Still showing after its action (not ended): the test had better close it soon.
    if (acted && platform::test::DialogOf(acted) && acted->isVisible())
        ArmWatchdog(acted);
}

void ModalDriver::ArmWatchdog(QWidget* widget) {
    m_watched = widget;
    // Once the test has failed, a dialog left open is the failure's echo, not a slow
    // machine: it is cancelled at once, so a table of cases fails in seconds.
    const bool failed = m_failed || ::testing::Test::HasFailure();
    // After a failure the default 5000 ms drops to 200, while a driver built with 100 keeps 100.
    m_watchdog->start(failed ? std::min(m_watchdogMs, kWatchdogAfterFailureMs) : m_watchdogMs);
}

void ModalDriver::WatchdogFired() {
    // Closing a dialog does not stop the timer, so it can fire for one already gone.
    if (!m_watched || !m_watched->isVisible())
        return;
    // Cancel it and whatever runs above it, topmost first.
    m_failed = true;
    std::vector<CDialog*> open = platform::test::ModalDialogs();
    // With A open below B, a watchdog on A ends B and then A; one on B ends B and leaves A
    // running.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const bool watched = (*it)->m_hWnd == m_watched;
        ADD_FAILURE() << "dialog "
                      << ((*it)->m_hWnd ? (*it)->m_hWnd->objectName().toStdString() : "?")
                      << " was left open; cancelled";
        (*it)->EndDialog(IDCANCEL);
        if (watched)
            break;
    }
}

}  // namespace gui_test
