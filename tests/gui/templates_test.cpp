// Every dialog template of the program built as a window: texts fit their controls, and a
// screenshot of each for a person to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include "gui_test.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

using gui_test::DialogHandle;

namespace {

class TemplatesTest : public ::testing::Test {
protected:
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

// The text without its access-key marks, as drawn.
QString Drawn(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

TEST_F(TemplatesTest, EveryTextFitsItsControl) {
    const struct {
        UINT id;
        const char* name;
    } dialogs[] = {{IDD_CONNECT, "IDD_CONNECT"},
                   {IDD_ABOUTBOX, "IDD_ABOUTBOX"},
                   {IDD_ADMIN_DIALOG, "IDD_ADMIN_DIALOG"},
                   {IDD_USERINFO, "IDD_USERINFO"},
                   {IDD_ADMIN_PASSWORD, "IDD_ADMIN_PASSWORD"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        CDialog dlg(d.id);
        driver.OnNextDialog(d.name, [&](DialogHandle& h) {
            for (QWidget* w : h.widget()->findChildren<QWidget*>()) {
                SCOPED_TRACE(w->objectName().toStdString());
                const QFontMetrics fm(w->font());
                if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                    // Word-wrapped from the top: the lines it needs must fit its height.
                    const QRect needed = fm.boundingRect(
                        label->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                        Drawn(label->text()));
                    EXPECT_LE(needed.height(), label->height());
                    EXPECT_LE(needed.width(), label->width());
                } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    EXPECT_LE(fm.horizontalAdvance(Drawn(button->text())), button->width());
                }
            }
            gui_test::SaveScreenshot(h.widget(), QString::fromUtf8(d.name).toLower());
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

}  // namespace
