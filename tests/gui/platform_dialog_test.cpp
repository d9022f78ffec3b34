// The platform's dialogs: message maps, default commands, failures in handlers, the
// system menu, modality, static texts, check boxes and minimised painting. One file, as all
// of them run the same test dialogs (test_templates.h) through one modal driver.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "gui_test.h"
#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/ui/ui.h"
#include "res/resource.h"
#include "test_templates.h"

using gui_test::DialogHandle;
using testing_support::Sjis;
using namespace gui_test;

namespace {

// The dialog most tests run. Its handlers count or record their calls in public members, which
// outlive the window, so a test can check them inside the driver's action or after DoModal() has
// returned.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT id = kIddTest) : CDialog(id) {}

    // Runs after the base class's OnInitDialog, so the controls already exist, and its result
    // replaces the base's. When it is empty the base's result stands.
    std::function<BOOL(CTestDlg&)> onInit;
    // The ids as they arrived, in order and with their low bits unmasked; tests compare the whole
    // list, so an unexpected extra command fails them too.
    std::vector<UINT> sysCommands;
    int okCalls = 0;
    int cancelCalls = 0;
    int countClicks = 0;
    int checkClicks = 0;
    // Set before DoModal() these are the states the boxes open with; after OK they hold what the
    // boxes showed. They do not follow clicks while the dialog is open.
    int m_nCheck = 0;
    int m_nCheck3 = 0;

    BOOL OnInitDialog() override {
        BOOL r = CDialog::OnInitDialog();
        return onInit ? onInit(*this) : r;
    }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // The class is also run with kIddNoSysMenu, so the two check boxes are exchanged only for
        // the template whose ids they are.
        if (GetTemplateId() != kIddTest)
            return;
        DDX_Check(pDX, kIdcCheck, m_nCheck);
        DDX_Check(pDX, kIdcCheck3, m_nCheck3);
    }
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
        // Recorded before the base acts, because for SC_CLOSE the base's handling goes on to end
        // the dialog.
        sysCommands.push_back(nID);
        CDialog::OnSysCommand(nID, lParam);
    }
    afx_msg void OnBnClickedThrow() {
        // The exception leaves the handler on purpose: whoever dispatched the click has to catch
        // it, report it and keep the dialog running.
        AfxThrowArchiveException(CArchiveException::connectionReset);
    }
    afx_msg void OnBnClickedCount() { ++countClicks; }
    afx_msg void OnBnClickedCheck() { ++checkClicks; }

    DECLARE_MESSAGE_MAP()
};

// IDOK and IDCANCEL have no entries here, so those commands must reach the virtual OnOK and
// OnCancel by the default route.
BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(kIdcThrow, &CTestDlg::OnBnClickedThrow)
ON_BN_CLICKED(kIdcCount, &CTestDlg::OnBnClickedCount)
ON_BN_CLICKED(kIdcCheck, &CTestDlg::OnBnClickedCheck)
END_MESSAGE_MAP()

// No entries of its own: the base class's apply.
class CInheritingDlg : public CTestDlg {
    DECLARE_MESSAGE_MAP()
};
// The map is empty, but naming CTestDlg as its base links the two: a search that finds nothing
// here continues in CTestDlg's entries.
BEGIN_MESSAGE_MAP(CInheritingDlg, CTestDlg)
END_MESSAGE_MAP()

// Its own entry for a control the base also handles: the derived one wins.
class COverridingDlg : public CTestDlg {
public:
    int ownClicks = 0;

protected:
    // Neither an override nor a namesake of the base's handler, so when this one runs it is the
    // search order of the maps that chose it, not C++ name lookup.
    afx_msg void OnBnClickedCountHere() { ++ownClicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COverridingDlg, CTestDlg)
ON_BN_CLICKED(kIdcCount, &COverridingDlg::OnBnClickedCountHere)
END_MESSAGE_MAP()

// Uses Default() for every system command, as handlers may.
class CDefaultingDlg : public CDialog {
public:
    CDefaultingDlg() : CDialog(kIddTest) {}
    int seen = 0;

protected:
    // The arguments are left unnamed because Default() takes none: it has to work from the message
    // now being dispatched, including its command id.
    afx_msg void OnSysCommand(UINT, LPARAM) {
        ++seen;
        Default();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDefaultingDlg, CDialog)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

// The usual paint handler of a dialog with an icon.
class CIconDlg : public CDialog {
public:
    // The icon comes from the application object if there is one and straight from the resources
    // otherwise, so the dialog can also be built in a test program without a CWinApp.
    CIconDlg()
        : CDialog(kIddTest),
          m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                              : platform::LoadIconResource(IDR_MAINFRAME)) {}
    HICON m_hIcon;
    int normalPaints = 0;

