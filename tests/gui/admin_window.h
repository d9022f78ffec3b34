// What the main window's tests share: a fixture with a scripted server, recorded message
// boxes and the modal driver, a runner for the main window, and probes for its painting.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "admin/admin_dlg.h"
#include "gui_test.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/test_hooks.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "support/fake_server.h"

namespace admin_test {

using testing_support::Answer;
using testing_support::FakeServer;
using testing_support::Int32;
using testing_support::Line;
using testing_support::ListReply;
using testing_support::LoginBytes;
using testing_support::LoginReply;
using testing_support::Record;
using testing_support::RefuseLogin;
using testing_support::Session;
using testing_support::Sjis;

inline constexpr char kAdminPassword[] = "admin-pw";
// What DoModal returns when the test, not the window, closed it.
inline constexpr int kClosedByTest = 99;

// Counts the paint events that reach one window.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const CWnd& wnd) : m_wnd(wnd) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }
    // Runs before each paint event is handled.
    std::function<void()> beforePaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_wnd.GetSafeHwnd() &&
            watched == m_wnd.GetSafeHwnd()) {
            if (beforePaint)
                beforePaint();
            ++m_count;
        }
        return false;
    }

private:
    const CWnd& m_wnd;
    int m_count = 0;
};

// Tells how often a window's OnPaint ran outside a paint message: while the probe lives the
// window reports itself minimised, so every OnPaint draws the icon once, and the paint
// events it received are subtracted.
class DirectPaintProbe {
public:
    explicit DirectPaintProbe(const CWnd& wnd) : m_wnd(wnd), m_events(wnd) {
        platform::test::SetIconic(wnd, true);
        platform::test::RecordPainting(true);
    }
    ~DirectPaintProbe() {
        platform::test::RecordPainting(false);
        platform::test::SetIconic(m_wnd, std::nullopt);
    }
    int DirectCalls() const {
        int drawn = 0;
        for (const auto& call : platform::test::RecordedPainting())
            if (call.kind == platform::test::PaintCall::DrawIcon && call.wnd == &m_wnd)
                ++drawn;
        return drawn - m_events.count();
    }

private:
    const CWnd& m_wnd;
    PaintCounter m_events;
};

using Row = std::tuple<std::string, std::string, std::string>;

// The rows of the list view as the list holds them (bytes of each of the three cells).
inline std::vector<Row> RowsOf(const CListCtrl& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.emplace_back(list.GetItemText(i, 0).bytes(), list.GetItemText(i, 1).bytes(),
                          list.GetItemText(i, 2).bytes());
    return rows;
}

// The rows as the list's view draws them, and the screen texts of `rows`.
using ShownRow = std::array<QString, 3>;
inline std::vector<ShownRow> ViewRowsOf(const QAbstractItemModel* model) {
    std::vector<ShownRow> rows;
    for (int i = 0; model && i < model->rowCount(); ++i)
        rows.push_back({model->index(i, 0).data().toString(), model->index(i, 1).data().toString(),
                        model->index(i, 2).data().toString()});
    return rows;
}
inline std::vector<ShownRow> Shown(const std::vector<Row>& rows) {
    using platform::codec::ToQString;
    std::vector<ShownRow> shown;
    for (const auto& [id, name, shared] : rows)
        shown.push_back({ToQString(id), ToQString(name), ToQString(shared)});
    return shown;
}

// The rows that `records` give.
inline std::vector<Row> RowsFor(const std::vector<Record>& records) {
    std::vector<Row> rows;
    for (const auto& r : records)
        rows.emplace_back(r.userId, r.userName, r.shared == 1 ? Sjis("共有") : "");
    return rows;
}

inline void SetUserList(const std::vector<Record>& records) {
    UserList.RemoveAll();
    for (const auto& r : records) {
        UserRecord u;
        u.m_strUserId = CString(r.userId);
        u.m_strPassword = CString(r.password);
        u.m_strUserName = CString(r.userName);
        u.m_nShared = r.shared;
        UserList.Add(u);
    }
}

// The test's hold on the running main window.
struct Window {
    CAdminDlg& dlg;
    gui_test::DialogHandle& handle;

    QWidget* widget() const { return dlg.GetSafeHwnd(); }
    // Paints the window now, as the platform does when it is uncovered.
    void Repaint() const { widget()->repaint(); }
    // Lets the paints still queued (a dialog that closed uncovers the window) happen, as
    // they would before the user's next click.
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Selects exactly these rows, once the window has settled (a paint drops the selection).
    void Select(std::initializer_list<int> rows) const {
        Settle();
        CListCtrl& list = dlg.m_listUsers;
        for (int r = 0; r < list.GetItemCount(); ++r)
            list.SetItemState(r, 0, LVIS_SELECTED);
        for (int r : rows)
            list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    void Click(const char* button) const { handle.Click(button); }
};

inline std::vector<ShownRow> ViewRowsOf(const Window& w) {
    auto* view = w.handle.ControlAs<QAbstractItemView>("IDC_USER_LIST");
    return ViewRowsOf(view ? view->model() : nullptr);
}

class AdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = kAdminPassword;
        UserList.RemoveAll();
    }
    void TearDown() override {
        UserList.RemoveAll();
        platform::test::ClearWindowOverrides();
        platform::test::RecordPainting(false);
    }

    // Runs the main window, whose start-up fetches `initial` from the server, and `inside`
    // on it once it has painted for the first time. Returns DoModal's result; the window is
    // closed with kClosedByTest after `inside` unless `inside` closed it.
    INT_PTR RunWindow(const std::vector<Record>& initial, std::function<void(Window&)> inside) {
        server.Play({Answer(ListReply(initial))});
        return RunWindowAsScripted(std::move(inside));
    }
    INT_PTR RunWindowAsScripted(std::function<void(Window&)> inside) {
        CAdminDlg dlg;
        PaintCounter paints(dlg);
        driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](gui_test::DialogHandle& d) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count() > 0; }, 5000))
                << "the main window never painted";
            Window w{dlg, d};
            inside(w);
            if (dlg.GetSafeHwnd() && dlg.GetSafeHwnd()->isVisible())
                dlg.EndDialog(kClosedByTest);
        });
        return dlg.DoModal();
    }

    // What the client sends on a connection that logs in and sends `request`.
    static std::string Sent(const std::string& request) {
        return LoginBytes(kAdminPassword) + request;
    }
    static std::string ListRequest() { return Sent(Int32(11)); }

    FakeServer server;
    testing_support::RecordingPresenter boxes;
    // Roomy: a sanitizer build is slow, and a dialog still open after this long fails.
    gui_test::ModalDriver driver{20000};
};

}  // namespace admin_test
