// The main window's list on the system's list view with more accounts than it shows: what
// the program reads as selected (CListCtrl) is what the control shows, whoever changed it
// (the list's keys, a click, a Shift+click, a refresh).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/admin_dlg.h"
#include "res/resource.h"
#include "steps.h"

namespace win32_test {
namespace {

class ManyAccounts : public ::testing::Test {
protected:
    static constexpr int kAccounts = 5000;  // more than a selection cleared row by row
    void SetUp() override {
        std::vector<testing_support::Record> accounts;
        for (int i = 0; i < kAccounts; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "u%04d", i);
            accounts.push_back({id, "pw", "n" + std::to_string(i), 0});
        }
        m_server = std::make_unique<testing_support::FakeServer>();
        m_server->OtherwiseRun(testing_support::ServeRecords(std::move(accounts)));
        g_strServer = CString("127.0.0.1");
        g_nPort = m_server->port();
        g_strAdminPassword = CString("admin");
    }
    std::unique_ptr<testing_support::FakeServer> m_server;
};

// The program's reading of the selection: every selected row in order, through
// GetNextItem, checked against GetSelectedCount and GetItemState.
std::vector<int> ProgramSelection(HWND list) {
    auto* ctrl = dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(list));
    if (!ctrl)
        return {-2};
    std::vector<int> rows;
    for (int i = -1; (i = ctrl->GetNextItem(i, LVNI_SELECTED)) >= 0;) {
        if (!(ctrl->GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED))
            return {-3};
        rows.push_back(i);
    }
    if (ctrl->GetSelectedCount() != rows.size())
        return {-4};
    return rows;
}

int ProgramFocus(HWND list) {
    auto* ctrl = dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(list));
    return ctrl ? ctrl->GetNextItem(-1, LVNI_FOCUSED) : -2;
}

int ShownFocus(HWND list) {
    return static_cast<int>(
        ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Shift or Ctrl held as the keyboard would hold it, for the keys posted while it is.
void Hold(UINT vk, bool down) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[vk] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// A click on the middle of a row's first cell, with MK_SHIFT when Shift is held.
void ClickRow(HWND list, int row, bool shift) {
    W32RECT r{};
    r.left = LVIR_LABEL;
    ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const WPARAM keys = shift ? MK_SHIFT : 0;
    ::PostMessageW(list, WM_LBUTTONDOWN, keys | MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, keys, at);
}

std::vector<int> Rows(int first, int last) {
    std::vector<int> rows;
    for (int i = first; i <= last; ++i)
        rows.push_back(i);
    return rows;
}

TEST_F(ManyAccounts, TheProgramReadsTheSelectionTheListShowsAfterKeysClicksAndARefresh) {
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    int perPage = 0;
    struct Stage {
        std::string what;
        std::vector<int> shown, program;
        int shownFocus = -1, programFocus = -1;
    };
    std::vector<Stage> stages;
    // Records what the control shows and what the program reads, once the control shows
    // something other than the last stage.
    auto record = [&](std::string what) {
        return Until([&, what] {
            std::vector<int> shown = SelectedRows(list);
            if (!stages.empty() && shown == stages.back().shown &&
                ShownFocus(list) == stages.back().shownFocus)
                return false;
            stages.push_back(
                {what, shown, ProgramSelection(list), ShownFocus(list), ProgramFocus(list)});
            return true;
        });
    };
    auto key = [&](UINT vk, UINT held = 0) {
        return Do([&, vk, held] {
            if (held)
                Hold(held, true);
            PressKey(list, vk);
        });
    };
    auto release = [&](UINT held) { return Do([held] { Hold(held, false); }); };
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kAccounts;
        }))
        .Then(Do([&] {
            ::SetFocus(list);
            perPage = static_cast<int>(::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
        }))
        .Then(key(VK_DOWN))
        .Then(record("Down"))
        .Then(key(VK_NEXT))
        .Then(record("Page Down"))
        .Then(key(VK_DOWN, VK_SHIFT))
        .Then(record("Shift+Down"))
        .Then(key(VK_DOWN))
        .Then(record("Shift+Down again"))
        .Then(release(VK_SHIFT))
        .Then(key(VK_UP, VK_CONTROL))
        .Then(record("Ctrl+Up"))
        .Then(key(VK_SPACE))
        .Then(record("Ctrl+Space"))
        .Then(release(VK_CONTROL))
        .Then(key(VK_END))
        .Then(record("End"))
        .Then(key(VK_HOME, VK_SHIFT))
        .Then(release(VK_SHIFT))
        .Then(record("Shift+Home"))
        .Then(key(VK_DOWN))
        .Then(record("Down from all selected"))
        .Then(Do([&] { ClickRow(list, 3, false); }))
        .Then(record("click"))
        .Then(Do([&] {
            Hold(VK_SHIFT, true);
            ClickRow(list, 7, true);
        }))
        .Then(record("Shift+click"))
        .Then(release(VK_SHIFT))
        .Then(Do([&] { Screenshot(dialog, "admin_dialog_range"); }))
        .Then(Do([&] {
            // A repaint of the main window refreshes the list: nothing stays selected.
            ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        }))
        .Then(record("refresh"))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); }, 20000);
    Hold(VK_SHIFT, false);
    Hold(VK_CONTROL, false);
    ASSERT_TRUE(script.Done()) << script.Failure();
    ASSERT_GT(perPage, 2);
    const int bottom = perPage - 1;  // the last row wholly shown from the top
    const std::vector<std::pair<std::vector<int>, int>> expected = {
        {{0}, 0},                                // Down without a focused row: the first
        {{bottom}, bottom},                      // Page Down: the last row wholly shown
        {Rows(bottom, bottom + 1), bottom + 1},  // Shift extends from the mark
        {Rows(bottom, bottom + 2), bottom + 2},
        {Rows(bottom, bottom + 2), bottom + 1},  // Ctrl moves the focus alone
        {{bottom, bottom + 2}, bottom + 1},      // Ctrl+Space toggles the focused row
        {{kAccounts - 1}, kAccounts - 1},        // End: the last row alone
        {Rows(0, kAccounts - 1), 0},             // Shift+Home: all from the mark
        {{1}, 1},                                // Down: that row alone again
        {{3}, 3},                                // a click: that row alone
        {Rows(3, 7), 7},                         // Shift+click: the range
        {{}, -1},                                // a refresh: nothing
    };
    ASSERT_EQ(stages.size(), expected.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const Stage& s = stages[i];
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.program, s.shown) << "the program reads what the list shows";
        EXPECT_EQ(s.programFocus, s.shownFocus);
        EXPECT_EQ(s.shown, expected[i].first);
        EXPECT_EQ(s.shownFocus, expected[i].second);
    }
}

class NamedAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<testing_support::Record> accounts;
        for (const char* id : {"adam", "carl", "carol", "cathy", "dave"})
            accounts.push_back({id, "pw", std::string("name of ") + id, 0});
        m_server = std::make_unique<testing_support::FakeServer>();
        m_server->OtherwiseRun(testing_support::ServeRecords(std::move(accounts)));
        g_strServer = CString("127.0.0.1");
        g_nPort = m_server->port();
        g_strAdminPassword = CString("admin");
    }
    std::unique_ptr<testing_support::FakeServer> m_server;
};

// Type-ahead: the first letters of a user ID select that account's row (the row a delete
// would then remove), searching on from the focused row, wrapping, ignoring case.
TEST_F(NamedAccounts, TypedLettersSelectTheRowOfTheUserIdTheyBegin) {
    const struct {
        const wchar_t* typed;
        std::wstring id;
    } cases[] = {
        {L"cat", L"cathy"},
        {L"d", L"dave"},
        {L"a", L"adam"},  // from dave on: wraps to the top
        {L"CAR", L"carl"},
    };
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    std::vector<std::vector<int>> shown, program;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 5;
        }))
        .Then(Do([&] { ::SetFocus(list); }));
    for (const auto& c : cases) {
        script.Then(Do([&] { TypeText(list, c.typed); }))
            .Then(Until([&] {
                const std::vector<int> now = SelectedRows(list);
                if (now.size() != 1 || (!shown.empty() && now == shown.back()))
                    return false;
                shown.push_back(now);
                program.push_back(ProgramSelection(list));
                return true;
            }))
            // The next letters start a search of their own.
            .Then(Pause(1200));
    }
    script.Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); }, 20000);
    ASSERT_TRUE(script.Done()) << script.Failure();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "typed " << i);
        static const std::vector<std::wstring> ids = {L"adam", L"carl", L"carol", L"cathy",
                                                      L"dave"};
        ASSERT_EQ(shown[i].size(), 1u);
        EXPECT_EQ(ids[static_cast<std::size_t>(shown[i][0])], cases[i].id);
        EXPECT_EQ(program[i], shown[i]) << "the program reads the row the list shows";
    }
}

}  // namespace
}  // namespace win32_test
