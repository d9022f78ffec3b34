// Pictures of the main window with Japanese rows and of its two dialogs, written to
// <build>/screenshots/ for a person to look at.
#include <QFileInfo>

#include "admin_window.h"

namespace admin_test {
namespace {

using Screenshots = AdminTest;

void ExpectWritten(const QString& path) {
    EXPECT_FALSE(path.isEmpty());
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST_F(Screenshots, MainWindowAndItsDialogs) {
    const std::vector<Record> list = {
        {"hanako", "p", Sjis("佐藤花子"), 0},
        {Sjis("山田"), "p", Sjis("山田太郎（営業部）"), 1},
        {"suzuki", "p", Sjis("鈴木一郎"), 1},
        {"u%d", "p", "100% ASCII", 2},
    };
    RunWindow(list, [&](Window& w) {
        // Taking the picture paints the window, which rebuilds its rows: select after it.
        ExpectWritten(gui_test::SaveScreenshot(w.widget(), "admin_main_window"));

        w.Select({1});
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) {
            ExpectWritten(gui_test::SaveScreenshot(d.widget(), "admin_user_info"));
            d.Click("IDCANCEL");
        });
        w.Click("IDC_MODIFY_USER");

        driver.OnNextDialog("IDD_ADMIN_PASSWORD", [](gui_test::DialogHandle& d) {
            d.SetText("IDC_NEW_PASSWORD", "secret");
            ExpectWritten(gui_test::SaveScreenshot(d.widget(), "admin_password"));
            d.Click("IDCANCEL");
        });
        w.Click("IDC_CHANGE_PASSWORD");
    });
    EXPECT_EQ(driver.Shown(),
              (std::vector<std::string>{"IDD_ADMIN_DIALOG", "IDD_USERINFO", "IDD_ADMIN_PASSWORD"}));
}

}  // namespace
}  // namespace admin_test