    // Minimised, it erases the background and then draws the icon, in that order, since erasing
    // second would wipe the icon out. Otherwise the base class paints and only the counter
    // changes.
    afx_msg void OnPaint() {
        if (IsIconic()) {
            CPaintDC dc(this);
            SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
            const int cxIcon = GetSystemMetrics(SM_CXICON);
            const int cyIcon = GetSystemMetrics(SM_CYICON);
            CRect rect;
            GetClientRect(&rect);
            // The + 1 rounds an odd remainder up, and integer division truncates toward zero. With
            // a 32 pixel icon, a width of 100 gives 69 / 2 = 34, 33 gives 2 / 2 = 1, and 20 gives
            // -11 / 2 = -5, so the icon then starts left of the area.
            const int x = (rect.Width() - cxIcon + 1) / 2;
            const int y = (rect.Height() - cyIcon + 1) / 2;
            dc.DrawIcon(x, y, m_hIcon);
        } else {
            ++normalPaints;
            CDialog::OnPaint();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return m_hIcon; }

protected:
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CIconDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

class PlatformDialogTest : public ::testing::Test {
protected:
    // The overrides and the painting record belong to the platform, not to this fixture, so they
    // would carry over into the next test if they were not reset here.
    void TearDown() override {
        platform::test::ClearWindowOverrides();
        platform::test::RecordPainting(false);
    }
    // Members are built in this order and destroyed in reverse: the resources are there before a
    // dialog can need them, and the driver goes first, while messages are still being recorded.
    UseTestResources resources;
    testing_support::RecordingPresenter messages;
    ModalDriver driver;
};

// True while any modal dialog runs; with nested dialogs it does not tell which of them is left.
bool StillOpen() {
    return !platform::test::ModalDialogs().empty();
}

TEST_F(PlatformDialogTest, AFailureRaisedInAHandlerShowsOneMessageAndTheDialogGoesOn) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        h.Click("IDC_THROW");
        // An ASSERT inside an action returns from the lambda only, not from the test. The dialog
        // is then still open, and it is the driver that cancels it so that DoModal() can return.
        ASSERT_EQ(messages.texts.size(), 1u);
        // The expected text comes from an exception of the same cause, so the test checks which
        // failure was reported without fixing its wording.
        EXPECT_EQ(messages.texts[0],
                  CArchiveException(CArchiveException::connectionReset).Describe().bytes());
        EXPECT_TRUE(StillOpen());
        h.Click("IDC_THROW");
        EXPECT_EQ(messages.texts.size(), 2u);
        // A click on another button after two failures shows that dispatching still works, not
        // merely that the window is still there.
        h.Click("IDC_COUNT");
        EXPECT_EQ(dlg.countClicks, 1);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, AFailureInOnInitDialogIsReportedAndTheDialogStillOpens) {
    CTestDlg dlg;
    // The return type must be spelled out: the body returns nothing, so it would be deduced as
    // void, which does not convert to the BOOL that onInit gives.
    dlg.onInit = [](CTestDlg&) -> BOOL { AfxThrowInvalidArgException(); };
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        // The message is already there when the action starts, so the failure was reported before
        // the dialog was handed to the driver.
        EXPECT_EQ(messages.texts.size(), 1u);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(messages.texts, std::vector<std::string>{CInvalidArgException().Describe().bytes()});
}

TEST_F(PlatformDialogTest, MessageMapsAreSearchedFromTheDerivedClassToTheBase) {
    CInheritingDlg inheriting;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        h.Click("IDC_COUNT");
        h.Click("IDC_COUNT");
        // Closing the widget, rather than clicking Cancel, makes a system command, so the base's
        // ON_WM_SYSCOMMAND entry is tested through the derived class as well.
        h.widget()->close();
    });
    EXPECT_EQ(inheriting.DoModal(), IDCANCEL);
    EXPECT_EQ(inheriting.countClicks, 2);
    EXPECT_EQ(inheriting.sysCommands, std::vector<UINT>{SC_CLOSE});  // the base's entry

    COverridingDlg overriding;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        h.Click("IDC_COUNT");
        h.Click("IDOK");
    });
    EXPECT_EQ(overriding.DoModal(), IDOK);
    EXPECT_EQ(overriding.ownClicks, 1);
    // Zero here means the search stops at the first match; the base's handler for the same control
    // is not run in addition.
    EXPECT_EQ(overriding.countClicks, 0);
}

