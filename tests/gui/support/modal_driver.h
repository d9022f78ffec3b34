// Drives modal dialogs from tests: actions scheduled here run on the next dialog that
// shows, inside its modal loop, so a test can call DoModal() and script what the user does.
//
//   gui_test::ModalDriver driver;
//   driver.OnNextDialog("IDD_CONNECT", [](gui_test::DialogHandle& d) {
//       d.SetText("IDC_PORT", "70000");
//       d.Click("IDOK");
//   });
//   EXPECT_EQ(dlg.DoModal(), IDOK);
//
// A dialog still showing a few seconds after its last action (or one that shows with no
// action scheduled) fails the test and is cancelled, so a test never hangs; once the test
// has failed, such a dialog is cancelled within kWatchdogAfterFailureMs. Actions left
// unused when the driver goes fail the test too.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDialog;
class QTimer;

namespace gui_test {

// The dialog an action runs on, with the user's means of input.
class DialogHandle {
public:
    DialogHandle(CDialog* dialog, QWidget* widget) : m_dialog(dialog), m_widget(widget) {}

    CDialog* dialog() const { return m_dialog; }
    QWidget* widget() const { return m_widget; }
    // The control of that object name ("IDC_PORT", "IDOK", "static_3"); fails the test
    // (and returns nullptr) when there is none.
    QWidget* Control(const char* name) const;
    template <class T>
    T* ControlAs(const char* name) const {
        return qobject_cast<T*>(Control(name));
    }
    // The control's screen text (edit, button, label).
    QString Text(const char* name) const;
    // The widget that has the keyboard focus in this dialog, and its object name.
    QWidget* FocusWidget() const;
    QString FocusName() const;

    // Puts the focus on the control and types `text` there, one key per character.
    void Type(const char* name, const QString& text);
    // Empties the edit, then types `text`.
    void SetText(const char* name, const QString& text);
    // Empties the edit and pastes `text` through the clipboard (Ctrl+V).
    void Paste(const char* name, const QString& text);
    // A left click in the middle of the control.
    void Click(const char* name);
    // A key (with modifiers) to the widget with the focus, as the keyboard sends it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void PressEnter() { Key(Qt::Key_Return); }
    void PressEscape() { Key(Qt::Key_Escape); }

private:
    CDialog* m_dialog;
    QWidget* m_widget;
};

class ModalDriver {
public:
    static constexpr int kWatchdogAfterFailureMs = 200;

    explicit ModalDriver(int watchdogMs = 5000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Runs `action` on the next dialog that shows; `name` is its template's object name
    // ("IDD_CONNECT"), nullptr for any. Actions run in the order scheduled.
    void OnNextDialog(const char* name, std::function<void(DialogHandle&)> action);
    // The object names of the dialogs that showed, in order.
    const std::vector<std::string>& Shown() const { return m_shown; }
    bool AllRan() const { return m_actions.empty(); }

private:
    void DialogShown(QWidget* widget);
    void RunNext(QWidget* widget);
    void ArmWatchdog(QWidget* widget);
    void WatchdogFired();

    struct Action {
        std::string name;
        std::function<void(DialogHandle&)> run;
    };
    std::deque<Action> m_actions;
    std::vector<std::string> m_shown;
    int m_watchdogMs;
    bool m_failed = false;  // this driver has reported a failure
    std::unique_ptr<QObject> m_filter;
    std::unique_ptr<QTimer> m_watchdog;
    QPointer<QWidget> m_watched;  // the dialog the watchdog waits to see closed
};

}  // namespace gui_test
