// Accessible names: what a screen reader says for every edit field, check box, list and
// button of the dialogs, read through Qt's accessibility interface.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <cstdio>

#include "gui_test.h"
#include "million_rows_dlg.h"
#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/list_view.h"
#include "platform/ui/ui.h"
#include "res/res.h"
#include "res/resource.h"

using gui_test::DialogHandle;
using testing_support::Sjis;

namespace {

// The literals in this file are UTF-8, so expected texts go through here before they are compared
// with the QStrings Qt returns; a Latin-1 conversion would garble the Japanese ones.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A null widget and a widget without an interface both record a failure and then give a null
// string. The recorded failure matters where an empty name is expected, as for IDC_USER_LIST: a
// control that could not be found would otherwise pass as a control without a name.
QString AccessibleText(QWidget* w, QAccessible::Text which) {
    QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!iface) {
        ADD_FAILURE() << "no accessible interface";
        return {};
    }
    return iface->text(which);
}

QString NameOf(QWidget* w) {
    return AccessibleText(w, QAccessible::Name);
}

// Unlike AccessibleText this records no failure; a missing widget or interface comes back as
// NoRole, which then fails the caller's comparison with a real role.
QAccessible::Role RoleOf(QWidget* w) {
    QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return iface ? iface->role() : QAccessible::NoRole;
}

