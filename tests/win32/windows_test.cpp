// The program's windows on the real Win32 controls, driven as a user drives them.
#include <gtest/gtest.h>

#include "admin/about_dlg.h"
#include "admin/admin_dlg.h"
#include "admin/admin_password_dlg.h"
#include "admin/user_info_dlg.h"
#include "app/connect_dlg.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "res/resource.h"
#include "steps.h"
// After the program's headers, as the Win32 API must be (platform/win32/win32_api.h).
#include "platform/win32/ui/dpi.h"

namespace win32_test {
namespace {

// Screen texts of the templates and messages (UTF-16 here, code page 932 in the program).
const std::wstring kConnectCaption = L"サーバー接続";
const std::wstring kAboutCaption = L"Tavrel のﾊﾞｰｼﾞｮﾝ情報";
const std::wstring kNotAnInteger = L"整数を入力してください。";
const std::wstring kUnusable =
    L"この欄には使用できない文字が含まれています。使用できない文字を削除してください。";

TEST(ConnectDialog, RefusesAPortThatIsNoNumberAndUnusableTextThenEndsWithTheFields) {
    CConnectDlg dlg;
    dlg.m_strServer = CString("\x87\x90");  // NEC's form of U+2252; 81 E0 is the other
    HWND dialog = nullptr;
    std::wstring portMessage, textMessage, focusedClass;
    int focusedId = 0;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kConnectCaption)) != nullptr; }))
        .Then(Do([&] {
            Screenshot(dialog, "connect_dialog");
            ::SetWindowTextW(::GetDlgItem(dialog, IDC_PORT), L"");
            Click(::GetDlgItem(dialog, IDOK));
        }))
        .Then(AnswerBox(portMessage, "message_not_an_integer"))
        .Then(Until([&] { return FindMessageBox() == nullptr; }))
        .Then(Do([&] {
            focusedId = ::GetDlgCtrlID(::GetFocus());
            // ES_NUMBER: the letters are refused as typed, the digits taken.
            TypeText(::GetDlgItem(dialog, IDC_PORT), L"x4y000");
            TypeText(::GetDlgItem(dialog, IDC_ADMIN_PASSWORD), L"pass€");
            Click(::GetDlgItem(dialog, IDOK));
        }))
        .Then(AnswerBox(textMessage, "message_unusable_character"))
        .Then(Until([&] { return FindMessageBox() == nullptr; }))
        .Then(Do([&] {
            HWND password = ::GetDlgItem(dialog, IDC_ADMIN_PASSWORD);
            ::SetWindowTextW(password, L"");
            TypeText(password, L"管理≒");
            Click(::GetDlgItem(dialog, IDOK));
        }));
    INT_PTR result = 0;
    script.Run([&] { result = dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(portMessage, kNotAnInteger);
    EXPECT_EQ(focusedId, IDC_PORT);
    EXPECT_EQ(textMessage, kUnusable);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nPort, 4000);
    // Unchanged: the bytes that were loaded. Typed: the standard form.
    EXPECT_EQ(dlg.m_strServer.bytes(), "\x87\x90");
    EXPECT_EQ(dlg.m_strAdminPassword.bytes(), "\x8a\xc7\x97\x9d\x81\xe0");
}

