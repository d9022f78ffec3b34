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

// What the dialog hears from the list: its clicks and activations, as "click 3.0" (the
// row and the column the notification names), and whether it was told that every row
// changed at once.
struct Heard {
    HWND list = nullptr;
    std::vector<std::string> notes;
    bool everyRow = false;
};
Heard* g_heard = nullptr;

LRESULT CALLBACK HearNotify(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_heard && sent->message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(sent->lParam);
        if (header->hwndFrom == g_heard->list) {
            const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
            const char* name = header->code == NM_CLICK           ? "click"
                               : header->code == NM_DBLCLK        ? "double click"
                               : header->code == NM_RCLICK        ? "right click"
                               : header->code == LVN_ITEMACTIVATE ? "activate"
                                                                  : nullptr;
            if (name)
                g_heard->notes.push_back(std::string(name) + " " + std::to_string(item->iItem) +
                                         "." + std::to_string(item->iSubItem));
            if (header->code == LVN_ITEMCHANGED && item->iItem == -1)
                g_heard->everyRow = true;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Listens for the time of a test.
class Listen {
public:
    explicit Listen(Heard& heard)
        : m_hook(
              ::SetWindowsHookExW(WH_CALLWNDPROC, &HearNotify, nullptr, ::GetCurrentThreadId())) {
        g_heard = &heard;
    }
    ~Listen() {
        ::UnhookWindowsHookEx(m_hook);
        g_heard = nullptr;
    }
    Listen(const Listen&) = delete;
    Listen& operator=(const Listen&) = delete;

private:
    HHOOK m_hook;
};

enum class Button { Left, Right, Double };
constexpr int kBelow = -1;  // a click below the last row

// The middle of a cell (column 0: its label), or a point below the last row in column 0.
LPARAM CellPoint(HWND list, int row, int column) {
    W32RECT r{};
    if (row == kBelow) {
        const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        r.left = LVIR_LABEL;
        ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(rows - 1),
                       reinterpret_cast<LPARAM>(&r));
        const int height = r.bottom - r.top;
        return MAKELPARAM((r.left + r.right) / 2, r.bottom + 2 * height);
    }
    r.top = column;
    r.left = column == 0 ? LVIR_LABEL : LVIR_BOUNDS;
    ::SendMessageW(list, column == 0 ? LVM_GETITEMRECT : LVM_GETSUBITEMRECT,
                   static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A click as the mouse sends it, with Shift and Ctrl (MK_SHIFT, MK_CONTROL) held as the
// keyboard holds them; a double click is the press, the release, the second press and its
// release.
void ClickAt(HWND list, Button button, int row, int column, WPARAM keys) {
    Hold(VK_SHIFT, (keys & MK_SHIFT) != 0);
    Hold(VK_CONTROL, (keys & MK_CONTROL) != 0);
    const LPARAM at = CellPoint(list, row, column);
    if (button == Button::Right) {
        ::PostMessageW(list, WM_RBUTTONDOWN, keys | MK_RBUTTON, at);
        ::PostMessageW(list, WM_RBUTTONUP, keys, at);
        return;
    }
    ::PostMessageW(list, WM_LBUTTONDOWN, keys | MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, keys, at);
    if (button == Button::Double) {
        ::PostMessageW(list, WM_LBUTTONDBLCLK, keys | MK_LBUTTON, at);
        ::PostMessageW(list, WM_LBUTTONUP, keys, at);
    }
}

struct ClickCase {
    const char* what;
    Button button;
    int row, column;
    WPARAM keys;
    std::vector<int> selected;
    int focused, mark;
    std::vector<std::string> heard;
};

// What the list shows and the program reads after each click in turn.
struct ClickSeen {
    std::vector<int> shown, program;
    int shownFocus = -1, programFocus = -1, mark = -1;
    std::vector<std::string> heard;
};

// Opens the main window on `rows` accounts, clicks as `cases` say one after the other, and
// checks each against what the list showed, the program read and the dialog heard.
void RunClicks(int rows, const std::vector<ClickCase>& cases) {
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    Heard heard;
    std::vector<ClickSeen> seen;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == rows;
        }))
        .Then(Do([&] {
            ::SetFocus(::GetDlgItem(dialog, IDOK));
            heard.list = list;
        }));
    for (const ClickCase& c : cases) {
        // The posted input is taken before the next tick of the script's timer.
        script.Then(Do([&] { ClickAt(list, c.button, c.row, c.column, c.keys); }))
            .Then(Do([&] {
                Hold(VK_SHIFT, false);
                Hold(VK_CONTROL, false);
                seen.push_back({SelectedRows(list), ProgramSelection(list), ShownFocus(list),
                                ProgramFocus(list),
                                static_cast<int>(::SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0)),
                                heard.notes});
                heard.notes.clear();
            }))
            .Then(Pause(50));
    }
    script.Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    {
        Listen listen(heard);
        script.Run([&] { dlg.DoModal(); }, 30000);
    }
    Hold(VK_SHIFT, false);
    Hold(VK_CONTROL, false);
    ASSERT_TRUE(script.Done()) << script.Failure();
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ClickCase& c = cases[i];
        const ClickSeen& s = seen[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.program, s.shown) << "the program reads what the list shows";
        EXPECT_EQ(s.programFocus, s.shownFocus);
        EXPECT_EQ(s.shown, c.selected);
        EXPECT_EQ(s.shownFocus, c.focused);
        EXPECT_EQ(s.mark, c.mark) << "where a Shift range starts";
        EXPECT_EQ(s.heard, c.heard);
    }
}