TEST_F(PlatformDialogTest, OkAndCancelWithoutEntriesRunTheVirtualOnOkAndOnCancel) {
    // Each row is one way to end the dialog, with the result and the exact number of OnOK and
    // OnCancel calls. Counting both catches a route that ends the dialog with the right code but
    // calls a handler twice or calls the other one too.
    const struct {
        const char* name;
        std::function<void(DialogHandle&)> act;
        int result, ok, cancel;
    } cases[] = {
        {"ok button", [](DialogHandle& h) { h.Click("IDOK"); }, IDOK, 1, 0},
        {"enter", [](DialogHandle& h) { h.PressEnter(); }, IDOK, 1, 0},
        {"cancel button", [](DialogHandle& h) { h.Click("IDCANCEL"); }, IDCANCEL, 0, 1},
        {"escape", [](DialogHandle& h) { h.PressEscape(); }, IDCANCEL, 0, 1},
        {"close box", [](DialogHandle& h) { h.widget()->close(); }, IDCANCEL, 0, 1},
        {"alt+f4", [](DialogHandle& h) { h.Key(Qt::Key_F4, Qt::AltModifier); }, IDCANCEL, 0, 1},
        {"WM_COMMAND IDOK", [](DialogHandle& h) { h.dialog()->SendMessage(WM_COMMAND, IDOK, 0); },
         IDOK, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDlg dlg;
        // The action is queued before DoModal(), which does not return until the dialog has ended.
        // The dialog is made anew for each row so that its counters start at zero.
        driver.OnNextDialog("IDD_TEST", c.act);
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.okCalls, c.ok);
        EXPECT_EQ(dlg.cancelCalls, c.cancel);
    }
}

TEST_F(PlatformDialogTest, CloseRequestsAreSystemCommandsAndDefaultEndsTheDialog) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) { h.widget()->close(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{SC_CLOSE});

    CDefaultingDlg defaulting;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        h.dialog()->SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);  // nothing to see headless
        EXPECT_TRUE(StillOpen());
        // SC_CLOSE is 0xF060, so this sends 0xF062; the low four bits of a system command are
        // reserved, and masking with 0xFFF0 gives 0xF060 again.
        h.dialog()->SendMessage(WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);  // low bits are ignored
    });
    EXPECT_EQ(defaulting.DoModal(), IDCANCEL);
    // Both commands went through the handler: the move, which left the dialog open, and the close,
    // which ended it by way of Default().
    EXPECT_EQ(defaulting.seen, 2);
}

// Null when no popup is open, and also when the open one is not a QMenu, so tests can use it both
// to fetch a menu and to check that there is none.
QMenu* OpenPopup() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Separators become "-" so that their place in the order can be compared; access key marks and the
// tab before a shortcut stay in the text.
QStringList ActionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// `index` counts separators, as actions() lists them too: in a menu of move, close, separator and
// one entry of the program, that entry is 3. The entry is chosen by keyboard, as a user would.
void Choose(QMenu* menu, int index) {
    menu->setActiveAction(menu->actions().at(index));
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();  // the command arrives as a message of its own
}

TEST_F(PlatformDialogTest, SystemMenuOffersMoveAndCloseAboveTheProgramsEntries) {
    CTestDlg dlg;
    dlg.onInit = [](CTestDlg& d) -> BOOL {
        CMenu* menu = d.GetSystemMenu(FALSE);
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return TRUE;
        menu->AppendMenu(MF_SEPARATOR);
        // The id keeps to the rules for system menu entries: below 0xF000, where the system's own
        // commands lie, and with the low four bits clear, so masking them leaves 0x0010 whole.
        menu->AppendMenu(MF_STRING, 0x0010, "About &Test...");
        return TRUE;
    };
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // Two standard entries plus the separator and the entry added in onInit. A separator takes
        // a position of its own and reports the id 0.
        ASSERT_EQ(menu->GetMenuItemCount(), 4);
        EXPECT_EQ(menu->GetMenuItemID(0), SC_MOVE);
        EXPECT_EQ(menu->GetMenuItemID(1), SC_CLOSE);
        EXPECT_EQ(menu->GetMenuItemID(2), 0u);
        EXPECT_EQ(menu->GetMenuItemID(3), 0x0010u);
        CString text;
        menu->GetMenuString(0, text, MF_BYPOSITION);
        EXPECT_EQ(text.bytes(), Sjis("移動(&M)"));
        // The same call finds an entry by its command id instead of its position. The text comes
        // back as code page 932 bytes, with the shortcut after a tab.
        menu->GetMenuString(SC_CLOSE, text, MF_BYCOMMAND);
        EXPECT_EQ(text.bytes(), Sjis("閉じる(&C)") + "\tAlt+F4");

        // Alt+Space opens it as a popup, in that order.
        h.Key(Qt::Key_Space, Qt::AltModifier);
        QMenu* popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(
            ActionTexts(popup),
            QStringList({QString::fromUtf8("移動(&M)"), QString::fromUtf8("閉じる(&C)\tAlt+F4"),
                         QStringLiteral("-"), QStringLiteral("About &Test...")}));
        Choose(popup, 3);
        EXPECT_TRUE(StillOpen());
        // Alt+Space is itself a system command, so SC_KEYMENU is recorded ahead of the entry
        // chosen from the menu it opened.
        EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{SC_KEYMENU, 0x0010}));

        // So does a right click on the dialog's background; its close entry closes.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                h.widget()->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(h.widget(), &click);
        popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        Choose(popup, 1);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The right click added no SC_KEYMENU; only the entry chosen from its menu was recorded.
    EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{SC_KEYMENU, 0x0010, SC_CLOSE}));
    EXPECT_EQ(dlg.cancelCalls, 1);
}