// The dialog is laid out in dialog units of its template font, and the font is made for
// the system's resolution: at 150% and 200% (hidpi.sh) the program, aware of the DPI, gets
// a larger font and a larger layout drawn sharp, not a 96-dpi picture stretched. Where the
// system has no GetDpiForWindow (before Windows 10 1607), the platform's fallback gives the
// same resolution.
TEST(ConnectDialog, IsLaidOutInDialogUnitsOfItsFontAtTheSystemResolution) {
    CConnectDlg dlg;
    int systemDpi = 0, windowDpi = 0, fontHeight = 0, expectedHeight = 0;
    UINT platformDpi = 0, fallbackDpi = 0;
    W32RECT client{}, units{};
    Script script;
    script.Then(Until([&] { return FindDialog(kConnectCaption) != nullptr; })).Then(Do([&] {
        HWND dialog = FindDialog(kConnectCaption);
        HDC screen = ::GetDC(nullptr);
        systemDpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        const platform::ui::GetDpiForWindowFn getDpiForWindow =
            platform::ui::SystemGetDpiForWindow();
        // Wine has it: the platform's answer is the system's own.
        windowDpi = getDpiForWindow ? static_cast<int>(getDpiForWindow(dialog)) : 0;
        platformDpi = platform::ui::WindowDpi(dialog);
        fallbackDpi = platform::ui::WindowDpi(dialog, nullptr);
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font,
                     &font);
        fontHeight = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
        expectedHeight = ::MulDiv(9, windowDpi, 72);
        ::GetClientRect(dialog, &client);
        units = W32RECT{0, 0, 276, 93};  // the template's size
        ::MapDialogRect(dialog, &units);
        PressKey(::GetFocus(), VK_ESCAPE);
    }));
    script.Run([&] { dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(windowDpi, systemDpi);
    EXPECT_EQ(platformDpi, static_cast<UINT>(windowDpi));
    EXPECT_EQ(fallbackDpi, static_cast<UINT>(systemDpi));
    EXPECT_NEAR(fontHeight, expectedHeight, 1) << "9 pt at " << windowDpi << " dpi";
    // Wine sizes the dialog with its base units rounded and maps with them exact: a few
    // pixels apart at most.
    EXPECT_NEAR(client.right, units.right, units.right / 20);
    EXPECT_NEAR(client.bottom, units.bottom, units.bottom / 20);
}

TEST(ConnectDialog, EscapeCancels) {
    CConnectDlg dlg;
    Script script;
    script.Then(Until([&] { return FindDialog(kConnectCaption) != nullptr; })).Then(Do([&] {
        PressKey(::GetFocus(), VK_ESCAPE);
    }));
    INT_PTR result = 0;
    script.Run([&] { result = dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(MainWindow, TabReachesTheListWhereHomeEndAndArrowsSelect) {
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    std::vector<int> afterEnd, afterHome, afterDown, afterUp;
    std::wstring lastCell, firstName;
    HWND focusAfterTabs = nullptr;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 5;
        }))
        .Then(Do([&] {
            // From the first tab stop (終了) past the four buttons into the list.
            for (int i = 0; i < 5; ++i)
                PressKey(dialog, VK_TAB);
        }))
        .Then(Until([&] { return (focusAfterTabs = ::GetFocus()) == list; }))
        .Then(Do([&] { PressKey(list, VK_END); }))
        .Then(Until([&] { return !(afterEnd = SelectedRows(list)).empty(); }))
        .Then(Do([&] {
            lastCell = CellText(list, afterEnd.front(), 0);
            firstName = CellText(list, 0, 1);
            PressKey(list, VK_HOME);
        }))
        .Then(Until([&] { return Changed(list, afterEnd, afterHome); }))
        .Then(Do([&] { PressKey(list, VK_DOWN); }))
        .Then(Until([&] { return Changed(list, afterHome, afterDown); }))
        .Then(Do([&] { PressKey(list, VK_UP); }))
        .Then(Until([&] { return Changed(list, afterDown, afterUp); }))
        .Then(Do([&] {
            Screenshot(dialog, "admin_dialog");
            Click(::GetDlgItem(dialog, IDOK));
        }));
    INT_PTR result = 0;
    script.Run([&] { result = dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(focusAfterTabs, list);
    EXPECT_EQ(afterEnd, std::vector<int>{4});
    EXPECT_EQ(lastCell, L"user5");
    EXPECT_EQ(firstName, L"名前1");
    EXPECT_EQ(afterHome, std::vector<int>{0});
    EXPECT_EQ(afterDown, std::vector<int>{1});
    EXPECT_EQ(afterUp, std::vector<int>{0});
}

// A window that lay over the dialog's controls goes: the system has the dialog paint the
// uncovered part (WM_PAINT), and the program's paint handler drops the selection. (A
// top-level window over the dialog: exposure_test.cpp.)
TEST_F(MainWindow, AnUncoveredWindowRepaintsThroughItsPaintHandlerAndDropsTheSelection) {
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr, cover = nullptr;
    std::vector<int> selected, afterUncover;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Until([&] {
            list = ::GetDlgItem(dialog, IDC_USER_LIST);
            return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 5;
        }))
        .Then(Do([&] { PressKey(list, VK_END); }))
        .Then(Until([&] { return Changed(list, {}, selected); }))
        .Then(Do([&] {
            // A window of its own over the dialog's client area, on top of its controls.
            W32RECT r{};
            ::GetClientRect(dialog, &r);
            cover = ::CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, r.left,
                                      r.top, r.right - r.left, r.bottom - r.top, dialog, nullptr,
                                      nullptr, nullptr);
            ::SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::UpdateWindow(cover);
        }))
        .Then(Pause(300))
        .Then(Do([&] { ::DestroyWindow(cover); }))
        // The system's exposure arrives and is painted.
        .Then(Until([&] {
            afterUncover = SelectedRows(list);
            return afterUncover.empty();
        }))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); }, 10000);
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(selected, std::vector<int>{4});
    EXPECT_TRUE(afterUncover.empty());
}

