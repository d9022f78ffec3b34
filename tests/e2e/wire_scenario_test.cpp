// The session of the wire comparison (wire_compare.sh), run by the Linux program: the same
// steps the Windows driver (tests/win32/e2e_driver.cpp) takes with TavrelAdmin.exe, through
// the same dialogs, against the server (or the recording proxy) at TAVREL_WIRE_PORT. Not a
// test of its own: wire_compare.sh runs it and compares what went over the wire.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <cstdlib>
#include <string>

#include "admin/admin_dlg.h"
#include "gui_test.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"

namespace {

// Plays one fixed session: add taro, rename him, delete him, change the administrator password,
// add u1 and close with OK. Each inner dialog's script is queued just before the click that opens
// it. The steps depend on their order, and selectFirst finds taro in row 0 only if the server
// starts without other accounts. In FillUser an empty string leaves a field as the dialog opened,
// and tickShared toggles the box, so true suits only a box that starts clear.
void FillUser(gui_test::DialogHandle& d, const char* id, const char* password, const char* name,
              bool tickShared) {
    if (*id)
        d.Type("IDC_USER_ID", QString::fromUtf8(id));
    if (*password) {
        d.Type("IDC_PASSWORD", QString::fromUtf8(password));
        d.Type("IDC_PASSWORD_CONFIRM", QString::fromUtf8(password));
    }
    if (*name) {
        // Typed keys add to the text already there, so the old name is cleared first; the rename
        // could otherwise run both names together.
        d.SetText("IDC_USER_NAME", QString());
        d.Type("IDC_USER_NAME", QString::fromUtf8(name));
    }
    if (tickShared)
        d.Click("IDC_SHARED");
    d.Click("IDOK");
}

TEST(WireScenario, OneSessionThroughTheDialogs) {
    const char* port = std::getenv("TAVREL_WIRE_PORT");
    ASSERT_NE(port, nullptr) << "wire_compare.sh sets TAVREL_WIRE_PORT";
    g_strServer = "127.0.0.1";
    g_nPort = std::atoi(port);
    g_strAdminPassword = std::getenv("TAVREL_WIRE_ADMIN_PASSWORD");
    UserList.RemoveAll();

    gui_test::ModalDriver driver(30000);
    testing_support::RecordingPresenter boxes;
    CAdminDlg dlg;
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](gui_test::DialogHandle& d) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetSafeHwnd(), 10000));
        CListCtrl& list = dlg.m_listUsers;
        auto selectFirst = [&] {
            // Lets pending events from the previous step run before the row is selected.
            QCoreApplication::processEvents();
            list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        };
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& u) {
            FillUser(u, "taro", "pw-1", "山田太郎", true);
        });
        d.Click("IDC_ADD_USER");
        selectFirst();
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& u) {
            FillUser(u, "", "", "山田次郎", false);
        });
        d.Click("IDC_MODIFY_USER");
        selectFirst();
        d.Click("IDC_DELETE_USER");
        driver.OnNextDialog("IDD_ADMIN_PASSWORD", [](gui_test::DialogHandle& p) {
            p.Type("IDC_NEW_PASSWORD", "second admin pw");
            p.Type("IDC_NEW_PASSWORD_CONFIRM", "second admin pw");
            p.Click("IDOK");
        });
        d.Click("IDC_CHANGE_PASSWORD");
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& u) {
            FillUser(u, "u1", "p", "後から", false);
        });
        d.Click("IDC_ADD_USER");
        d.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // A dialog that never opened would leave its script waiting, which the result of DoModal alone
    // would not show.
    EXPECT_TRUE(driver.AllRan());
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