TEST_F(PlatformDialogTest, ShiftF10AndTheMenuKeyOpenTheSystemMenuWhereNoControlHasAMenu) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        // Shift+F10 on a button.
        h.Control("IDC_COUNT")->setFocus();
        h.Key(Qt::Key_F10, Qt::ShiftModifier);
        QMenu* popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(ActionTexts(popup).first(), QString::fromUtf8("移動(&M)"));
        // Closed without a choice, so no command follows, and the next OpenPopup() cannot return
        // this menu in place of the one the Menu key opens.
        popup->close();
        // The Menu key, which reaches the focused control as a keyboard menu request.
        QWidget* check = h.Control("IDC_CHECK");
        check->setFocus();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, check->rect().center(),
                              check->mapToGlobal(check->rect().center()));
        QCoreApplication::sendEvent(check, &key);
        popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        Choose(popup, 1);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // One SC_KEYMENU for each of the two keyboard routes, then the chosen close entry.
    EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{SC_KEYMENU, SC_KEYMENU, SC_CLOSE}));

    // An edit field keeps its own menu for Shift+F10.
    CTestDlg edit;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        h.Control("IDC_EDIT")->setFocus();
        h.Key(Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = OpenPopup();
        ASSERT_NE(menu, nullptr) << "the edit field's menu";
        // A menu did open, so checking for null would not do; the absence of the move entry is
        // what tells the field's own menu from the system menu.
        EXPECT_FALSE(ActionTexts(menu).contains(QString::fromUtf8("移動(&M)")));
        menu->close();
        h.Click("IDOK");
    });
    EXPECT_EQ(edit.DoModal(), IDOK);
    EXPECT_TRUE(edit.sysCommands.empty());

    // A dialog without a system menu opens none.
    CTestDlg plain(kIddNoSysMenu);
    driver.OnNextDialog("IDD_NOSYSMENU", [&](DialogHandle& h) {
        h.Key(Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_EQ(OpenPopup(), nullptr);
        h.Click("IDOK");
    });
    EXPECT_EQ(plain.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, RightClickOnAControlOpensNoSystemMenu) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        QWidget* label = h.Control("IDC_PREFIX");
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(1, 1),
                                label->mapToGlobal(QPoint(1, 1)));
        // Qt passes a context menu event that a widget does not accept on to its parent, so the
        // dialog can get this one too and must tell it from a click on its own background. The
        // same event with a keyboard reason does open the menu.
        QCoreApplication::sendEvent(label, &click);
        EXPECT_EQ(OpenPopup(), nullptr);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, SystemMenuIsAbsentWithoutWsSysmenuAndRevertDropsEntries) {
    CTestDlg plain(kIddNoSysMenu);
    driver.OnNextDialog("IDD_NOSYSMENU", [&](DialogHandle& h) {
        EXPECT_EQ(plain.GetSystemMenu(FALSE), nullptr);
        h.Key(Qt::Key_Space, Qt::AltModifier);
        EXPECT_EQ(OpenPopup(), nullptr);
        h.Click("IDOK");
    });
    EXPECT_EQ(plain.DoModal(), IDOK);

    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        // The two standard entries and "x" make 3. Passing TRUE drops the changes and returns
        // null, and the next call gives a menu of 2 again. The menu is fetched afresh at each
        // step, so no pointer is used across the revert.
        dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x20, "x");
        EXPECT_EQ(dlg.GetSystemMenu(FALSE)->GetMenuItemCount(), 3);
        EXPECT_EQ(dlg.GetSystemMenu(TRUE), nullptr);
        EXPECT_EQ(dlg.GetSystemMenu(FALSE)->GetMenuItemCount(), 2);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, MissingTemplateGivesMinusOne) {
    CTestDlg dlg(4242);
    // No template has the id 4242, so DoModal() fails before there is a window, and the driver
    // needs no action because it never sees a dialog.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_TRUE(driver.Shown().empty());
}