// A rebuild to as many records with other contents: the list view reports the new rows
// through its own messages, and the screen shows them as a fresh painting of the list
// draws them, not the rows painted before.
TEST_F(MainWindow, ARefreshToAsManyOtherRecordsIsWhatTheScreenShows) {
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    std::vector<std::uint32_t> before, shown, fresh;
    std::wstring firstCell, lastName;
    int w = 0, h = 0, rows = -1;
    Script script;
    script
        .Then(Until([&] {
            dialog = FindDialog(kAdminCaption);
            list = dialog ? ::GetDlgItem(dialog, IDC_USER_LIST) : nullptr;
            return list && ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 5;
        }))
        .Then(Do([&] {
            before = ScreenPixels(list, w, h);
            UserList.RemoveAll();
            for (int i = 5; i >= 1; --i)
                UserList.Add("other" + std::to_string(i), "pw", "\x95\xca" + std::to_string(i), 1);
            // The main window painted anew (an exposure) rebuilds its rows, as a command's
            // refresh does; the list itself is not invalidated here.
            ::InvalidateRect(dialog, nullptr, FALSE);
            ::UpdateWindow(dialog);
            shown = ScreenPixels(list, w, h);
            rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            firstCell = CellText(list, 0, 0);
            lastName = CellText(list, 4, 1);
            ::InvalidateRect(list, nullptr, TRUE);
            ::UpdateWindow(list);
            fresh = ScreenPixels(list, w, h);
            Click(::GetDlgItem(dialog, IDOK));
        }));
    script.Run([&] { dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(firstCell, L"other5");
    EXPECT_EQ(lastName, L"別1");
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh, before) << "the new rows look different";
    EXPECT_TRUE(shown == fresh) << "the screen still shows the rows painted before the refresh";
}

// Refreshes to no rows, a few, more than a page (and from the end of those back to a few):
// after each the list's vertical scroll bar is there exactly when the rows overflow the
// page, it spans the rows, and the screen (frame and scroll bars included) is what a fresh
// painting of the whole list draws.
TEST_F(MainWindow, AfterARefreshTheListsScrollBarsFitItsRowsAndTheScreenIsAFreshPainting) {
    struct Case {
        int rows;
        bool fromTheEnd;  // the list scrolled to its last row before the refresh
    };
    const Case cases[] = {{-1, false}, {200, false}, {3, true}, {0, false}, {200, false}};
    struct Seen {
        bool bar = false;
        int perPage = 0, count = -1, top = -1, max = -1, pos = -1;
        bool same = false;
    };
    CAdminDlg dlg;
    HWND dialog = nullptr, list = nullptr;
    std::vector<Seen> seen;
    Script script;
    script
        .Then(Until([&] {
            dialog = FindDialog(kAdminCaption);
            list = dialog ? ::GetDlgItem(dialog, IDC_USER_LIST) : nullptr;
            return list && ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 5;
        }))
        .Then(Do([&] {
            for (const Case& c : cases) {
                if (c.fromTheEnd) {
                    const auto last = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) - 1;
                    ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), FALSE);
                    ::UpdateWindow(list);
                }
                if (c.rows >= 0) {
                    UserList.RemoveAll();
                    for (int i = 0; i < c.rows; ++i)
                        UserList.Add("row" + std::to_string(i), "pw", "n" + std::to_string(i), 0);
                    // The main window's paint rebuilds its rows, as a command's refresh does.
                    ::InvalidateRect(dialog, nullptr, FALSE);
                    ::UpdateWindow(dialog);
                }
                int w = 0, h = 0;
                const std::vector<std::uint32_t> shown = ScreenPixels(list, w, h);
                Seen s;
                s.bar = (::GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL) != 0;
                s.perPage = static_cast<int>(::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
                s.count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                s.top = static_cast<int>(::SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
                SCROLLINFO info{};
                info.cbSize = sizeof info;
                info.fMask = SIF_RANGE | SIF_POS;
                if (s.bar && ::GetScrollInfo(list, SB_VERT, &info)) {
                    s.max = info.nMax;
                    s.pos = info.nPos;
                }
                ::RedrawWindow(
                    list, nullptr, nullptr,
                    RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
                const std::vector<std::uint32_t> fresh = ScreenPixels(list, w, h);
                s.same = !fresh.empty() && shown == fresh;
                seen.push_back(s);
            }
            Click(::GetDlgItem(dialog, IDOK));
        }));
    script.Run([&] { dlg.DoModal(); }, 30000);
    ASSERT_TRUE(script.Done()) << script.Failure();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        const int rows = cases[i].rows < 0 ? 5 : cases[i].rows;
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(rows) + " rows");
        EXPECT_EQ(s.count, rows);
        EXPECT_GT(s.perPage, 5);
        EXPECT_LT(s.perPage, 200);
        EXPECT_EQ(s.bar, rows > s.perPage);
        if (rows > s.perPage) {
            EXPECT_EQ(s.max, rows - 1);
            EXPECT_EQ(s.pos, s.top);
        } else {
            EXPECT_EQ(s.top, 0);
        }
        EXPECT_TRUE(s.same) << "the screen differs from a fresh painting of the list";
    }
}

