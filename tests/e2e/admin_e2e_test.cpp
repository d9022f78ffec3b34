// End to end: the main window and its dialogs, driven as the administrator would, against
// a real tavrel-server started for each test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "admin/admin_dlg.h"
#include "gui_test.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "server_process.h"

namespace e2e {
namespace {

using testing_support::Sjis;
using Row = std::tuple<std::string, std::string, std::string>;

// Works the window through its controls and checks the outcome in the list rows, the recorded
// message boxes and the password hash in the server's database. The fixture points the global
// settings at its own server; RunWindow then opens the main window modally and hands the test a
// Window. Window's methods queue a script for the next dialog before they click the button that
// opens it, as the click starts a nested modal dialog. The settings and UserList are globals, so
// SetUp sets them afresh for each test.
constexpr char kFirstAdminPassword[] = "first admin pw";

// Cells are compared as raw bytes, so a test must pass expected Japanese text through Sjis; plain
// ASCII such as "taro" needs no conversion.
std::vector<Row> RowsOf(const CListCtrl& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.emplace_back(list.GetItemText(i, 0).bytes(), list.GetItemText(i, 1).bytes(),
                          list.GetItemText(i, 2).bytes());
    return rows;
}

// What the administrator types in the user information dialog; fields left out stay as
// the dialog opened.
struct Input {
    // Tests fill this by position: user ID, password, name, flag. {{}, "pw-2", {}, true} changes
    // only the password and the flag. An empty string is not a field left out: it is written to
    // the control.
    std::optional<std::string> userId, password, userName;  // UTF-8
    std::optional<bool> shared;
};

void Fill(gui_test::DialogHandle& d, const Input& in) {
    if (in.userId)
        d.SetText("IDC_USER_ID", QString::fromStdString(*in.userId));
    // The password goes into both fields, so the confirmation matches.
    if (in.password) {
        d.SetText("IDC_PASSWORD", QString::fromStdString(*in.password));
        d.SetText("IDC_PASSWORD_CONFIRM", QString::fromStdString(*in.password));
    }
    if (in.userName)
        d.SetText("IDC_USER_NAME", QString::fromStdString(*in.userName));
    if (in.shared) {
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one; asking for false on a clear box does nothing.
        auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
        if (box && box->isChecked() != *in.shared)
            d.Click("IDC_SHARED");
    }
    d.Click("IDOK");
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library is already initialised, as in later tests of the
        // same process, so only a negative result is a failure. PasswordIs needs libsodium to
        // verify hashes.
        ASSERT_GE(sodium_init(), 0);
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = kFirstAdminPassword;
        UserList.RemoveAll();
    }
    void TearDown() override {
        UserList.RemoveAll();
        // Stop returns -1 when a signal ended the server, so 0 also proves that it handled SIGTERM
        // and exited by itself.
        EXPECT_EQ(server.Stop(), 0) << "the server stops cleanly";
    }

    // Holds only references to objects of RunWindow and the fixture, so it must not be kept after
    // the `inside` callback returns.
    struct Window {
        CAdminDlg& dlg;
        gui_test::DialogHandle& handle;
        EndToEnd& test;

        std::vector<Row> Rows() const { return RowsOf(dlg.m_listUsers); }
        void SelectOnly(int row) const {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            CListCtrl& list = dlg.m_listUsers;
            // Setting the state of one row leaves the others as they are, so every row is cleared
            // first; otherwise an earlier selection could be modified or deleted too.
            for (int r = 0; r < list.GetItemCount(); ++r)
                list.SetItemState(r, 0, LVIS_SELECTED);
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        }
        void Add(const Input& in) const {
            // The script runs later, from the driver, so it takes its own copy of `in`.
            test.driver.OnNextDialog("IDD_USERINFO",
                                     [in](gui_test::DialogHandle& d) { Fill(d, in); });
            handle.Click("IDC_ADD_USER");
        }
        void Modify(int row, const Input& in) const {
            SelectOnly(row);
            test.driver.OnNextDialog("IDD_USERINFO",
                                     [in](gui_test::DialogHandle& d) { Fill(d, in); });
            handle.Click("IDC_MODIFY_USER");
        }
        void Delete(int row) const {
            // No script is queued here, and the test that deletes a row expects no message box
            // either.
            SelectOnly(row);
            handle.Click("IDC_DELETE_USER");
        }
        void ChangeAdminPassword(const std::string& password) const {
            test.driver.OnNextDialog("IDD_ADMIN_PASSWORD", [password](gui_test::DialogHandle& d) {
                d.SetText("IDC_NEW_PASSWORD", QString::fromStdString(password));
                d.SetText("IDC_NEW_PASSWORD_CONFIRM", QString::fromStdString(password));
                d.Click("IDOK");
            });
            handle.Click("IDC_CHANGE_PASSWORD");
        }
    };

