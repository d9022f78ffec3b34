// The connection dialog: what it shows, how it closes, and what its exchange stores.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "app/connect_dlg.h"
#include "gui_test.h"
#include "platform/qt/ui/test_hooks.h"

using gui_test::DialogHandle;
using testing_support::Sjis;

namespace {

// Scripts the connection dialog from the inside: a test registers a callback with OnNextDialog,
// calls DoModal, and the callback then reads, fills and closes the dialog while DoModal is still
// running. Registration has to come first, because DoModal does not return until the dialog
// closes. What the user would see is checked in the callback; the return code and the values
// stored in the dialog object are checked after it. Refusal messages land in the fixture's
// recorder and are compared with the texts below after conversion by Sjis.
const char* const kNotAnInteger = "整数を入力してください。";
const char* const kUnusable =
    "この欄には使用できない文字が含まれています。使用できない文字を削除してください。";
const char* const kNotSendable = "改行文字または NUL 文字を含む項目は送信できません。";

// GoogleTest builds a new fixture for each test, so dlg starts with untouched values every time.
// Tests that loop over cases create their own CConnectDlg per case, since an accepted dialog keeps
// what it stored.
class ConnectDialogTest : public ::testing::Test {
protected:
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
    CConnectDlg dlg;
};

bool StillOpen() {
    // Exactly one modal dialog means that OK was refused and nothing is stacked on top; after an
    // accepted OK the count would be 0.
    return platform::test::ModalDialogs().size() == 1;
}

TEST_F(ConnectDialogTest, OpensWithEmptyFieldsPortZeroAndFocusOnOk) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& d) {
        EXPECT_EQ(d.widget()->windowTitle(), QString::fromUtf8("サーバー接続"));
        EXPECT_EQ(d.Text("IDC_SERVER_NAME"), QString());
        EXPECT_EQ(d.Text("IDC_PORT"), QStringLiteral("0"));
        EXPECT_EQ(d.Text("IDC_ADMIN_PASSWORD"), QString());
        EXPECT_EQ(d.FocusName(), QStringLiteral("IDOK"));
        auto* ok = d.ControlAs<QPushButton>("IDOK");
        ASSERT_NE(ok, nullptr);
        // Being the default button is a separate property from having the focus, so both are
        // checked.
        EXPECT_TRUE(ok->isDefault());
        d.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ConnectDialogTest, UntouchedOkStoresEmptyServerPortZeroEmptyPassword) {
    // OK passes here only because the port field opens with "0"; an emptied port field is refused,
    // as the port cases below show.
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& d) { d.Click("IDOK"); });
    // Stops the test unless OK was accepted, as the members checked below receive the field
    // contents only then.
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strServer.bytes(), "");
    EXPECT_EQ(dlg.m_nPort, 0);
    EXPECT_EQ(dlg.m_strAdminPassword.bytes(), "");
    EXPECT_TRUE(messages.texts.empty());
}

// One way of closing and the code DoModal must return for it. The result also decides what must be
// stored: IDOK means the typed name, IDCANCEL an empty one.
struct CloseCase {
    const char* name;
    std::function<void(DialogHandle&)> close;
    int result;
};

