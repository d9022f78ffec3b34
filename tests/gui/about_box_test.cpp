// The about box: caption, texts, icon, and its ways of closing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "admin/about_dlg.h"
#include "gui_test.h"
#include "platform/qt/ui/test_hooks.h"

using gui_test::DialogHandle;

namespace {

// The presenter stands in for message boxes, so a test can check afterwards that none was raised.
class AboutBoxTest : public ::testing::Test {
protected:
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

TEST_F(AboutBoxTest, ShowsCaptionNameVersionSecondLineAndIcon) {
    CAboutDlg dlg;
    driver.OnNextDialog("IDD_ABOUTBOX", [](DialogHandle& h) {
        EXPECT_EQ(h.widget()->windowTitle(), QString::fromUtf8("Tavrel のﾊﾞｰｼﾞｮﾝ情報"));
        EXPECT_EQ(h.Text("static_2"), QStringLiteral("TavrelAdmin Version 1.0"));
        EXPECT_EQ(h.Text("static_3"), QStringLiteral("Copyright (C) 2026"));
        EXPECT_EQ(h.Text("IDOK"), QStringLiteral("OK"));
        auto* icon = h.ControlAs<QLabel>("static_1");
        ASSERT_NE(icon, nullptr);
        // At the system's icon size, from the program's 32x32 image.
        EXPECT_EQ(icon->size(), QSize(32, 32));
        EXPECT_FALSE(icon->pixmap().isNull());
        EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
        // OK is the only tab stop and has the focus.
        int tabStops = 0;
        // Searches all descendants, not just direct children, so a focusable part nested in a
        // control would count too. The mask picks out the Tab bit: StrongFocus counts, ClickFocus
        // does not.
        for (QWidget* w : h.widget()->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus)
                ++tabStops;
        EXPECT_EQ(tabStops, 1);
        EXPECT_EQ(h.FocusName(), QStringLiteral("IDOK"));
        // Has to come before the click, which ends the dialog. An empty result means that no
        // picture was saved.
        EXPECT_FALSE(gui_test::SaveScreenshot(h.widget(), QStringLiteral("about_box")).isEmpty());
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(messages.texts.empty());
}

// Enter must act as OK, while Escape and the close box must both count as cancelling. Each case
// builds its own dialog object and registers its own handler, since a handler serves only the next
// dialog.
TEST_F(AboutBoxTest, ClosesWithOkEnterEscapeAndCloseBoxEachTimeAfresh) {
    const struct {
        const char* name;
        std::function<void(DialogHandle&)> close;
        int result;
    } cases[] = {
        {"ok", [](DialogHandle& h) { h.Click("IDOK"); }, IDOK},
        {"enter", [](DialogHandle& h) { h.PressEnter(); }, IDOK},
        {"escape", [](DialogHandle& h) { h.PressEscape(); }, IDCANCEL},
        {"close box", [](DialogHandle& h) { h.widget()->close(); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAboutDlg dlg;
        driver.OnNextDialog("IDD_ABOUTBOX", c.close);
        EXPECT_EQ(dlg.DoModal(), c.result);
        // Once DoModal has returned, the object must no longer refer to a window.
        EXPECT_EQ(dlg.m_hWnd, nullptr);
    }
}

}  // namespace