TEST_F(MainWindow, ModifyWithoutASelectedRowAsksForOne) {
    CAdminDlg dlg;
    HWND dialog = nullptr;
    std::wstring message;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDC_MODIFY_USER)); }))
        .Then(AnswerBox(message, "message_select_user"))
        .Then(Until([&] { return FindMessageBox() == nullptr; }))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(message, L"ユーザを選択してください。");
}

// Port 0, as the untouched connection dialog leaves it: the start-up and a command each
// say so once, in the system's message box, and nothing reaches the server.
TEST_F(MainWindow, PortZeroSaysWhyOnceAtStartAndInACommand) {
    g_nPort = 0;
    CAdminDlg dlg;
    HWND dialog = nullptr, passwordDialog = nullptr;
    std::wstring atStart, inCommand;
    int columns = -1;
    Script script;
    script.Then(AnswerBox(atStart, "message_cannot_connect"))
        .Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Do([&] {
            HWND header = reinterpret_cast<HWND>(
                ::SendMessageW(::GetDlgItem(dialog, IDC_USER_LIST), LVM_GETHEADER, 0, 0));
            columns =
                header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : -1;
            Click(::GetDlgItem(dialog, IDC_CHANGE_PASSWORD));
        }))
        .Then(Until([&] {
            passwordDialog = FindDialog(L"管理者パスワード変更");
            return passwordDialog != nullptr;
        }))
        .Then(Do([&] {
            TypeText(::GetDlgItem(passwordDialog, IDC_NEW_PASSWORD), L"new");
            TypeText(::GetDlgItem(passwordDialog, IDC_NEW_PASSWORD_CONFIRM), L"new");
            Click(::GetDlgItem(passwordDialog, IDOK));
        }))
        .Then(AnswerBox(inCommand))
        .Then(Until([&] { return FindMessageBox() == nullptr; }))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(atStart, L"サーバーと接続できません");
    EXPECT_EQ(inCommand, L"サーバーと接続できません");
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(m_server->connections(), 0);
}

TEST_F(MainWindow, AltSpaceOpensTheSystemMenuWhoseAboutEntryShowsTheVersion) {
    CAdminDlg dlg;
    HWND dialog = nullptr, about = nullptr;
    std::wstring aboutEntry, versionText, copyright;
    bool menuOpened = false;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }))
        .Then(Do([&] {
            HMENU menu = ::GetSystemMenu(dialog, FALSE);
            wchar_t text[128] = {};
            const int last = ::GetMenuItemCount(menu) - 1;
            ::GetMenuStringW(menu, static_cast<UINT>(last), text, 128, MF_BYPOSITION);
            aboutEntry = text;
            AltSpace(dialog);
        }))
        .Then(Until([&] { return menuOpened = InMenu(); }))
        .Then(Do([&] {
            // The about entry is the last: Up from the top wraps to it.
            PressKey(dialog, VK_UP);
            PressKey(dialog, VK_RETURN);
        }))
        .Then(Until([&] { return (about = FindDialog(kAboutCaption)) != nullptr; }))
        .Then(Do([&] {
            HWND child = nullptr;
            std::vector<std::wstring> texts;
            while ((child = ::FindWindowExW(about, child, L"Static", nullptr)) != nullptr)
                texts.push_back(Text(child));
            for (const auto& t : texts) {
                if (t.rfind(L"TavrelAdmin Version", 0) == 0)
                    versionText = t;
                if (t.rfind(L"Copyright", 0) == 0)
                    copyright = t;
            }
            Screenshot(about, "about_box");
            PressKey(::GetFocus(), VK_RETURN);
        }))
        .Then(Until(
            [&] { return FindDialog(kAboutCaption) == nullptr && FindDialog(kAdminCaption); }))
        .Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); });
    ASSERT_TRUE(script.Done()) << script.Failure();
    EXPECT_EQ(aboutEntry, L"TavrelAdmin のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    EXPECT_TRUE(menuOpened);
    EXPECT_EQ(versionText, L"TavrelAdmin Version 1.0");
    EXPECT_EQ(copyright, L"Copyright (C) 2026");
}