TEST_F(ConnectDialogTest, EveryWayOfClosingGivesItsResultAndCancelReadsNothing) {
    const CloseCase cases[] = {
        {"cancel button", [](DialogHandle& d) { d.Click("IDCANCEL"); }, IDCANCEL},
        {"escape", [](DialogHandle& d) { d.PressEscape(); }, IDCANCEL},
        {"close box", [](DialogHandle& d) { d.widget()->close(); }, IDCANCEL},
        {"alt+f4", [](DialogHandle& d) { d.Key(Qt::Key_F4, Qt::AltModifier); }, IDCANCEL},
        {"system close command",
         [](DialogHandle& d) { d.dialog()->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"enter on ok", [](DialogHandle& d) { d.PressEnter(); }, IDOK},
        {"enter in an edit field",
         [](DialogHandle& d) {
             d.Control("IDC_SERVER_NAME")->setFocus();
             d.PressEnter();
         },
         IDOK},
        {"enter on cancel",
         [](DialogHandle& d) {
             // Enter acts on the focused button, so here it cancels although OK is the default
             // button of the dialog.
             d.Control("IDCANCEL")->setFocus();
             d.PressEnter();
         },
         IDCANCEL},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case, or the name stored by an "enter" case would still be there in a
        // later cancel case.
        CConnectDlg d;
        driver.OnNextDialog("IDD_CONNECT", [&c](DialogHandle& h) {
            // Typed before closing so that cancel has something to discard: "escape" must leave
            // m_strServer empty, while "enter in an edit field" must leave "typed" in it.
            h.SetText("IDC_SERVER_NAME", QStringLiteral("typed"));
            c.close(h);
        });
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_EQ(d.m_strServer.bytes(), c.result == IDOK ? "typed" : "");
        // A dialog left open would also be counted by the next case.
        EXPECT_TRUE(platform::test::ModalDialogs().empty());
    }
    EXPECT_TRUE(messages.texts.empty());
}

// The text put into the port field and whether OK takes it. For a refused text the value is 0,
// which is what m_nPort holds before any exchange.
struct PortCase {
    const char* text;
    bool valid;
    int value;
};

TEST_F(ConnectDialogTest, PortMustReadAsASigned32BitDecimalInteger) {
    // The limits are those of a signed 32-bit int, not of a network port: 70000 and -1 pass,
    // 2147483647 passes and 2147483648 does not. The lowest value is written as -2147483647 - 1
    // because the literal 2147483648 does not fit an int before the minus is applied.
    const PortCase cases[] = {
        {"70000", true, 70000},
        {"4180", true, 4180},
        {"0", true, 0},
        {"-1", true, -1},
        {"+5", true, 5},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"", false, 0},
        {"abc", false, 0},
        {"99999999999", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"1-", false, 0},
        {"0x10", false, 0},
        {"１２", false, 0},  // full-width digits
        {"1.5", false, 0},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder belongs to the fixture and is shared by the cases; without clearing, the
        // message of one refused text would be counted against the next.
        messages.texts.clear();
        CConnectDlg d;
        driver.OnNextDialog("IDD_CONNECT", [&](DialogHandle& h) {
            // Pasted, as only digits can be typed into the field.
            h.Paste("IDC_PORT", QString::fromUtf8(c.text));
            h.Click("IDOK");
            // An accepted OK has already closed the dialog, so the checks on its controls apply to
            // refused texts only.
            if (c.valid)
                return;
            EXPECT_TRUE(StillOpen());
            EXPECT_EQ(messages.texts, std::vector<std::string>{Sjis(kNotAnInteger)});
            EXPECT_EQ(h.FocusName(), QStringLiteral("IDC_PORT"));
            // The whole refused text is selected, so the next key typed replaces it. For the empty
            // text the selection is empty too.
            EXPECT_EQ(h.ControlAs<QLineEdit>("IDC_PORT")->selectedText(),
                      QString::fromUtf8(c.text));
            // After a refusal the dialog is still running, and DoModal returns only once it is
            // closed; hence IDCANCEL is the result expected below.
            h.Click("IDCANCEL");
        });
        const INT_PTR result = d.DoModal();
        if (c.valid) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(d.m_nPort, c.value);
            EXPECT_TRUE(messages.texts.empty());
        } else {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(d.m_nPort, 0);
        }
    }
}

TEST_F(ConnectDialogTest, PortFieldTakesOnlyDigitsFromTheKeyboardButPasteGetsThrough) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        // Keys other than digits are dropped one by one and the rest kept: "12a-3 x4" loses a, the
        // minus, the blank and x and leaves "1234". The initial "0" is gone as well, since SetText
        // replaces the content.
        h.SetText("IDC_PORT", QStringLiteral("12a-3 x4"));
        EXPECT_EQ(h.Text("IDC_PORT"), QStringLiteral("1234"));
        // Paste replaces the content too, giving "abc" and not "1234abc". Since such text can get
        // in, OK has to check the port again.
        h.Paste("IDC_PORT", QStringLiteral("abc"));
        EXPECT_EQ(h.Text("IDC_PORT"), QStringLiteral("abc"));
        // The same kinds of characters stay in the server name, so the filter belongs to the port
        // field alone.
        h.SetText("IDC_SERVER_NAME", QStringLiteral("a-b c"));
        EXPECT_EQ(h.Text("IDC_SERVER_NAME"), QStringLiteral("a-b c"));
        h.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ConnectDialogTest, TextIsStoredExactlyAsTypedBlanksIncluded) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        // Blanks at both ends and inside must survive; in the port field a single blank at either
        // end is enough for a refusal.
        h.SetText("IDC_SERVER_NAME", QStringLiteral("  host.example  "));
        h.SetText("IDC_ADMIN_PASSWORD", QStringLiteral(" Pass Word "));
        h.Click("IDOK");
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strServer.bytes(), "  host.example  ");
    EXPECT_EQ(dlg.m_strAdminPassword.bytes(), " Pass Word ");
}