constexpr WPARAM kShift = MK_SHIFT, kCtrl = MK_CONTROL;

// A click selects its row alone (a click on a selected row does so on the release), Ctrl
// toggles it, Shift selects from the mark to it; a click beside the first column hits no
// row and clears the selection; the right button selects an unselected row alone and keeps
// a selected one; a double click is heard as such.
TEST_F(ManyAccounts, ClicksSelectFocusAndNotifyAsTheListViewDoes) {
    RunClicks(
        kAccounts,
        {
            {"click", Button::Left, 3, 0, 0, {3}, 3, 3, {"click 3.0"}},
            {"Ctrl+click", Button::Left, 5, 0, kCtrl, {3, 5}, 5, 5, {"click 5.0"}},
            {"Shift+click", Button::Left, 8, 0, kShift, Rows(5, 8), 8, 5, {"click 8.0"}},
            {"Ctrl+click on a selected row",
             Button::Left,
             6,
             0,
             kCtrl,
             {5, 7, 8},
             6,
             6,
             {"click 6.0"}},
            // After a Ctrl+click that deselected, Ctrl+Shift adds the row alone...
            {"Ctrl+Shift+click",
             Button::Left,
             9,
             0,
             kCtrl | kShift,
             {5, 7, 8, 9},
             9,
             9,
             {"click 9.0"}},
            {"Ctrl+click again",
             Button::Left,
             11,
             0,
             kCtrl,
             {5, 7, 8, 9, 11},
             11,
             11,
             {"click 11.0"}},
            // ... after one that selected, the rows from the mark.
            {"Ctrl+Shift+click after a selecting Ctrl+click",
             Button::Left,
             13,
             0,
             kCtrl | kShift,
             {5, 7, 8, 9, 11, 12, 13},
             13,
             13,
             {"click 13.0"}},
            {"click on a selected row", Button::Left, 7, 0, 0, {7}, 7, 7, {"click 7.0"}},
            {"Shift+click above the mark",
             Button::Left,
             2,
             0,
             kShift,
             Rows(2, 7),
             2,
             7,
             {"click 2.0"}},
            {"click beside the first column", Button::Left, 4, 1, 0, {}, 2, 7, {"click 4.1"}},
            {"Shift+click from the mark kept",
             Button::Left,
             4,
             0,
             kShift,
             Rows(4, 7),
             4,
             7,
             {"click 4.0"}},
            {"Ctrl+click beside the first column",
             Button::Left,
             9,
             2,
             kCtrl,
             Rows(4, 7),
             4,
             7,
             {"click 9.2"}},
            {"right click", Button::Right, 10, 0, 0, {10}, 10, 10, {"right click 10.0"}},
            {"Shift+click", Button::Left, 12, 0, kShift, Rows(10, 12), 12, 10, {"click 12.0"}},
            {"right click on a selected row",
             Button::Right,
             11,
             0,
             0,
             Rows(10, 12),
             11,
             10,
             {"right click 11.0"}},
            {"right click with Ctrl on an unselected row",
             Button::Right,
             14,
             0,
             kCtrl,
             Rows(10, 12),
             14,
             10,
             {"right click 14.0"}},
            {"right click beside the first column",
             Button::Right,
             3,
             1,
             0,
             {},
             14,
             10,
             {"right click 3.1"}},
            {"double click",
             Button::Double,
             6,
             0,
             0,
             {6},
             6,
             6,
             {"click 6.0", "double click 6.0", "activate 6.0"}},
        });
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

// Below the last row no row is hit: a plain click or a right click clears the selection,
// the focus staying; with Shift or Ctrl the selection stays.
TEST_F(NamedAccounts, ClicksBelowTheRowsHitNoRow) {
    RunClicks(
        5, {
               {"click", Button::Left, 2, 0, 0, {2}, 2, 2, {"click 2.0"}},
               {"Shift+click below", Button::Left, kBelow, 0, kShift, {2}, 2, 2, {"click -1.0"}},
               {"Ctrl+click below", Button::Left, kBelow, 0, kCtrl, {2}, 2, 2, {"click -1.0"}},
               {"click below", Button::Left, kBelow, 0, 0, {}, 2, 2, {"click -1.0"}},
               {"Shift+click", Button::Left, 4, 0, kShift, Rows(2, 4), 4, 2, {"click 4.0"}},
               {"right click below", Button::Right, kBelow, 0, 0, {}, 4, 2, {"right click -1.0"}},
               {"double click below",
                Button::Double,
                kBelow,
                0,
                0,
                {},
                4,
                2,
                {"click -1.0", "double click -1.0"}},
           });
}

// Type-ahead over many rows: a letter after a pause searches on from the row after the
// focused one, more letters from the focused row itself, wrapping to the top, ignoring
// case; letters that begin no user ID change nothing; with Shift the rows from the mark
// are selected, with Ctrl only the focus moves.
TEST_F(ManyAccounts, TypedLettersSearchOnFromTheFocusedRowAndWrap) {
    const struct {
        const wchar_t* typed;
        UINT held;
        std::vector<int> selected;
        int focused;
    } cases[] = {
        {L"u", 0, {4}, 4},                          // after the clicked row 3
        {L"u2", 0, {2000}, 2000},                   // u2000
        {L"u0", 0, {0}, 0},                         // none after u2000: from the top
        {L"x", 0, {0}, 0},                          // no user ID begins with it
        {L"xu", 0, {0}, 0},                         // nor with more letters
        {L"U49", 0, {4900}, 4900},                  // u4900
        {L"u1", VK_SHIFT, Rows(1000, 4900), 1000},  // from the mark at u4900
        {L"u3", VK_CONTROL, Rows(1000, 4900), 3000},
        {L"u30", 0, {3001}, 3001},  // u3001: after "u" the focused row itself
    };
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    std::vector<ClickSeen> seen;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kAccounts;
        }))
        .Then(Do([&] { ClickAt(list, Button::Left, 3, 0, 0); }))
        .Then(Pause(50));
    for (const auto& c : cases) {
        script
            .Then(Do([&] {
                if (c.held)
                    Hold(c.held, true);
                TypeText(list, c.typed);
            }))
            .Then(Do([&] {
                if (c.held)
                    Hold(c.held, false);
                seen.push_back({SelectedRows(list),
                                ProgramSelection(list),
                                ShownFocus(list),
                                ProgramFocus(list),
                                0,
                                {}});
            }))
            // The next letters start a search of their own.
            .Then(Pause(1000));
    }
    script.Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); }, 30000);
    Hold(VK_SHIFT, false);
    Hold(VK_CONTROL, false);
    ASSERT_TRUE(script.Done()) << script.Failure();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "typed " << i);
        EXPECT_EQ(seen[i].program, seen[i].shown) << "the program reads what the list shows";
        EXPECT_EQ(seen[i].programFocus, seen[i].shownFocus);
        EXPECT_EQ(seen[i].shown, cases[i].selected);
        EXPECT_EQ(seen[i].shownFocus, cases[i].focused);
    }
}

