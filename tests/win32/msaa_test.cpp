// The dialogs as a screen reader sees them on Windows, through MSAA: each control's
// accessible object from AccessibleObjectFromWindow (oleacc), its name and role, and the
// tab order the dialog manager follows. Edit fields and lists have no text of their own
// to be named by: the system names them after the nearest label before them in the
// dialog's child order.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "msaa_probe.h"
#include "platform/ui/ui.h"
#include "res/resource.h"
#include "steps.h"

namespace win32_test {
namespace {

using Accessible = MsaaObject;

Accessible Probe(HWND hwnd) {
    return ProbeClient(hwnd);
}

// A label's text as a name: access-key marks gone, blanks at both ends trimmed.
std::wstring AsName(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    const wchar_t* blanks = L" \t\r\n\u3000";
    const std::size_t first = out.find_first_not_of(blanks);
    if (first == std::wstring::npos)
        return {};
    return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

struct Named {
    int id;
    const wchar_t* label;  // the text it is named after (its label's, or its own)
};
struct DialogCase {
    UINT id;
    const wchar_t* caption;
    std::vector<Named> named;   // fields, check boxes and buttons, by their names
    std::vector<int> tabOrder;  // from the first tab stop, where the focus starts
};

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> cases = {
        {IDD_CONNECT,
         L"サーバー接続",
         {{IDC_SERVER_NAME, L"サーバー名"},
          {IDC_PORT, L"ポート番号"},
          {IDC_ADMIN_PASSWORD, L"管理者\u3000\u3000パスワード"},
          {IDOK, L"OK"},
          {IDCANCEL, L"ｷｬﾝｾﾙ"}},
         {IDOK, IDCANCEL, IDC_SERVER_NAME, IDC_PORT, IDC_ADMIN_PASSWORD}},
        {IDD_USERINFO,
         L"ユーザ情報",
         {{IDC_USER_ID, L"ユーザID"},
          {IDC_PASSWORD, L"パスワード"},
          {IDC_PASSWORD_CONFIRM, L"(確認)"},
          {IDC_USER_NAME, L"ユーザ名"},
          {IDC_SHARED, L"共有"},
          {IDOK, L"OK"},
          {IDCANCEL, L"ｷｬﾝｾﾙ"}},
         {IDOK, IDCANCEL, IDC_USER_ID, IDC_PASSWORD, IDC_PASSWORD_CONFIRM, IDC_USER_NAME,
          IDC_SHARED}},
        {IDD_ADMIN_PASSWORD,
         L"管理者パスワード変更",
         {{IDC_NEW_PASSWORD, L"パスワード"},
          {IDC_NEW_PASSWORD_CONFIRM, L"（確認)"},
          {IDOK, L"OK"},
          {IDCANCEL, L"ｷｬﾝｾﾙ"}},
         {IDOK, IDCANCEL, IDC_NEW_PASSWORD, IDC_NEW_PASSWORD_CONFIRM}},
        {IDD_ADMIN_DIALOG,
         L"Tavrel 管理ツール",
         {{IDOK, L"終了"},
          {IDC_CHANGE_PASSWORD, L"パスワード変更"},
          {IDC_ADD_USER, L"ユーザ追加"},
          {IDC_MODIFY_USER, L"ユーザ変更"},
          {IDC_DELETE_USER, L"ユーザ削除"}},
         {IDOK, IDC_CHANGE_PASSWORD, IDC_ADD_USER, IDC_MODIFY_USER, IDC_DELETE_USER,
          IDC_USER_LIST}},
        {IDD_ABOUTBOX, L"Tavrel のﾊﾞｰｼﾞｮﾝ情報", {{IDOK, L"OK"}}, {IDOK}},
    };
    return cases;
}

class Msaa : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com.ok()); }
    ComScope com;
};

TEST_F(Msaa, EachFieldOfEachDialogIsNamedByItsOwnLabelAndTabKeepsTheTemplateOrder) {
    for (const DialogCase& d : Dialogs()) {
        SCOPED_TRACE(d.id);
        std::map<int, Accessible> byId;
        std::vector<Accessible> icons;
        std::vector<int> tabs;
        HWND dialog = nullptr;
        Script script;
        script.Then(Until([&] { return (dialog = FindDialog(d.caption)) != nullptr; }))
            .Then(Do([&] {
                for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                    const Accessible a = Probe(c);
                    const int id = ::GetDlgCtrlID(c);
                    wchar_t cls[32] = {};
                    ::GetClassNameW(c, cls, 32);
                    if (::lstrcmpiW(cls, L"Static") == 0 &&
                        (::GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                        icons.push_back(a);
                    else if (id != IDC_STATIC)
                        byId[id] = a;
                    std::printf("%u %5d %-14s role %2ld children %ld name %s\n", d.id, id,
                                Utf8(cls).c_str(), a.role, a.children,
                                a.hasName ? ("\"" + Utf8(a.name) + "\"").c_str() : "(none)");
                }
                // Tab from where the dialog put the focus, round to it again.
                HWND start = ::GetFocus();
                HWND at = start;
                do {
                    tabs.push_back(::GetDlgCtrlID(at));
                    at = ::GetNextDlgTabItem(dialog, at, FALSE);
                } while (at && at != start && tabs.size() < 20);
                PressKey(::GetFocus(), VK_ESCAPE);
            }));
        CDialog dlg(d.id);
        INT_PTR result = 0;
        script.Run([&] { result = dlg.DoModal(); });
        ASSERT_TRUE(script.Done()) << script.Failure();
        EXPECT_EQ(result, IDCANCEL);
        for (const Named& n : d.named) {
            SCOPED_TRACE(n.id);
            ASSERT_TRUE(byId[n.id].found);
            EXPECT_EQ(AsName(byId[n.id].name), AsName(n.label));
        }
        // A control named by no label of its own has no name, rather than another's.
        if (d.id == IDD_ADMIN_DIALOG) {
            const Accessible& list = byId[IDC_USER_LIST];
            EXPECT_TRUE(list.found);
            EXPECT_TRUE(!list.hasName || list.name.empty()) << "list named: " << list.name.size();
        }
        // The icon is named by nothing: no junk from the template's ordinal.
        for (const Accessible& icon : icons) {
            EXPECT_TRUE(icon.found);
            EXPECT_EQ(icon.name, L"");
        }
        EXPECT_EQ(tabs, d.tabOrder);
    }
}

}  // namespace
}  // namespace win32_test
