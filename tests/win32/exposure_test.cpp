// Another top-level window lies over the main window and goes: the uncovered window is
// painted through the program's paint handler, which drops the selection. Wine, like
// Windows with desktop composition, keeps each window's pixels and shows them again without
// a paint; this program runs where the system keeps none (under Wine ClientSideGraphics=N,
// set by main.cpp for this executable alone), so the exposure reaches the window as a paint,
// as on a desktop without composition. The controls are not drawn in that mode, so this
// program takes no screenshots.
#include "admin/admin_dlg.h"
#include "res/resource.h"
// The Win32 API after the program's headers.
#include "steps.h"

namespace win32_test {
namespace {

TEST_F(MainWindow, AWindowUncoveredByAnotherTopLevelWindowRepaintsThroughItsPaintHandler) {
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
            W32RECT r{};
            ::GetWindowRect(dialog, &r);
            cover = ::CreateWindowExW(
                WS_EX_TOPMOST, L"Static", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left, r.top,
                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
            ::UpdateWindow(cover);
        }))
        .Then(Pause(300))  // the X server shows it
        .Then(Do([&] { ::DestroyWindow(cover); }))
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

}  // namespace
}  // namespace win32_test
