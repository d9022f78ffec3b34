// The user information and administrator password dialogs on their own: what the data
// exchange moves in which order, and the shared box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include "admin/admin_password_dlg.h"
#include "admin/user_info_dlg.h"
#include "gui_test.h"

namespace {

using testing_support::Sjis;

// Both members are built anew for each test, so no message or scheduled dialog carries over to the
// next.
class AdminDialogs : public ::testing::Test {
protected:
    testing_support::RecordingPresenter boxes;
    gui_test::ModalDriver driver;
};

TEST_F(AdminDialogs, UserInfoShowsItsMembersAndGivesBackWhatWasTyped) {
    CUserInfoDlg dlg;
    EXPECT_TRUE(dlg.m_strUserId.IsEmpty() && dlg.m_strPassword.IsEmpty() &&
                dlg.m_strPasswordConfirm.IsEmpty() && dlg.m_strUserName.IsEmpty());
    EXPECT_EQ(dlg.m_nShared, 0);
    dlg.m_strUserId = CString(Sjis("山田"));
    dlg.m_strPassword = "secret";
    // The confirmation differs from the password on purpose: OK still closes the dialog, because
    // comparing the two is left to the command that opened it.
    dlg.m_strPasswordConfirm = "other";
    dlg.m_strUserName = CString(Sjis("山田太郎"));
    dlg.m_nShared = 1;
    driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
        EXPECT_EQ(d.Text("IDC_USER_ID"), QString::fromUtf8("山田"));
        EXPECT_EQ(d.Text("IDC_PASSWORD"), "secret");
        EXPECT_EQ(d.Text("IDC_PASSWORD_CONFIRM"), "other");
        EXPECT_EQ(d.Text("IDC_USER_NAME"), QString::fromUtf8("山田太郎"));
        auto* password = d.ControlAs<QLineEdit>("IDC_PASSWORD");
        ASSERT_NE(password, nullptr);
        // The password is masked on screen, while Text above still gives the real characters.
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked());
        d.SetText("IDC_USER_NAME", QString::fromUtf8(" 佐藤 "));
        // The box opened checked, so this click clears it and OK must bring the member from 1 to
        // 0.
        d.Click("IDC_SHARED");
        d.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The comparison is on bytes, so it also covers the way from the Unicode edit field back to
    // code page 932. The blanks typed around the name are kept.
    EXPECT_EQ(dlg.m_strUserId.bytes(), Sjis("山田"));
    EXPECT_EQ(dlg.m_strPasswordConfirm, "other");
    EXPECT_EQ(dlg.m_strUserName.bytes(), Sjis(" 佐藤 "));
    EXPECT_EQ(dlg.m_nShared, 0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AdminDialogs, FieldsLongerThanTheirBoxShowTheirTextFromTheStart) {
    CUserInfoDlg dlg;
    const std::string longText(60, 'w');
    dlg.m_strUserId = CString(longText);
    dlg.m_strPassword = CString(longText);
    dlg.m_strPasswordConfirm = CString(longText);
    dlg.m_strUserName = CString(longText + longText);
    driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
        for (const char* name :
             {"IDC_USER_ID", "IDC_PASSWORD", "IDC_PASSWORD_CONFIRM", "IDC_USER_NAME"}) {
            SCOPED_TRACE(name);
            auto* edit = d.ControlAs<QLineEdit>(name);
            ASSERT_NE(edit, nullptr);
            // This is the condition for the checks below: in a text that fits its box, the start
            // is visible wherever the cursor stands. The displayed text is measured because the
            // password fields show mask characters.
            ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->displayText()), edit->width());
            // A cursor at the end would scroll the box and hide the start of the text.
            EXPECT_EQ(edit->cursorPosition(), 0);
            // The first character is where a text starts in the box.
            EXPECT_LT(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
                      edit->width() / 4);
        }
        d.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(AdminDialogs, TheSharedBoxReachesItsMemberOnlyThroughOk) {
    CUserInfoDlg dlg;
    driver.OnNextDialog("IDD_USERINFO", [&](gui_test::DialogHandle& d) {
        d.Click("IDC_SHARED");
        // The member is read while the dialog is still open, which is why the callback captures
        // dlg by reference.
        EXPECT_EQ(dlg.m_nShared, 0) << "the click handler does nothing";
        d.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nShared, 0);

    // A record's flag of 2 opens the box clear.
    dlg.m_nShared = 2;
    driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
        auto* box = d.ControlAs<QCheckBox>("IDC_SHARED");
        EXPECT_TRUE(box && !box->isChecked());
        d.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // OK writes the state of the box, not the old value, so a flag of 2 becomes 0 even when nobody
    // touches the box.
    EXPECT_EQ(dlg.m_nShared, 0);
}

// A character code page 932 cannot hold is refused by the exchange with the focus on its
// field, so the first refused field tells the order of the exchange.
TEST_F(AdminDialogs, UserInfoExchangesPasswordConfirmationUserIdThenName) {
    const QString unusable = QString::fromUtf8("\xF0\x9F\x98\x80");
    CUserInfoDlg dlg;
    std::vector<QString> focus;
    driver.OnNextDialog("IDD_USERINFO", [&](gui_test::DialogHandle& d) {
        // The fields are filled in the reverse of the expected order, so the result cannot simply
        // mirror the order of typing.
        for (const char* field :
             {"IDC_USER_NAME", "IDC_USER_ID", "IDC_PASSWORD_CONFIRM", "IDC_PASSWORD"})
            d.SetText(field, unusable);
        // Each OK stops at the first field that cannot be converted, and that field is then given
        // a usable text, so the next OK gets one field further. With another order of exchange,
        // the wrong field would be repaired and the recorded names would differ.
        for (const char* field :
             {"IDC_PASSWORD", "IDC_PASSWORD_CONFIRM", "IDC_USER_ID", "IDC_USER_NAME"}) {
            d.Click("IDOK");
            focus.push_back(d.FocusName());
            d.SetText(field, "ok");
        }
        // The fifth OK finds four usable fields and closes the dialog; the four before it each
        // showed one message.
        d.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(focus, (std::vector<QString>{"IDC_PASSWORD", "IDC_PASSWORD_CONFIRM", "IDC_USER_ID",
                                           "IDC_USER_NAME"}));
    EXPECT_EQ(boxes.texts.size(), 4u);
    EXPECT_EQ(dlg.m_strUserName, "ok");
}

TEST_F(AdminDialogs, AdminPasswordExchangesTheNewPasswordThenItsConfirmation) {
    const QString unusable = QString::fromUtf8("\xF0\x9F\x98\x80");
    CAdminPasswordDlg dlg;
    EXPECT_TRUE(dlg.m_strNewPassword.IsEmpty() && dlg.m_strNewPasswordConfirm.IsEmpty());
    std::vector<QString> focus;
    driver.OnNextDialog("IDD_ADMIN_PASSWORD", [&](gui_test::DialogHandle& d) {
        EXPECT_EQ(d.Text("IDC_NEW_PASSWORD"), "");
        auto* edit = d.ControlAs<QLineEdit>("IDC_NEW_PASSWORD_CONFIRM");
        EXPECT_TRUE(edit && edit->echoMode() == QLineEdit::Password);
        // Both fields are unusable at first, so the focus after the first OK tells which one is
        // exchanged first.
        d.SetText("IDC_NEW_PASSWORD_CONFIRM", unusable);
        d.SetText("IDC_NEW_PASSWORD", unusable);
        d.Click("IDOK");
        focus.push_back(d.FocusName());
        d.SetText("IDC_NEW_PASSWORD", " new ");
        d.Click("IDOK");
        focus.push_back(d.FocusName());
        d.SetText("IDC_NEW_PASSWORD_CONFIRM", "New");
        d.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(focus, (std::vector<QString>{"IDC_NEW_PASSWORD", "IDC_NEW_PASSWORD_CONFIRM"}));
    // The two texts differ in blanks and case, yet OK accepts them and hands both over as typed.
    // The main window's command makes the comparison.
    EXPECT_EQ(dlg.m_strNewPassword, " new ");
    EXPECT_EQ(dlg.m_strNewPasswordConfirm, "New");
}

}  // namespace
