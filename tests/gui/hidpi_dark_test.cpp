// The dialogs under a dark palette set on the application, at scale factor 2: window,
// fields and buttons take the palette's colours and their texts stand out from them.
// Pictures go to <build>/screenshots/dark_*.png.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui_test.h"
#include "hidpi_theme.h"
#include "platform/qt/ui/list_view.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

using gui_test::DialogHandle;
using hidpi_test::Contrast;
using hidpi_test::Hex;
using hidpi_test::Near;

namespace {

// Light text on a dark ground differs by at least this much in brightness (of 255).
constexpr int kReadable = 120;

class DarkTest : public ::testing::Test {
protected:
    hidpi_test::UseDarkPalette dark;
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

// `logical` in device pixels of a picture of `widget`'s window.
QRect Device(QWidget* widget, const QRect& logical) {
    const qreal dpr = widget->devicePixelRatioF();
    return QRect((QPointF(logical.topLeft()) * dpr).toPoint(),
                 (QSizeF(logical.size()) * dpr).toSize());
}

QRgb At(const QImage& picture, QWidget* widget, QPoint logicalInWindow) {
    const qreal dpr = widget->devicePixelRatioF();
    return picture.pixel((QPointF(logicalInWindow) * dpr).toPoint());
}

void ExpectDarkAndReadable(DialogHandle& h) {
    QWidget* dialog = h.widget();
    const QPalette pal = hidpi_test::DarkPalette();
    const QImage picture = hidpi_test::Picture(dialog);
    const QRgb window = pal.color(QPalette::Window).rgb();
    EXPECT_TRUE(Near(At(picture, dialog, QPoint(1, 1)), window))
        << "dialog background " << Hex(At(picture, dialog, QPoint(1, 1)));
    for (QObject* o : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        const QRect area = Device(dialog, w->geometry());
        if (qobject_cast<QLineEdit*>(w)) {
            // Its ground at the right end, past the text.
            const QRgb base = At(picture, dialog,
                                 w->geometry().topLeft() + QPoint(w->width() - 5, w->height() / 2));
            EXPECT_TRUE(Near(base, pal.color(QPalette::Base).rgb())) << Hex(base);
            EXPECT_GE(Contrast(picture, area.adjusted(4, 4, -4, -4), base), kReadable);
        } else if (qobject_cast<QPushButton*>(w)) {
            const QRgb ground =
                At(picture, dialog, w->geometry().topLeft() + QPoint(5, w->height() / 2));
            EXPECT_LT(hidpi_test::Luma(ground), 100) << Hex(ground);
            EXPECT_GE(Contrast(picture, area, ground), kReadable);
            // Outside its rounded frame the button shows the dialog's ground.
            EXPECT_TRUE(Near(picture.pixel(area.topLeft()), window))
                << "corner " << Hex(picture.pixel(area.topLeft()));
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            EXPECT_GE(Contrast(picture, area, window), kReadable);
        } else if (qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(Contrast(picture, area, window), kReadable);
            // Around its box and text it shows the dialog's ground.
            const QRgb ground = picture.pixel(area.right() - 1, area.center().y());
            EXPECT_TRUE(Near(ground, window)) << Hex(ground);
        } else if (auto* list = qobject_cast<platform::ui::ListView*>(w)) {
            const QRgb base =
                At(picture, dialog,
                   list->viewport()->mapTo(dialog, list->viewport()->rect().center()));
            EXPECT_TRUE(Near(base, pal.color(QPalette::Base).rgb())) << Hex(base);
        }
    }
}

TEST_F(DarkTest, EveryDialogTakesThePalettesColoursAndItsTextsStandOut) {
    const struct {
        UINT id;
        const char* name;
        const char* shot;
        std::vector<const char*> fill;  // edits to type into
    } dialogs[] = {
        {IDD_CONNECT,
         "IDD_CONNECT",
         "dark_connect",
         {"IDC_SERVER_NAME", "IDC_PORT", "IDC_ADMIN_PASSWORD"}},
        {IDD_ABOUTBOX, "IDD_ABOUTBOX", "dark_about", {}},
        {IDD_USERINFO,
         "IDD_USERINFO",
         "dark_user_info",
         {"IDC_USER_ID", "IDC_PASSWORD", "IDC_PASSWORD_CONFIRM", "IDC_USER_NAME"}},
        {IDD_ADMIN_PASSWORD,
         "IDD_ADMIN_PASSWORD",
         "dark_admin_password",
         {"IDC_NEW_PASSWORD", "IDC_NEW_PASSWORD_CONFIRM"}},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        CDialog dlg(d.id);
        driver.OnNextDialog(d.name, [&](DialogHandle& h) {
            for (const char* edit : d.fill)
                h.SetText(edit, QStringLiteral("W1"));
            if (d.id == IDD_USERINFO)
                h.Click("IDC_SHARED");  // the check mark shows in the picture
            h.Control("IDOK")->setFocus();
            ExpectDarkAndReadable(h);
            EXPECT_FALSE(gui_test::SaveScreenshot(h.widget(), QString::fromUtf8(d.shot)).isEmpty());
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

}  // namespace