TEST_F(ConnectDialogTest, TypedJapaneseIsStoredAsCodePage932Bytes) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        h.SetText("IDC_SERVER_NAME", QString::fromUtf8("サーバー①ｷｬﾝ"));
        h.SetText("IDC_ADMIN_PASSWORD", QString::fromUtf8("パス"));
        h.Click("IDOK");
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // Eight characters become 13 bytes: the three full-width kana, the repeated long mark and the
    // circled digit (87 40) take two bytes each, the three half-width kana one each (B7 AC DD).
    EXPECT_EQ(dlg.m_strServer.bytes(), "\x83\x54\x81\x5B\x83\x6F\x81\x5B\x87\x40\xB7\xAC\xDD");
    EXPECT_EQ(dlg.m_strAdminPassword.bytes(), "\x83\x70\x83\x58");
}

TEST_F(ConnectDialogTest, TextWithoutACodePage932FormOrWithALineEndIsRefusedLikeABadPort) {
    struct Case {
        const char* name;
        const char* server;
        // A std::string because one case holds a NUL; a plain C string would end there and lose
        // the "w" of "p\0w".
        std::string password;
        const char* port;
        const char* focus;
        const char* message;
    } cases[] = {
        {"emoji in the server name", "host\xF0\x9F\x98\x80", "pw", "1", "IDC_SERVER_NAME",
         kUnusable},
        {"emoji in the password", "host", "\xF0\x9F\x98\x80", "1", "IDC_ADMIN_PASSWORD", kUnusable},
        // Password first, then server name, then port: only the first refusal is shown.
        {"both text fields", "\xE2\x82\xA9", "\xF0\x9F\x98\x80", "x", "IDC_ADMIN_PASSWORD",
         kUnusable},
        {"server name before port", "\xE2\x82\xA9", "pw", "x", "IDC_SERVER_NAME", kUnusable},
        {"port after good text", "host", "pw", "x", "IDC_PORT", kNotAnInteger},
        // A password that cannot travel as one line of the protocol.
        {"password pasted with its line end", "host", "secret\r\n", "1", "IDC_ADMIN_PASSWORD",
         kNotSendable},
        {"carriage return inside the password", "\xE2\x82\xA9", "a\rb", "x", "IDC_ADMIN_PASSWORD",
         kNotSendable},
        {"line feed alone", "host", "\n", "1", "IDC_ADMIN_PASSWORD", kNotSendable},
        {"NUL in the password", "host", std::string("p\0w", 3), "1", "IDC_ADMIN_PASSWORD",
         kNotSendable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.texts.clear();
        CConnectDlg d;
        driver.OnNextDialog("IDD_CONNECT", [&](DialogHandle& h) {
            h.SetText("IDC_SERVER_NAME", QString::fromUtf8(c.server));
            // The length is passed along so that characters after a NUL reach the field.
            h.Paste(
                "IDC_ADMIN_PASSWORD",
                QString::fromUtf8(c.password.data(), static_cast<qsizetype>(c.password.size())));
            // Pasted because the keyboard filter of the port field would drop the "x".
            h.Paste("IDC_PORT", QString::fromUtf8(c.port));
            h.Click("IDOK");
            EXPECT_TRUE(StillOpen());
            // Exactly one message, even where several fields are bad: with a bad password, server
            // name and port together, only the one about the password appears.
            EXPECT_EQ(messages.texts, std::vector<std::string>{Sjis(c.message)});
            EXPECT_EQ(h.FocusName(), QString::fromUtf8(c.focus));
            // Corrected, the same dialog is accepted.
            h.SetText("IDC_SERVER_NAME", QStringLiteral("host"));
            h.SetText("IDC_ADMIN_PASSWORD", QStringLiteral("pw"));
            h.Paste("IDC_PORT", QStringLiteral("1"));
            h.Click("IDOK");
        });
        // DoModal returns once per case, after the second OK; the refused first one kept it
        // running.
        EXPECT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(d.m_strServer.bytes(), "host");
        EXPECT_EQ(d.m_strAdminPassword.bytes(), "pw");
        EXPECT_EQ(d.m_nPort, 1);
        // Still the one message from the refusal, so the corrected fields raised no other.
        EXPECT_EQ(messages.texts.size(), 1u);
    }
}

// 87 90 and 81 E0 both show as U+2252: an untouched field gives back the bytes it was given.
TEST_F(ConnectDialogTest, UnchangedFieldGivesBackTheBytesItWasLoadedWith) {
    // Set before DoModal, which fills the fields from these members. Encoding the shown character
    // again would give 81 E0, so getting 87 90 back proves that an unchanged field keeps its
    // original bytes.
    dlg.m_strServer = CString("\x87\x90");
    dlg.m_strAdminPassword = CString("a\x87\x90");
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        EXPECT_EQ(h.Text("IDC_SERVER_NAME"), QString(QChar(0x2252)));
        h.Click("IDOK");
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strServer.bytes(), "\x87\x90");
    EXPECT_EQ(dlg.m_strAdminPassword.bytes(), "a\x87\x90");

    // An edited field is encoded anew: the character takes its standard form. (The caret
    // of a field with a text set into it stands before its first character.)
    CConnectDlg edited;
    edited.m_strServer = CString("\x87\x90");
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        // One typed character is enough to make the field count as edited, and the whole text is
        // then encoded again, including the character that was not touched.
        h.Type("IDC_SERVER_NAME", QStringLiteral("x"));
        h.Click("IDOK");
    });
    ASSERT_EQ(edited.DoModal(), IDOK);
    EXPECT_EQ(edited.m_strServer.bytes(), "x\x81\xE0");
}