    // Runs the main window (its start-up talks to the server) and `inside` on it once it
    // has painted; closes it afterwards.
    void RunWindow(const std::function<void(Window&)>& inside) {
        // Each call makes a new window, which logs in again with the current g_strAdminPassword.
        CAdminDlg dlg;
        driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](gui_test::DialogHandle& d) {
            QWidget* widget = dlg.GetSafeHwnd();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            Window w{dlg, d, *this};
            inside(w);
            // `inside` may have closed the window already; if not, it is closed here so that
            // DoModal returns.
            if (widget->isVisible())
                dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
    }

    bool PasswordIs(const std::string& userId, const std::string& password) {
        return e2e::ServerPasswordIs(dir.File("accounts.db"), userId, password);
    }

    // Order matters: the server is built with the folder, and members are destroyed in reverse, so
    // the server is gone before its folder is removed.
    TempDir dir;
    ServerProcess server{dir, kFirstAdminPassword};
    testing_support::RecordingPresenter boxes;
    gui_test::ModalDriver driver{30000};
};

TEST_F(EndToEnd, AddModifyAndDeleteThroughTheDialogs) {
    const std::string shared = Sjis("共有");
    RunWindow([&](Window& w) {
        // The columns tell a successful start from a refused login, which leaves 0 of them.
        EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 3);
        EXPECT_TRUE(w.Rows().empty()) << "a new database has no accounts";

        w.Add({"taro", "pw-1", "山田太郎", true});
        w.Add({"hanako", "pw-h", "佐藤花子", false});
        // The server lists by user ID.
        EXPECT_EQ(w.Rows(), (std::vector<Row>{{"hanako", Sjis("佐藤花子"), ""},
                                              {"taro", Sjis("山田太郎"), shared}}));
        EXPECT_TRUE(PasswordIs("taro", "pw-1"));

        // Name and flag only: the password field goes back untouched and stays.
        w.Modify(1, {{}, {}, "山田次郎", false});
        EXPECT_EQ(w.Rows()[1], (Row{"taro", Sjis("山田次郎"), ""}));
        EXPECT_TRUE(PasswordIs("taro", "pw-1"));

        w.Modify(1, {{}, "pw-2", {}, true});
        EXPECT_EQ(w.Rows()[1], (Row{"taro", Sjis("山田次郎"), shared}));
        EXPECT_TRUE(PasswordIs("taro", "pw-2"));
        EXPECT_FALSE(PasswordIs("taro", "pw-1"));

        // Row 0 is hanako, who sorts before taro; that is also why taro was modified as row 1.
        w.Delete(0);
        EXPECT_EQ(w.Rows(), (std::vector<Row>{{"taro", Sjis("山田次郎"), shared}}));
    });
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(EndToEnd, ANewAdministratorPasswordServesEveryLaterLogin) {
    RunWindow([&](Window& w) {
        w.ChangeAdminPassword("second admin pw");
        EXPECT_EQ(g_strAdminPassword, "second admin pw");
        // An add after the change shows that the window can still work with the server, and leaves
        // an account for the next window to find.
        w.Add({"u1", "p", "after the change", false});
        EXPECT_EQ(w.Rows().size(), 1u);
    });
    EXPECT_TRUE(boxes.texts.empty());

    // A new start logs in with it.
    RunWindow([&](Window& w) {
        EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 3);
        EXPECT_EQ(w.Rows(), (std::vector<Row>{{"u1", "after the change", ""}}));
    });
    EXPECT_TRUE(boxes.texts.empty());

    // The old one is refused.
    g_strAdminPassword = kFirstAdminPassword;
    // The window still opens after the refusal, but its list has no columns.
    RunWindow([&](Window& w) { EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 0); });
    EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis("パスワードが一致しません")});
}

TEST_F(EndToEnd, TheServerRefusesAnAccountAddedFromElsewhere) {
    const std::string refused =
        Sjis("指定のユーザは既に登録されているか、システム予約のユーザ名です。") + "127.0.0.1";
    RunWindow([&](Window& w) {
        // Another administrator adds jiro after this window fetched its list.
        {
            CAdminSocket other;
            // A failed ASSERT leaves only this lambda; RunWindow still closes the window
            // afterwards.
            ASSERT_EQ(other.ConnectToServer(), 1);
            ASSERT_EQ(other.Login(), 1);
            ASSERT_EQ(other.RequestAddUser("jiro", "x", "from elsewhere", 0), 1);
            other.Close();
        }
        EXPECT_TRUE(w.Rows().empty());

        // Password, name and flag all differ from the stored account, so any overwriting would
        // show in the checks below.
        w.Add({"jiro", "y", "mine", true});
        EXPECT_EQ(boxes.texts, std::vector<std::string>{refused});
        // The list is fetched all the same and shows the other administrator's account.
        EXPECT_EQ(w.Rows(), (std::vector<Row>{{"jiro", "from elsewhere", ""}}));
        EXPECT_TRUE(PasswordIs("jiro", "x"));

        // The server reserves its administrator's account name too.
        boxes.texts.clear();
        w.Add({"admin", "y", "", false});
        EXPECT_EQ(boxes.texts, std::vector<std::string>{refused});
    });
}

}  // namespace
}  // namespace e2e