TEST_F(PlatformDialogTest, EndDialogInOnInitDialogEndsWithoutShowing) {
    CTestDlg dlg;
    dlg.onInit = [](CTestDlg& d) -> BOOL {
        // Ending the dialog this early must still carry the result through: DoModal() returns the
        // 42 given here, and the driver has seen nothing.
        d.EndDialog(42);
        return TRUE;
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_TRUE(driver.Shown().empty());
}

TEST_F(PlatformDialogTest, TheDialogBelowIsDisabledWhileANestedOneRuns) {
    CTestDlg outer;
    CTestDlg inner;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        // Moves the focus off IDOK, where it starts, so that finding it here again after the
        // nested dialog proves it was restored and not just set to the default.
        h.Control("IDC_EDIT")->setFocus();
        // Queued from inside the outer dialog's action, because the driver hands out its actions
        // as dialogs show and inner.DoModal() below blocks until this one has ended the inner
        // dialog.
        driver.OnNextDialog("IDD_TEST", [&](DialogHandle& in) {
            EXPECT_FALSE(outer.IsWindowEnabled());
            EXPECT_FALSE(outer.m_hWnd->isEnabled());
            EXPECT_TRUE(inner.IsWindowEnabled());
            EXPECT_EQ(platform::test::ModalDialogs().size(), 2u);
            EXPECT_EQ(CDialog::GetActiveModal(), &inner);
            in.Click("IDOK");
        });
        EXPECT_EQ(inner.DoModal(), IDOK);
        EXPECT_TRUE(outer.IsWindowEnabled());
        EXPECT_EQ(h.FocusName(), QStringLiteral("IDC_EDIT"));
        h.Click("IDOK");
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, OnInitDialogTrueFocusesTheFirstTabStopFalseKeepsTheProgramsFocus) {
    CTestDlg first;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        EXPECT_EQ(h.FocusName(), QStringLiteral("IDOK"));
        h.Click("IDOK");
    });
    EXPECT_EQ(first.DoModal(), IDOK);

    CTestDlg own;
    own.onInit = [](CTestDlg& d) -> BOOL {
        // The focus set here survives only because of the FALSE below; TRUE would ask the dialog
        // to move it to the first tab stop.
        d.GetDlgItem(kIdcEdit)->SetFocus();
        return FALSE;
    };
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        EXPECT_EQ(h.FocusName(), QStringLiteral("IDC_EDIT"));
        h.Click("IDOK");
    });
    EXPECT_EQ(own.DoModal(), IDOK);
}

// The expected picture of a label: its text drawn straight through the style with the flags the
// test names, over the label's background colour.
QImage Rendered(QLabel* label, int flags) {
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(label->palette().color(label->backgroundRole()));
    QPainter p(&image);
    p.setFont(label->font());
    label->style()->drawItemText(&p, label->contentsRect(), flags, label->palette(), true,
                                 label->text(), label->foregroundRole());
    return image;
}

