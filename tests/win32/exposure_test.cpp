// A window uncovered after another window lay over it is painted again through the
// program's paint handler, whose list refresh drops the selection. Windows with desktop
// composition, like Wine by default, keeps each window's pixels and shows them again
// without a paint; this program runs where the system does not keep them (under Wine:
// ClientSideGraphics=N, set by main.cpp), so the exposure reaches the window as WM_PAINT.
#include "admin/admin_dlg.h"
#include "res/resource.h"
// The Win32 API after the program's headers.
#include "steps.h"

namespace win32_test {
namespace {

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
            W32RECT r{};
            ::GetWindowRect(dialog, &r);
            cover = ::CreateWindowExW(
                WS_EX_TOPMOST, L"Static", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left, r.top,
                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
            ::UpdateWindow(cover);
        }))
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

}  // namespace
}  // namespace win32_test