// Where the window manager keeps Alt+Space for itself, the other ways to the system menu:
// Shift+F10 and the Menu key where the focused control has no menu of its own (typed as the
// keyboard sends them, to the window in front), and a right click on the window's
// background. Each opens the system menu, whose last entry (About) then shows the about box.
TEST_F(MainWindow, ShiftF10TheMenuKeyAndARightClickOnTheBackgroundOpenTheSystemMenu) {
    enum class Way { ShiftF10, MenuKey, RightClick };
    const struct {
        const char* name;
        Way way;
    } ways[] = {
        {"Shift+F10", Way::ShiftF10}, {"Menu key", Way::MenuKey}, {"right click", Way::RightClick}};
    CAdminDlg dlg;
    HWND dialog = nullptr;
    std::vector<std::string> opened, aboutShown;
    Script script;
    script.Then(Until([&] { return (dialog = FindDialog(kAdminCaption)) != nullptr; }));
    for (const auto& w : ways) {
        script
            .Then(Do([&] {
                switch (w.way) {
                    case Way::ShiftF10:
                        TypeKeys(
                            {{VK_SHIFT, false}, {VK_F10, false}, {VK_F10, true}, {VK_SHIFT, true}});
                        break;
                    case Way::MenuKey:
                        TypeKeys({{VK_APPS, false}, {VK_APPS, true}});
                        break;
                    case Way::RightClick: {
                        // A point of the dialog's own background, right of the list and
                        // below the buttons.
                        W32RECT r{};
                        ::GetClientRect(dialog, &r);
                        W32POINT at{r.right - 8, r.bottom - 8};
                        for (; at.y > 0; at.y -= 4) {
                            if (::ChildWindowFromPointEx(dialog, at, CWP_SKIPINVISIBLE) == dialog)
                                break;
                        }
                        const LPARAM where = MAKELPARAM(at.x, at.y);
                        ::PostMessageW(dialog, WM_RBUTTONDOWN, MK_RBUTTON, where);
                        ::PostMessageW(dialog, WM_RBUTTONUP, 0, where);
                        break;
                    }
                }
            }))
            .Then(Until([&] {
                if (!InMenu())
                    return false;
                opened.push_back(w.name);
                if (w.way == Way::RightClick)
                    Screenshot(::FindWindowW(L"#32768", nullptr), "system_menu_right_click");
                // The about entry is the last: Up from the top wraps to it.
                PressKey(dialog, VK_UP);
                PressKey(dialog, VK_RETURN);
                return true;
            }))
            .Then(Until([&] {
                HWND about = FindDialog(kAboutCaption);
                if (!about)
                    return false;
                aboutShown.push_back(w.name);
                PressKey(::GetFocus(), VK_RETURN);
                return true;
            }))
            .Then(Until(
                [&] { return FindDialog(kAboutCaption) == nullptr && FindDialog(kAdminCaption); }));
    }
    script.Then(Do([&] { Click(::GetDlgItem(dialog, IDOK)); }));
    script.Run([&] { dlg.DoModal(); }, 30000);
    ASSERT_TRUE(script.Done()) << script.Failure();
    const std::vector<std::string> all = {"Shift+F10", "Menu key", "right click"};
    EXPECT_EQ(opened, all);
    EXPECT_EQ(aboutShown, all);
}

// The remaining dialogs, shown for their screenshots and closed with Cancel.
TEST(Dialogs, UserInfoAndAdministratorPasswordShowTheirFieldsAndCancel) {
    struct Case {
        const wchar_t* caption;
        const char* screenshot;
        std::function<INT_PTR()> run;
    };
    CUserInfoDlg info;
    CAdminPasswordDlg password;
    const Case cases[] = {
        {L"ユーザ情報", "user_info_dialog", [&] { return info.DoModal(); }},
        {L"管理者パスワード変更", "admin_password_dialog", [&] { return password.DoModal(); }},
    };
    for (const Case& c : cases) {
        HWND dialog = nullptr;
        Script script;
        script.Then(Until([&] { return (dialog = FindDialog(c.caption)) != nullptr; }))
            .Then(Do([&] {
                Screenshot(dialog, c.screenshot);
                PressKey(::GetFocus(), VK_ESCAPE);
            }));
        INT_PTR result = 0;
        script.Run([&] { result = c.run(); });
        ASSERT_TRUE(script.Done()) << c.screenshot << ": " << script.Failure();
        EXPECT_EQ(result, IDCANCEL) << c.screenshot;
    }
}

}  // namespace
}  // namespace win32_test