// The actual picture, on the same size, format and fill as Rendered() uses, so that the two can be
// compared pixel for pixel. With DrawChildren alone, render() leaves out the window background and
// the fill stays.
QImage Grabbed(QLabel* label) {
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(label->palette().color(label->backgroundRole()));
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(PlatformDialogTest, StaticTextShowsAccessKeyMarksUnlessNoPrefix) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        auto* prefix = h.ControlAs<QLabel>("IDC_PREFIX");
        auto* plain = h.ControlAs<QLabel>("IDC_NOPREFIX");
        ASSERT_TRUE(prefix && plain);
        EXPECT_EQ(prefix->text(), QStringLiteral("A&&B&C"));
        const int base = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QImage marked = Rendered(prefix, base | Qt::TextShowMnemonic);
        const QImage literal = Rendered(plain, base);
        // Guards the comparisons below: if drawing with and without access key marks gave equal
        // pictures, they would pass whichever way the labels were drawn.
        ASSERT_NE(marked, literal);
        EXPECT_EQ(Grabbed(prefix), marked);
        EXPECT_EQ(Grabbed(plain), literal);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, AStaticTooNarrowForItsTextTakesTheFreeRoomToItsRight) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [](DialogHandle& h) {
        auto* grows = h.ControlAs<QLabel>("IDC_GROWS");
        auto* blocked = h.ControlAs<QLabel>("IDC_BLOCKED");
        auto* blocker = h.ControlAs<QLabel>("IDC_BLOCKER");
        ASSERT_TRUE(grows && blocked && blocker);
        const QFontMetrics fm(grows->font());
        const int textWidth = fm.horizontalAdvance(grows->text());
        // IDC_BLOCKED cannot grow, so its width stands for what the template gives. The check that
        // this is less than the text's width makes sure the other label really had to grow.
        const int box = blocked->width();  // as the template has it
        ASSERT_LT(box, textWidth);
        EXPECT_GE(grows->width(), textWidth);
        EXPECT_EQ(grows->height(), blocked->height());
        EXPECT_FALSE(grows->geometry().intersects(blocker->geometry()));
        EXPECT_FALSE(blocked->geometry().intersects(blocker->geometry()));
        // QRect::right() is the last column inside the rectangle, so two labels that touch without
        // overlapping still pass.
        EXPECT_LT(blocked->geometry().right(), blocker->geometry().left());
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, CheckBoxesExchangeZeroOneAndTwo) {
    // A two-state box knows only 1 as checked; the three-state one also takes 2 as partly checked.
    // Values outside the range, such as -1 and 7, show as unchecked.
    const struct {
        int load, load3;
        Qt::CheckState shown, shown3;
    } cases[] = {
        {0, 0, Qt::Unchecked, Qt::Unchecked},
        {1, 1, Qt::Checked, Qt::Checked},
        {2, 2, Qt::Unchecked, Qt::PartiallyChecked},
        {-1, 7, Qt::Unchecked, Qt::Unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        CTestDlg dlg;
        dlg.m_nCheck = c.load;
        dlg.m_nCheck3 = c.load3;
        driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
            EXPECT_EQ(h.ControlAs<QCheckBox>("IDC_CHECK")->checkState(), c.shown);
            EXPECT_EQ(h.ControlAs<QCheckBox>("IDC_CHECK3")->checkState(), c.shown3);
            h.Click("IDOK");
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        // What comes back follows the state shown, not the value loaded: a 2 in the two-state box
        // and a 7 in the three-state one both return as 0.
        EXPECT_EQ(dlg.m_nCheck, c.shown == Qt::Checked ? 1 : 0);
        EXPECT_EQ(dlg.m_nCheck3, c.shown3 == Qt::Checked            ? 1
                                 : c.shown3 == Qt::PartiallyChecked ? 2
                                                                    : 0);
    }

    // A click toggles the box itself and reaches its handler; the member follows at OK.
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        h.Click("IDC_CHECK");
        EXPECT_EQ(dlg.checkClicks, 1);
        // The click has changed the box but not the member, which is written when OK exchanges the
        // data.
        EXPECT_EQ(dlg.m_nCheck, 0);
        h.Click("IDOK");
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nCheck, 1);
}

TEST_F(PlatformDialogTest, WindowTextRoundTripsBytesAndEnableWindowReportsThePreviousState) {
    CTestDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        CWnd* edit = dlg.GetDlgItem(kIdcEdit);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetDlgCtrlID(), kIdcEdit);
        EXPECT_EQ(dlg.GetDlgItem(12345), nullptr);
        // The two bytes are one character in code page 932, checked below as U+2252, and must come
        // back as the same two bytes. The "%s" shows that the text is not taken as a format.
        edit->SetWindowText(CString("\x87\x90%s"));
        EXPECT_EQ(h.Text("IDC_EDIT"), QString(QChar(0x2252)) + QStringLiteral("%s"));
        CString text;
        edit->GetWindowText(text);
        EXPECT_EQ(text.bytes(), "\x87\x90%s");
        // The return value tells whether the window was disabled before the call: FALSE here, as
        // the field was enabled, and TRUE for the call that enables it again.
        EXPECT_FALSE(edit->EnableWindow(FALSE));
        EXPECT_FALSE(edit->IsWindowEnabled());
        EXPECT_TRUE(edit->EnableWindow(TRUE));
        dlg.SetWindowText(CString(Sjis("題名")));
        EXPECT_EQ(h.widget()->windowTitle(), QString::fromUtf8("題名"));
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(PlatformDialogTest, MinimisedPaintingDrawsTheIconInTheMiddleOfTheClientArea) {
    // Client width and height, then where the icon's top left corner must go for a 32 by 32 icon.
    // For 33 by 1 that is (33 - 32 + 1) / 2 = 1 and (1 - 32 + 1) / 2 = -15.
    const struct {
        int cx, cy, x, y;
    } cases[] = {
        {100, 50, 34, 9},
        {20, 50, -5, 9},  // truncated toward zero
        {32, 32, 0, 0},
        {33, 1, 1, -15},
    };
    CIconDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        platform::test::SetIconic(dlg, true);
        EXPECT_TRUE(dlg.IsIconic());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.cx);
            // Changes what GetClientRect() reports, which is all the paint handler looks at, so
            // sizes such as 33 by 1 can be tried without resizing the window.
            platform::test::SetClientSize(dlg, std::make_pair(c.cx, c.cy));
            CRect rect;
            dlg.GetClientRect(&rect);
            EXPECT_EQ(rect, CRect(0, 0, c.cx, c.cy));
            // Switched on again for every case so that the record starts empty; the check for
            // exactly two calls depends on it.
            platform::test::RecordPainting(true);
            dlg.SendMessage(WM_PAINT);
            const auto& calls = platform::test::RecordedPainting();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].kind, platform::test::PaintCall::EraseIconBackground);
            EXPECT_EQ(calls[1].kind, platform::test::PaintCall::DrawIcon);
            EXPECT_EQ(calls[1].x, c.x);
            EXPECT_EQ(calls[1].y, c.y);
            EXPECT_EQ(calls[1].icon, dlg.m_hIcon);
        }
        // The same handler inside a real paint draws on the window.
        const int before = dlg.normalPaints;
        // repaint() paints before it returns, so the record and the counter can be read on the
        // next lines; update() would only schedule the painting.
        h.widget()->repaint();
        EXPECT_EQ(platform::test::RecordedPainting().back().kind,
                  platform::test::PaintCall::DrawIcon);
        EXPECT_EQ(dlg.normalPaints, before);
        // Takes the override away instead of setting it to false, so the dialog reports its real
        // state, which is not minimised, and paints normally.
        platform::test::SetIconic(dlg, std::nullopt);
        h.widget()->repaint();
        EXPECT_EQ(dlg.normalPaints, before + 1);
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The positions expected in the table above hold only for these icon sizes.
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}