TEST_F(ConnectDialogTest, PasswordIsMaskedAndEditsScrollWithoutLimitOfTheirOwn) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        EXPECT_EQ(h.ControlAs<QLineEdit>("IDC_ADMIN_PASSWORD")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(h.ControlAs<QLineEdit>("IDC_SERVER_NAME")->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(h.ControlAs<QLineEdit>("IDC_PORT")->echoMode(), QLineEdit::Normal);
        // Longer than the field can show at once. Each letter is one byte in code page 932, so the
        // stored length is 300 as well.
        const QString longName(300, QLatin1Char('h'));
        h.SetText("IDC_SERVER_NAME", longName);
        EXPECT_EQ(h.Text("IDC_SERVER_NAME"), longName);
        h.Click("IDOK");
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strServer.GetLength(), 300);
}

TEST_F(ConnectDialogTest, TabOrderIsTemplateOrder) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        // The dialog opens with the focus on OK, so the first Tab goes to Cancel and the fifth
        // comes back to OK, closing the circle.
        const char* forward[] = {"IDCANCEL", "IDC_SERVER_NAME", "IDC_PORT", "IDC_ADMIN_PASSWORD",
                                 "IDOK"};
        for (const char* name : forward) {
            h.Key(Qt::Key_Tab);
            EXPECT_EQ(h.FocusName(), QString::fromUtf8(name));
        }
        // Going back from OK must reach the last stop before it, which shows that the order holds
        // in both directions.
        h.Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(h.FocusName(), QStringLiteral("IDC_ADMIN_PASSWORD"));
        h.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// (a * b + c / 2) / c for the non-negative values of a template.
int Scale(int v, int base, int div) {
    // Adding half the divisor before the division rounds to the nearest pixel instead of down:
    // with a base of 6, one horizontal unit is (6 + 2) / 4 = 2 pixels, not 1. With negative values
    // integer division would round differently.
    return (v * base + div / 2) / div;
}

TEST_F(ConnectDialogTest, ControlsArePlacedByDialogUnitsOfTheTemplateFont) {
    const platform::DialogTemplate* t = platform::FindDialogTemplate(IDD_CONNECT);
    ASSERT_NE(t, nullptr);
    driver.OnNextDialog("IDD_CONNECT", [t](DialogHandle& h) {
        const QFont font = h.widget()->font();
        // QFontInfo reports the font really in use, while QFont repeats the one asked for; a
        // missing font replaced by another is thus noticed.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
        EXPECT_EQ(font.pointSize(), 9);
        const QFontMetrics fm(font);
        const int width = fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The average width of the 52 letters, rounded. Dividing by 26 gives twice the average,
        // and adding 1 before halving rounds it: a width of 290 gives 11, then 12 / 2 = 6.
        const int bx = (width / 26 + 1) / 2;
        const int by = fm.height();
        // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
        // the base height, hence the divisors 4 and 8.
        EXPECT_EQ(h.widget()->size(), QSize(Scale(283, bx, 4), Scale(93, by, 8)));
        int n = 0;
        for (const platform::ControlTemplate& c : t->controls) {
            // Counts named controls too, so an unnamed control in third place is looked up as
            // "static_3" even if it is the first without a name.
            ++n;
            const std::string name = c.name ? std::string(c.name) : "static_" + std::to_string(n);
            SCOPED_TRACE(name);
            QWidget* w = h.Control(name.c_str());
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->geometry(), QRect(Scale(c.x, bx, 4), Scale(c.y, by, 8), Scale(c.cx, bx, 4),
                                           Scale(c.cy, by, 8)));
        }
        h.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ConnectDialogTest, Screenshot) {
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        h.SetText("IDC_SERVER_NAME", QString::fromUtf8("tavrel.example.jp"));
        h.SetText("IDC_PORT", QStringLiteral("4180"));
        h.SetText("IDC_ADMIN_PASSWORD", QStringLiteral("secret"));
        // Takes the focus out of the edit fields, so no text caret is drawn in the picture.
        h.Control("IDOK")->setFocus();
        EXPECT_FALSE(
            gui_test::SaveScreenshot(h.widget(), QStringLiteral("connect_dialog")).isEmpty());
        h.Click("IDCANCEL");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
