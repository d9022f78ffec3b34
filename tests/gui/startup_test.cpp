// Start-up: the connection dialog, the settings it sets, and the main window after it.
#include <gtest/gtest.h>

#include "app/admin_app.h"
#include "gui_test.h"
#include "platform/qt/ui/list_view.h"
#include "platform/qt/ui/test_hooks.h"
#include "protocol/settings.h"

using gui_test::DialogHandle;

namespace {

// Both members are rebuilt for each test, so recorded messages and scheduled actions never carry
// over. The driver's destructor also fails a test that leaves an action unused.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These settings are globals that outlive a test. Without the reset, the 70000 left by
        // SettingsAreCopiedExactlyAsTyped could reach a test that expects port 0.
        g_strServer.Empty();
        g_nPort = 0;
        g_strAdminPassword.Empty();
    }
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

TEST_F(StartupTest, TheApplicationObjectIsTheOneApplication) {
    EXPECT_EQ(AfxGetApp(), &theApp);
}

TEST_F(StartupTest, CancellingTheConnectionDialogEndsWithoutAMainWindow) {
    const struct {
        const char* name;
        std::function<void(DialogHandle&)> cancel;
    } cases[] = {
        {"cancel", [](DialogHandle& h) { h.Click("IDCANCEL"); }},
        {"escape", [](DialogHandle& h) { h.PressEscape(); }},
        {"close box", [](DialogHandle& h) { h.widget()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A driver per case keeps Shown() to this case's dialog alone, and its destruction at the
        // end of the pass checks that the action ran.
        gui_test::ModalDriver local;
        local.OnNextDialog("IDD_CONNECT", [&c](DialogHandle& h) {
            // Typed first so that a cancel path which still copied the fields would leave "typed"
            // in g_strServer and fail below.
            h.SetText("IDC_SERVER_NAME", QStringLiteral("typed"));
            c.cancel(h);
        });
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(local.Shown(), std::vector<std::string>{"IDD_CONNECT"});
        EXPECT_TRUE(g_strServer.IsEmpty());
        EXPECT_EQ(g_nPort, 0);
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(StartupTest, UntouchedOkOpensTheMainWindowWithEmptySettingsAndSaysWhyItIsEmpty) {
    // Both actions are queued up front because InitInstance() shows the two dialogs before it
    // returns.
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) { h.Click("IDOK"); });
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [](DialogHandle& h) {
        EXPECT_TRUE(g_strServer.IsEmpty());
        EXPECT_EQ(g_nPort, 0);
        EXPECT_TRUE(g_strAdminPassword.IsEmpty());
        // A failed ASSERT leaves only this lambda, so PressEscape() is not reached and the
        // driver's watchdog has to cancel the dialog.
        ASSERT_NE(theApp.m_pMainWnd, nullptr);
        EXPECT_EQ(theApp.m_pMainWnd->m_hWnd, h.widget());
        // Port 0 is refused before any traffic, with one message: no columns, no rows.
        auto* list = h.ControlAs<platform::ui::ListView>("IDC_USER_LIST");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->model()->columnCount(), 0);
        EXPECT_EQ(list->model()->rowCount(), 0);
        h.PressEscape();
    });
    // FALSE comes back here as it does after a cancelled connection, so Shown() is what tells the
    // two runs apart.
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(driver.Shown(), (std::vector<std::string>{"IDD_CONNECT", "IDD_ADMIN_DIALOG"}));
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{testing_support::Sjis("サーバーと接続できません")});
}

TEST_F(StartupTest, SettingsAreCopiedExactlyAsTyped) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        h.SetText("IDC_SERVER_NAME", QStringLiteral(" "));  // no server: refused at connect
        // Above 65535 on purpose: a copy cut to 16 bits would give 4464.
        h.SetText("IDC_PORT", QStringLiteral("70000"));
        h.SetText("IDC_ADMIN_PASSWORD", QStringLiteral(" secret "));
        h.PressEnter();
    });
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [](DialogHandle& h) {
        // The spaces must survive, so trimming any field would fail here.
        EXPECT_EQ(g_strServer.bytes(), " ");
        EXPECT_EQ(g_nPort, 70000);
        EXPECT_EQ(g_strAdminPassword.bytes(), " secret ");
        h.widget()->close();
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(driver.Shown().size(), 2u);
    EXPECT_EQ(g_nPort, 70000);  // kept after the main window closed
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{testing_support::Sjis("サーバーと接続できません")});
}

}  // namespace