TEST_F(PlatformDialogTest, SetIconKeepsBothSizesAndReturnsThePreviousOne) {
    CIconDlg dlg;
    driver.OnNextDialog("IDD_TEST", [&](DialogHandle& h) {
        EXPECT_EQ(dlg.SetIcon(dlg.m_hIcon, TRUE), nullptr);
        // Null although the large icon is already set: each size has its own slot, and SetIcon()
        // returns what was in that slot before.
        EXPECT_EQ(dlg.SetIcon(dlg.m_hIcon, FALSE), nullptr);
        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        EXPECT_EQ(dlg.SetIcon(nullptr, TRUE), dlg.m_hIcon);
        EXPECT_FALSE(h.widget()->windowIcon().isNull());  // the small one remains
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(PlatformDialogTest, LoadStringConvertsTheTableToCodePage932) {
    CString text;
    EXPECT_TRUE(text.LoadString(kIdsTest));
    EXPECT_EQ(text.bytes(), "\x83\x65\x83\x58\x83\x67");
    // A failed load also empties the string, so the text loaded above does not linger in it.
    EXPECT_FALSE(text.LoadString(IDS_ABOUTBOX));  // not in this table
    EXPECT_TRUE(text.IsEmpty());
}

// The test support itself: a dialog its test leaves open fails the test instead of hanging.
TEST_F(PlatformDialogTest, ModalDriverCancelsADialogLeftOpenAndReportsIt) {
    static INT_PTR result;
    // A static keeps its value when the tests are repeated in one process, so without this reset
    // an earlier run's IDCANCEL could satisfy the check below.
    result = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver quick(50);
            quick.OnNextDialog("IDD_TEST", [](DialogHandle&) {});
            CTestDlg dlg;
            result = dlg.DoModal();
        },
        "IDD_TEST was left open");
    EXPECT_EQ(result, IDCANCEL);
    // The opposite case: an action is queued but no dialog runs. The driver reports it when it is
    // destroyed, so it has to live inside the block whose failures are being caught.
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver unused;
            unused.OnNextDialog("IDD_TEST", [](DialogHandle&) {});
        },
        "no dialog showed");
}

// Once a test has failed, a dialog left open is the failure's echo: it is cancelled at
// once, not after the watchdog's time, so a table of cases fails in seconds.
// (Without the fixture, whose own driver would cancel the dialog after its 5 s.)
TEST(ModalDriverAlone, CancelsAtOnceOnceTheTestHasFailed) {
    UseTestResources resources;
    ::testing::TestPartResultArray failures;
    std::chrono::steady_clock::duration took{};
    INT_PTR second = 0;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Declared after the reporter and so destroyed before it, which means failures raised in
        // the driver's destructor are intercepted too.
        ModalDriver driver(30000);
        driver.OnNextDialog("IDD_OTHER", [](DialogHandle&) {});  // not the one that shows
        CTestDlg first;
        // The first run only serves to make the test fail, through the wrong dialog name; its
        // result does not matter and it is left out of the timing.
        first.DoModal();
        CTestDlg next;  // no action for it: left open
        const auto t0 = std::chrono::steady_clock::now();
        second = next.DoModal();
        took = std::chrono::steady_clock::now() - t0;
    }
    // Checked after the block, when the reporter is gone, so a failure here counts as a real one.
    // It is an ASSERT because the lines below index both entries.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("expected dialog"),
              std::string::npos);
    EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("was left open"),
              std::string::npos);
    EXPECT_EQ(second, IDCANCEL);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the dialog waited for the watchdog's 30 s";
}