// Clicks and letters change the rows they select and deselect, each told to the program:
// never "every row" (the list view's own selection tells it so when it clears a virtual
// list, having walked every row), and a Shift+click on the mark itself leaves the program
// reading the one row the list shows.
TEST_F(ManyAccounts, ClicksAndLettersTellTheProgramOfTheRowsTheyChange) {
    Heard heard;
    std::vector<std::pair<std::vector<int>, std::vector<int>>> seen;  // shown, program
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    auto record = [&] {
        return Do([&] {
            Hold(VK_SHIFT, false);
            seen.emplace_back(SelectedRows(list), ProgramSelection(list));
        });
    };
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            heard.list = list;
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kAccounts;
        }))
        .Then(Do([&] { ClickAt(list, Button::Left, 3, 0, 0); }))
        .Then(Do([&] { ClickAt(list, Button::Left, 5, 0, 0); }))
        .Then(Do([&] { ClickAt(list, Button::Left, 8, 0, kShift); }))
        .Then(record())
        .Then(Do([&] { ClickAt(list, Button::Left, 5, 0, kShift); }))
        .Then(record())
        .Then(Do([&] { ClickAt(list, Button::Left, 2, 1, 0); }))
        .Then(Do([&] { ClickAt(list, Button::Right, 6, 0, 0); }))
        .Then(Do([&] { TypeText(list, L"u"); }))
        .Then(record())
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    {
        Listen listen(heard);
        script.Run([&] { dlg.DoModal(); }, 20000);
    }
    Hold(VK_SHIFT, false);
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_FALSE(heard.everyRow);
    const std::vector<std::vector<int>> expected = {Rows(5, 8), {5}, {7}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "stage " << i);
        EXPECT_EQ(seen[i].first, expected[i]);
        EXPECT_EQ(seen[i].second, seen[i].first) << "the program reads what the list shows";
    }
}

}  // namespace
}  // namespace win32_test