// GoogleTest builds a new fixture for each test, so a dialog handler registered in one test is not
// carried over in this driver to the next.
class A11yTest : public ::testing::Test {
protected:
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

// ---- The program's dialogs ----

struct Expected {
    // The resource name handed to DialogHandle::Control, not the numeric id.
    const char* control;
    // Compared in full, so "" demands that the control has no name rather than leaving it
    // unchecked.
    const char* name;  // UTF-8
};

// The id opens the dialog and the string is what the driver waits for, so both must stand for the
// same template. Statics are not listed: they give names to other controls and are not checked
// themselves.
struct DialogCase {
    UINT id;
    const char* dialog;
    std::vector<Expected> controls;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid
// while a test loops over it.
const std::vector<DialogCase>& ProgramDialogs() {
    static const std::vector<DialogCase> cases = {
        {IDD_CONNECT,
         "IDD_CONNECT",
         {{"IDC_SERVER_NAME", "サーバー名"},
          {"IDC_PORT", "ポート番号"},
          // Two lines with ideographic padding between the words: spoken as one word.
          {"IDC_ADMIN_PASSWORD", "管理者パスワード"},
          {"IDOK", "OK"},
          {"IDCANCEL", "ｷｬﾝｾﾙ"}}},
        {IDD_USERINFO,
         "IDD_USERINFO",
         {{"IDC_USER_ID", "ユーザID"},
          {"IDC_PASSWORD", "パスワード"},
          // Its label, padded on the left.
          {"IDC_PASSWORD_CONFIRM", "(確認)"},
          {"IDC_USER_NAME", "ユーザ名"},
          {"IDC_SHARED", "共有"},
          {"IDOK", "OK"},
          {"IDCANCEL", "ｷｬﾝｾﾙ"}}},
        {IDD_ADMIN_PASSWORD,
         "IDD_ADMIN_PASSWORD",
         {{"IDC_NEW_PASSWORD", "パスワード"},
          {"IDC_NEW_PASSWORD_CONFIRM", "（確認)"},
          {"IDOK", "OK"},
          {"IDCANCEL", "ｷｬﾝｾﾙ"}}},
        {IDD_ADMIN_DIALOG,
         "IDD_ADMIN_DIALOG",
         // No label for the list: no name (its column headers say what it lists).
         {{"IDC_USER_LIST", ""},
          {"IDOK", "終了"},
          {"IDC_CHANGE_PASSWORD", "パスワード変更"},
          {"IDC_ADD_USER", "ユーザ追加"},
          {"IDC_MODIFY_USER", "ユーザ変更"},
          {"IDC_DELETE_USER", "ユーザ削除"}}},
        {IDD_ABOUTBOX, "IDD_ABOUTBOX", {{"IDOK", "OK"}}},
    };
    return cases;
}

TEST_F(A11yTest, EveryFieldCheckBoxListAndButtonOfTheProgramIsNamedAfterItsLabel) {
    for (const DialogCase& d : ProgramDialogs()) {
        SCOPED_TRACE(d.dialog);
        CDialog dlg(d.id);
        // The handler has to be registered before DoModal, which does not return until the dialog
        // closes. The checks therefore run inside the modal loop, and the Escape at the end of the
        // handler is what ends it and yields the IDCANCEL expected below.
        driver.OnNextDialog(d.dialog, [&](DialogHandle& h) {
            for (const Expected& e : d.controls) {
                SCOPED_TRACE(e.control);
                EXPECT_EQ(NameOf(h.Control(e.control)), U(e.name));
            }
            // No field or button a screen reader stops at is left without a name.
            for (QWidget* w : h.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // This pass goes over the widgets really present, so a field or button added to a
                // template but not to the table above is still caught when it has no name. Check
                // boxes count as QAbstractButton. The list is passed over because it may be
                // nameless.
                if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractButton*>(w))
                    continue;
                SCOPED_TRACE(w->objectName().toStdString());
                EXPECT_FALSE(NameOf(w).isEmpty());
            }
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// Tab goes from the focus the dialog opens with (the first tab stop) through the tab stops
// in template order and round again; Shift+Tab goes back. The labels' places in the
// templates do not count.
TEST_F(A11yTest, TabGoesThroughEachDialogsTabStopsInTemplateOrder) {
    const struct {
        UINT id;
        const char* dialog;
        std::vector<const char*> order;
    } cases[] = {
        {IDD_CONNECT,
         "IDD_CONNECT",
         {"IDOK", "IDCANCEL", "IDC_SERVER_NAME", "IDC_PORT", "IDC_ADMIN_PASSWORD"}},
        {IDD_USERINFO,
         "IDD_USERINFO",
         {"IDOK", "IDCANCEL", "IDC_USER_ID", "IDC_PASSWORD", "IDC_PASSWORD_CONFIRM",
          "IDC_USER_NAME", "IDC_SHARED"}},
        {IDD_ADMIN_PASSWORD,
         "IDD_ADMIN_PASSWORD",
         {"IDOK", "IDCANCEL", "IDC_NEW_PASSWORD", "IDC_NEW_PASSWORD_CONFIRM"}},
        {IDD_ADMIN_DIALOG,
         "IDD_ADMIN_DIALOG",
         {"IDOK", "IDC_CHANGE_PASSWORD", "IDC_ADD_USER", "IDC_MODIFY_USER", "IDC_DELETE_USER",
          "IDC_USER_LIST"}},
        {IDD_ABOUTBOX, "IDD_ABOUTBOX", {"IDOK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        CDialog dlg(c.id);
        driver.OnNextDialog(c.dialog, [&](DialogHandle& h) {
            QStringList forward{h.FocusName()};
            // One Tab per stop, so the focus comes back to where it began and `forward` holds one
            // entry more than `order`. A dialog with the single stop IDOK gives IDOK, IDOK.
            for (std::size_t i = 0; i < c.order.size(); ++i) {
                h.Key(Qt::Key_Tab);
                forward += h.FocusName();
            }
            QStringList want;
            for (const char* name : c.order)
                want += QString::fromLatin1(name);
            // The first stop again at the end stands for the wrap-around, matching the extra entry
            // in `forward`.
            want += want.front();
            EXPECT_EQ(forward, want);
            // The focus is on the first stop again here, so going back must wrap to the last one,
            // which is the entry before the repeated first. For IDD_CONNECT `want` has 6 entries
            // and index 4 is IDC_ADMIN_PASSWORD; with one stop index 0 is IDOK itself.
            h.Key(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(h.FocusName(), want[want.size() - 2]);
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// The password field is expected to have the same role as a plain field, so the role alone does
// not tell the two apart. The dialog's own name is its caption, which keeps it distinct from the
// names of its controls.
TEST_F(A11yTest, ControlsKeepTheRolesTheyAreSpokenAs) {
    CDialog dlg(IDD_USERINFO);
    driver.OnNextDialog("IDD_USERINFO", [](DialogHandle& h) {
        EXPECT_EQ(RoleOf(h.Control("IDC_USER_ID")), QAccessible::EditableText);
        EXPECT_EQ(RoleOf(h.Control("IDC_PASSWORD")), QAccessible::EditableText);
        EXPECT_EQ(RoleOf(h.Control("IDC_SHARED")), QAccessible::CheckBox);
        EXPECT_EQ(RoleOf(h.Control("IDOK")), QAccessible::Button);
        EXPECT_EQ(RoleOf(h.widget()), QAccessible::Dialog);
        EXPECT_EQ(NameOf(h.widget()), U("ユーザ情報"));
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(A11yTest, APasswordFieldNeverSpeaksWhatWasTyped) {
    CDialog dlg(IDD_CONNECT);
    driver.OnNextDialog("IDD_CONNECT", [](DialogHandle& h) {
        h.SetText("IDC_SERVER_NAME", QStringLiteral("host"));
        h.SetText("IDC_ADMIN_PASSWORD", QStringLiteral("secret"));
        // The plain field is read the same way first: it shows that Value does return a field's
        // text, without which the missing "secret" below would prove nothing.
        EXPECT_EQ(AccessibleText(h.Control("IDC_SERVER_NAME"), QAccessible::Value), U("host"));
        const QString spoken = AccessibleText(h.Control("IDC_ADMIN_PASSWORD"), QAccessible::Value);
        // Tests for the absence of the typed text, not for a particular replacement, so both an
        // empty value and a masked one pass.
        EXPECT_FALSE(spoken.contains(QStringLiteral("secret"))) << spoken.toStdString();
        EXPECT_EQ(NameOf(h.Control("IDC_ADMIN_PASSWORD")), U("管理者パスワード"));
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// ---- The list as an accessible table ----

using testing_support::CMillionRowsDlg;
using testing_support::kMillion;

TEST_F(A11yTest, AMillionRowListHandsOutTheVisibleRowsAndAnyCellOnDemand) {
    CMillionRowsDlg dlg;
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](DialogHandle& h) {
        auto* view = h.ControlAs<platform::ui::ListView>("IDC_USER_LIST");
        ASSERT_NE(view, nullptr);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(list, nullptr);
        QAccessibleTableInterface* table = list->tableInterface();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(list->role(), QAccessible::Table);
        EXPECT_EQ(table->rowCount(), kMillion);
        EXPECT_EQ(table->columnCount(), 3);
        EXPECT_EQ(table->columnDescription(1), U("ユーザ名"));

        // The header's 3 cells, then the visible rows' cells, row by row.
        const int visible = view->rowAt(view->viewport()->height() - 1) - view->rowAt(0) + 1;
        // Row 1 must be on screen, because a cell of that row is fetched as a child below. rowAt
        // gives -1 beneath the last row, but a million rows reach past the bottom of the viewport,
        // so the subtraction holds.
        ASSERT_GT(visible, 1);
        // With rows 0 to 9 in view this would be 3 + 10 * 3 = 33 children, however many rows the
        // list has.
        EXPECT_EQ(list->childCount(), 3 + visible * 3);
        EXPECT_EQ(list->child(0)->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(list->child(2)->text(QAccessible::Name), U("共有"));
        // A child's index is the 3 header cells, plus 3 for each visible row before it, plus its
        // column: 3 + 3 + 2 = 8, the number indexOfChild must give back.
        QAccessibleInterface* cell = list->child(3 + 3 + 2);  // row 1, column 2
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("u0000001-2"));
        EXPECT_EQ(list->indexOfChild(cell), 8);
        EXPECT_EQ(cell->parent(), list);
        // The valid indexes end at childCount() - 1, so this one is just past the end and must
        // give null instead of a cell of the next row.
        EXPECT_EQ(list->child(list->childCount()), nullptr);
        // rect() and childAt() both work in screen coordinates, so the centre needs no mapping.
        // The comparison is by pointer: the lookup by position must hand out the same interface
        // object as the lookup by index, not an equal copy.
        const QRect at = cell->rect();
        EXPECT_EQ(list->childAt(at.center().x(), at.center().y()), cell);

        // Any cell through the table, none of them a child while off screen.
        QAccessibleInterface* last = table->cellAt(kMillion - 1, 0);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("u0999999-0"));
        EXPECT_TRUE(last->state().offscreen);
        // The cell exists and knows its row, yet it has no place among the children, as those
        // cover just the header and the rows in view.
        EXPECT_EQ(list->indexOfChild(last), -1);
        EXPECT_EQ(last->tableCellInterface()->rowIndex(), kMillion - 1);
        // Rows count from 0, so kMillion is the first row out of range.
        EXPECT_EQ(table->cellAt(kMillion, 0), nullptr);

        // Selection is by rows: the program and every cell of the row see it.
        EXPECT_TRUE(table->selectRow(5));
        // Asks the program's own list control, so a selection made through accessibility must have
        // reached the program and not just the view. The search starts before the first item, and
        // -1 means that nothing is selected, as is expected after unselectRow.
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), 5);
        EXPECT_TRUE(table->isRowSelected(5));
        EXPECT_EQ(table->selectedRowCount(), 1);
        EXPECT_EQ(table->selectedRows(), QList<int>{5});
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(table->cellAt(5, c)->state().selected) << c;
        EXPECT_FALSE(table->cellAt(4, 0)->state().selected);
        // One selected row of three columns.
        EXPECT_EQ(table->selectedCells().size(), 3);
        EXPECT_TRUE(table->unselectRow(5));
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);

        // A rebuild lets the cells handed out go.
        dlg.m_list.SetItemCountEx(2);
        // The checks below rely on the new count having been committed. From here on `cell` and
        // `last` must not be used any more, since they belong to the rows before the rebuild;
        // `list` and `table` are still good.
        dlg.m_list.CommitPending();
        EXPECT_EQ(table->rowCount(), 2);
        EXPECT_EQ(list->childCount(), 3 + 2 * 3);
        // The same call gave a cell earlier; with 2 rows left that row is out of range, so an old
        // cell must not be handed out for it.
        EXPECT_EQ(table->cellAt(kMillion - 1, 0), nullptr);
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// ---- The rules, on templates of this test ----

constexpr UINT kIddLabels = 9201;
constexpr UINT kIddBareList = 9202;
constexpr UINT kIddListBelowLabel = 9203;

using platform::ControlKind;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr const char* kFont = "ＭＳ Ｐゴシック";

// Labels have no resource name, and unless an id is passed they share IDC_STATIC, so a test cannot
// look one up and sees it through the name of the field it labels.
platform::ControlTemplate Label(const char* text, int x, int y, int cx, DWORD style = SS_LEFT,
                                int id = IDC_STATIC) {
    return {id, nullptr, ControlKind::StaticText, text, x, y, cx, 8, style};
}
// An id of its own lets CRenamingDlg find this label with GetDlgItem; the other labels share one
// id.
constexpr int kIdcNameLabel = 120;
// Fields are 12 high and labels 8, and a label meant for the same row is placed 2 lower: a field
// at y 10 covers 10 to 22 and its label at 12 covers 12 to 20, so the two overlap vertically.
platform::ControlTemplate Field(int id, const char* name, int x, int y, int cx = 60) {
    return {id, name, ControlKind::Edit, "", x, y, cx, 12, kEdit};
}

// The order of `controls` is the template order, which decides which static counts as the one
// before a field. Rearranging the entries can therefore change the names expected below even when
// no position changes.
platform::DialogTemplate Dialog(UINT id, const char* name, const char* caption,
                                std::vector<platform::ControlTemplate> controls) {
    return {id, name, caption, kFont, 9, 260, 200, kDialog, 0, true, 0x0411, std::move(controls)};
}

// The table is static because the dialogs opened by a test read it long after SetUp has returned.
// Positions and order are both test data: each row sets up one case of the naming rule, so moving
// a control can turn it into a different case.
const platform::ResourceTable& RuleResources() {
    static const platform::ResourceTable table = {
        {
            Dialog(kIddLabels, "IDD_LABELS", "Labels",
                   {
                       {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 200, 180, 50, 14,
                        BS_DEFPUSHBUTTON | WS_TABSTOP},
                       // Row 10: label and field in order; "&" marks an access key.
                       Label("&Name", 5, 12, 40, SS_LEFT, kIdcNameLabel),
                       Field(101, "IDC_PLAIN", 50, 10),
                       // Row 26: "&&" is a literal "&"; without access keys "&" stays.
                       Label("Fish && &Chips", 5, 28, 40),
                       Field(102, "IDC_DOUBLE", 50, 26),
                       Label("100&%", 120, 28, 30, SS_LEFT | SS_NOPREFIX),
                       Field(103, "IDC_NOPREFIX", 155, 26),
                       // Rows 42 and 58: both labels first, then both fields.
                       Label("First", 5, 44, 40),
                       Label("Second", 5, 60, 40),
                       Field(104, "IDC_FIRST", 50, 42),
                       Field(105, "IDC_SECOND", 50, 58),
                       // Row 74: the label follows its field in template order.
                       Field(106, "IDC_LABEL_AFTER", 50, 74),
                       Label("After", 5, 76, 40),
                       // Row 98: a label above its field, which has none on its row.
                       Label("Above", 50, 90, 60),
                       Field(107, "IDC_BELOW", 50, 100),
                       // Row 116: a static to the right of a field is not its label.
                       Field(108, "IDC_RIGHT_OF_IT", 50, 116),
                       Label("Right", 115, 118, 40),
                       // Row 132: padding, line breaks and blanks.
                       Label("　　Two　　words", 5, 134, 40),
                       Field(109, "IDC_PADDED", 50, 132),
                       Label("line\r\nbreak  here ", 120, 134, 30),
                       Field(110, "IDC_BROKEN", 155, 132),
                       // Row 148: an empty static names nothing; the next label before counts.
                       Label("", 5, 150, 40),
                       Field(111, "IDC_EMPTY_LABEL", 50, 148),
                       {112, "IDC_SHARE", ControlKind::AutoCheckBox, "&Share && care", 120, 150, 80,
                        10, BS_AUTOCHECKBOX | WS_TABSTOP},
                   }),
            Dialog(kIddBareList, "IDD_BARE_LIST", "Caption && more",
                   {
                       {113, "IDC_NO_LABEL", ControlKind::Edit, "", 5, 5, 60, 12, kEdit},
                       {114, "IDC_LIST", ControlKind::ListView, "", 5, 30, 200, 100,
                        LVS_REPORT | WS_BORDER | WS_TABSTOP},
                   }),
            Dialog(kIddListBelowLabel, "IDD_LIST_BELOW", "Caption",
                   {
                       Label("&Users:", 5, 5, 60),
                       {114, "IDC_LIST", ControlKind::ListView, "", 5, 16, 200, 100,
                        LVS_REPORT | WS_BORDER | WS_TABSTOP},
                   }),
        },
        {},
        {},
        nullptr};
    return table;
}

class A11yRulesTest : public A11yTest {
protected:
    // The resource table is shared by the whole process, so while these tests run the program's
    // own dialogs are replaced by the templates above.
    void SetUp() override { platform::SetResources(RuleResources()); }
    // Puts the program's table back for the tests that open its real dialogs. GoogleTest runs this
    // after a fatal failure in the test body too.
    void TearDown() override { platform::SetResources(res::Resources()); }
};

// IDC_FIRST shows that the row goes before the order: the static before it is "Second", but
// "First" is on its row. IDC_NOPREFIX has two statics to its left, at x 5 and x 120, and takes the
// nearer one. IDC_RIGHT_OF_IT has a static just on its right, so it falls back to the last static
// before it in the template, "Above".
TEST_F(A11yRulesTest, AFieldTakesTheNearestLabelOnItsRowElseTheStaticBeforeIt) {
    const Expected cases[] = {
        {"IDC_PLAIN", "Name"},
        {"IDC_DOUBLE", "Fish & Chips"},
        {"IDC_NOPREFIX", "100&%"},
        {"IDC_FIRST", "First"},
        {"IDC_SECOND", "Second"},
        {"IDC_LABEL_AFTER", "After"},
        {"IDC_BELOW", "Above"},
        {"IDC_RIGHT_OF_IT", "Above"},
        {"IDC_PADDED", "Two words"},
        {"IDC_BROKEN", "line break here"},
        {"IDC_EMPTY_LABEL", "line break here"},  // the static before it
        {"IDC_SHARE", "Share & care"},
    };
    CDialog dlg(kIddLabels);
    driver.OnNextDialog("IDD_LABELS", [&](DialogHandle& h) {
        for (const Expected& e : cases) {
            SCOPED_TRACE(e.control);
            EXPECT_EQ(NameOf(h.Control(e.control)), U(e.name));
        }
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The first template has no static at all, so neither the row nor the order offers a name and the
// caption is the only text that could be taken by mistake. Each dialog has its own block, so the
// first is destroyed before the second is opened.
TEST_F(A11yRulesTest, AListIsNamedAfterItsLabelAFieldOrListWithoutLabelGetsNoName) {
    {
        CDialog dlg(kIddBareList);
        driver.OnNextDialog("IDD_BARE_LIST", [](DialogHandle& h) {
            // Not after the caption: a window's title names the window, not its list.
            EXPECT_EQ(NameOf(h.Control("IDC_LIST")), QString());
            EXPECT_EQ(NameOf(h.Control("IDC_NO_LABEL")), QString());
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    {
        CDialog dlg(kIddListBelowLabel);
        driver.OnNextDialog("IDD_LIST_BELOW", [](DialogHandle& h) {
            // The label covers y 5 to 13 and the list starts at 16, so they share no row and the
            // name comes from the static before the list. The access key mark is dropped while the
            // colon is kept.
            EXPECT_EQ(NameOf(h.Control("IDC_LIST")), U("Users:"));
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// A dialog whose OnInitDialog sets texts in code page 932, as the program would.
class CRenamingDlg : public CDialog {
public:
    // Takes the template id so that the same OnInitDialog can run on a template with the renamed
    // controls and on one without them.
    explicit CRenamingDlg(UINT id) : CDialog(id) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The bare list template has neither this label nor the check box; GetDlgItem then gives
        // null and just the caption is changed.
        if (CWnd* label = GetDlgItem(kIdcNameLabel))
            label->SetWindowText(CString(Sjis("氏名(&N)")));
        // 112 is the id of IDC_SHARE in the labels template. A check box is named after its own
        // text, so no label is involved here.
        if (CWnd* box = GetDlgItem(112))
            box->SetWindowText(CString(Sjis("共有する")));
        SetWindowText(CString(Sjis("一覧")));
        return TRUE;
    }
};

TEST_F(A11yRulesTest, NamesFollowTextsTheProgramSetsInCodePage932) {
    {
        CRenamingDlg dlg(kIddLabels);
        driver.OnNextDialog("IDD_LABELS", [](DialogHandle& h) {
            // The label's text was replaced, not the field's, so the field's name has to be worked
            // out from the label's current text. The whole "(&N)" is dropped, not just its "&".
            EXPECT_EQ(NameOf(h.Control("IDC_PLAIN")), U("氏名"));
            EXPECT_EQ(NameOf(h.Control("IDC_SHARE")), U("共有する"));
            // Other fields keep their names.
            EXPECT_EQ(NameOf(h.Control("IDC_FIRST")), U("First"));
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    {
        CRenamingDlg dlg(kIddBareList);
        driver.OnNextDialog("IDD_BARE_LIST", [](DialogHandle& h) {
            // A new caption names the window only.
            EXPECT_EQ(NameOf(h.widget()), U("一覧"));
            // This template has no label, so a changed caption must not slip in as the list's name
            // either.
            EXPECT_EQ(NameOf(h.Control("IDC_LIST")), QString());
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// Calls the conversion directly, so these cases need no dialog. Marks are read once from left to
// right: "A&&B&C" gives "&" for the pair and then drops the single mark, "A&BC", and "&&&&" is two
// pairs, "&&". Blanks and line breaks vanish between two wide characters, shrink to one blank when
// either neighbour is narrow, as in "管理 Tool", and are trimmed at both ends.
TEST(SpokenText, AccessKeysPaddingAndLineBreaks) {
    const struct {
        const char* text;
        // False stands for a text without access keys, such as a static with SS_NOPREFIX: each "&"
        // and a trailing "(&N)" are then spoken as written, while blanks are still tidied.
        bool accessKeys;
        const char* spoken;
    } cases[] = {
        {"", true, ""},
        {"&File", true, "File"},
        {"&File", false, "&File"},
        {"A&&B&C", true, "A&BC"},
        {"A&&B&C", false, "A&&B&C"},
        {"trailing&", true, "trailing"},
        {"&&&&", true, "&&"},
        {"氏名(&N)", true, "氏名"},
        {"氏名(&N)", false, "氏名(&N)"},
        {"(&A) first", true, "first"},
        {"(&&A)", true, "(&A)"},
        {"管理者　　パスワード", true, "管理者パスワード"},
        {"　　(確認)", true, "(確認)"},
        {"ユーザ\n名", true, "ユーザ名"},
        {"ﾕｰｻﾞ 名", true, "ﾕｰｻﾞ名"},  // half-width katakana counts as wide
        {"Tavrel 管理ツール", true, "Tavrel 管理ツール"},
        {"管理 Tool", true, "管理 Tool"},
        {"two\nlines", true, "two lines"},
        {"  many \t  blanks\r\n", true, "many blanks"},
        {"　", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::ui::SpokenText(U(c.text), c.accessKeys), U(c.spoken));
    }
}

}  // namespace