// Closes the platform's message box once it shows, noting what it showed.
void AnswerMessageBox(QString& title, QString& text, int& buttons, int tries = 100) {
    // The zero timer fires inside the message box's own event loop, so this is called before the
    // blocking call that shows the box. The three references are held until then and must outlive
    // the wait; `tries` is copied, and 100 allows 101 looks.
    QTimer::singleShot(0, [&title, &text, &buttons, tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->objectName() != QStringLiteral("AfxMessageBox"))
                continue;
            title = box->windowTitle();
            text = box->text();
            buttons = static_cast<int>(box->buttons().size());
            // Clicked last, once everything has been read, since the click ends the box.
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (tries > 0)
            AnswerMessageBox(title, text, buttons, tries - 1);
    });
}

TEST(DefaultPresenter, TheOkButtonIsPlainAndCentredAndTheBoxFitsItsCaption) {
    // Null back means no other presenter was installed, so no earlier test left its own behind and
    // the platform's real box is what shows.
    ASSERT_EQ(SetMessagePresenter(nullptr), nullptr);
    for (const char* text : {"x", "\x83\x65\x83\x58\x83\x67 100%"}) {
        SCOPED_TRACE(text);
        bool checked = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                EXPECT_TRUE(ok->icon().isNull());
                // Both gaps are measured in the box's coordinates. The tolerance of 2 allows for
                // the pixel that is left over when the free width is odd.
                const int left = ok->mapTo(box, QPoint(0, 0)).x();
                const int right = box->width() - (left + ok->width());
                EXPECT_LE(std::abs(left - right), 2) << "centred";
                QFont title = box->font();
                title.setBold(true);
                EXPECT_GT(box->width(), QFontMetrics(title).horizontalAdvance(box->windowTitle()) +
                                            3 * QFontMetrics(title).height())
                    << "room for the caption and the title bar's buttons";
                checked = true;
                gui_test::SaveScreenshot(
                    box, std::strlen(text) == 1 ? "message_box_short" : "message_box");
                ok->click();
            }
        });
        AfxMessageBox(CString(text));
        // The checks above run in a timer callback; without this flag the test would pass even if
        // they had never run.
        EXPECT_TRUE(checked);
    }
}

TEST(DefaultPresenter, ShowsAModalBoxCaptionedWithTheApplicationsNameAndAnOkButton) {
    ASSERT_EQ(SetMessagePresenter(nullptr), nullptr);  // the platform's own
    QString title, text;
    int buttons = 0;
    AnswerMessageBox(title, text, buttons);
    EXPECT_EQ(AfxMessageBox(CString("\x83\x65\x83\x58\x83\x67 100%")), IDOK);
    EXPECT_EQ(title, platform::codec::ToQString(AfxGetAppName().view()));
    // The line above compares two values from the program; this literal also makes sure that the
    // name they agree on is the right one.
    EXPECT_EQ(title, QStringLiteral("gui_platform_tests"));
    EXPECT_EQ(text, QString::fromUtf8("テスト 100%"));
    EXPECT_EQ(buttons, 1);
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    // a * b / c, with halves going away from zero: 229 * 6 / 4 = 343.5 gives 344, and -7 * 3 / 2 =
    // -10.5 gives -11. Below a half it rounds down, so 1 / 4 gives 0, and a divisor of 0 gives -1.
    const struct {
        int a, b, c, r;
    } cases[] = {
        {229, 6, 4, 344}, {11, 13, 8, 18}, {1, 1, 2, 1}, {-1, 1, 2, -1},
        {3, 1, 4, 1},     {2, 1, 4, 1},    {1, 1, 4, 0}, {-7, 3, 2, -11},
        {7, -3, 2, -11},  {5, 5, 0, -1},   {0, 9, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
    const platform::DialogUnits u{6, 13};
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height:
    // 283 * 6 / 4 = 424.5 gives 425, and 93 * 13 / 8 = 151.125 gives 151.
    EXPECT_EQ(u.ToPixelsX(283), 425);
    EXPECT_EQ(u.ToPixelsY(93), 151);
}

}  // namespace
