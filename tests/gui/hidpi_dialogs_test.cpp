// The dialogs at scale factor 2 (hidpi_main.cpp): every text fits its control, control
// rectangles follow the template's font, icons are drawn at the device's resolution; and
// a picture of each dialog, written to <build>/screenshots/hidpi_*.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdlib>
#include <map>

#include "gui_test.h"
#include "hidpi_theme.h"
#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/list_view.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/ui/ui.h"
#include "res/res.h"
#include "res/resource.h"

using gui_test::DialogHandle;

namespace {

// One row of the table that drives the dialog tests: `id` picks the template a CDialog is built
// from, `name` is the same id as a string for the modal driver and the failure traces, and `shot`
// names the picture.
struct ProgramDialog {
    UINT id;
    const char* name;
    const char* shot;  // screenshot name
};

// Both the text-fit test and the font-scaling test walk this table, so a row added here puts its
// dialog through both.
constexpr ProgramDialog kDialogs[] = {
    {IDD_CONNECT, "IDD_CONNECT", "hidpi_connect"},
    {IDD_ABOUTBOX, "IDD_ABOUTBOX", "hidpi_about"},
    {IDD_ADMIN_DIALOG, "IDD_ADMIN_DIALOG", "hidpi_main_template"},
    {IDD_USERINFO, "IDD_USERINFO", "hidpi_user_info"},
    {IDD_ADMIN_PASSWORD, "IDD_ADMIN_PASSWORD", "hidpi_admin_password"},
};

class HiDpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. The tests below hold literal
        // device sizes, such as 64 pixels for a 32-pixel icon, which are right at a factor of
        // exactly 2 only.
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 was not applied";
    }
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

// The controls of a dialog, by object name.
std::vector<QWidget*> Controls(QWidget* dialog) {
    std::vector<QWidget*> out;
    // Only direct children that carry a valid `tavrel_id` property count. Child windows and helper
    // widgets without the property are left out, as are widgets nested inside a control, such as a
    // list's viewport.
    for (QObject* o : dialog->children())
        if (auto* w = qobject_cast<QWidget*>(o);
            w && !w->isWindow() && w->property("tavrel_id").isValid())
            out.push_back(w);
    return out;
}

// Every control lies inside the dialog, and its text fits it as drawn.
void ExpectEverythingFits(QWidget* dialog) {
    for (QWidget* w : Controls(dialog)) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A child's geometry is in its parent's coordinates, so it can be compared with the
        // dialog's own rectangle, which starts at 0,0.
        EXPECT_TRUE(dialog->rect().contains(w->geometry()))
            << "cut off by the dialog's edge: " << w->geometry().x() << "," << w->geometry().y()
            << " " << w->width() << "x" << w->height();
        const QFontMetrics fm(w->font());
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            // initFrom takes over the widget's rectangle, state and font metrics but not its text,
            // which is therefore set separately. The style then gives the area left for the text
            // beside the check box's indicator.
            opt.initFrom(check);
            opt.text = check->text();
            const QRect text =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
            // The ampersand marks the mnemonic and is not drawn, so it must not count towards the
            // width.
            EXPECT_LE(fm.horizontalAdvance(QString(check->text()).remove(QLatin1Char('&'))),
                      text.width());
            EXPECT_LE(fm.height(), check->height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            const QRect text =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
            EXPECT_LE(fm.horizontalAdvance(button->text()), text.width());
            EXPECT_LE(fm.height(), text.height());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The minimum height covers one line of the font plus margins and frame. Width is not
            // checked, because a line edit scrolls text that is too long.
            EXPECT_LE(edit->minimumSizeHint().height(), edit->height());
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            // The text is wrapped within the label's width, but the returned rectangle may be
            // larger than the one passed in. A word too long for a line shows up as excess width
            // and too many lines as excess height, which the two checks below catch.
            const QRect needed = fm.boundingRect(
                label->contentsRect(),
                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                label->text());
            EXPECT_LE(needed.width(), label->width());
            EXPECT_LE(needed.height(), label->height());
        } else if (auto* list = qobject_cast<platform::ui::ListView*>(w)) {
            EXPECT_GT(list->viewport()->height(), 0);
        }
    }
}

TEST_F(HiDpiTest, EveryTextFitsItsControlAndThePicturesAreAtDeviceResolution) {
    for (const ProgramDialog& d : kDialogs) {
        SCOPED_TRACE(d.name);
        CDialog dlg(d.id);
        // The handler has to be registered before DoModal, which returns only once the dialog is
        // closed. It runs inside that call, so capturing `d` by reference is fine, and its final
        // Escape is what makes DoModal return IDCANCEL.
        driver.OnNextDialog(d.name, [&](DialogHandle& h) {
            EXPECT_EQ(h.widget()->devicePixelRatioF(), 2.0);
            ExpectEverythingFits(h.widget());
            const QPixmap picture = h.widget()->grab();
            EXPECT_EQ(picture.devicePixelRatio(), 2.0);
            // The pixmap's size is in device pixels and the widget's in logical ones: a dialog of
            // 300x200 must give a picture of 600x400.
            EXPECT_EQ(picture.size(), h.widget()->size() * 2);
            EXPECT_FALSE(gui_test::SaveScreenshot(h.widget(), QString::fromUtf8(d.shot)).isEmpty());
            h.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// ---- Control rectangles follow the template's font ----

// The program's templates with the font at twice its size.
const platform::ResourceTable& DoubleFontResources() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for as long as the table is set.
    static const platform::ResourceTable table = [] {
        platform::ResourceTable t;
        for (const platform::DialogTemplate& d : res::Resources().dialogs) {
            platform::DialogTemplate copy = d;
            // Only the point size changes. The rectangles in the template stay as they are, so any
            // growth of the controls comes from the font.
            copy.pointSize = d.pointSize * 2;
            t.dialogs.push_back(copy);
        }
        // The icons are needed too, since the About box is also opened while this table is set.
        t.icons = res::Resources().icons;
        return t;
    }();
    return table;
}

// Plain values copied out of an open dialog, so that two runs can be compared after their widgets
// are gone. Controls are keyed by object name.
struct Layout {
    QSize dialog;
    std::map<std::string, QRect> controls;
    platform::DialogUnits units{};
};

// Opens the dialog with whatever resources are set at the time, records its layout and closes it
// again. `checkFits` also runs the text check while the dialog is still open.
Layout LayoutOf(const ProgramDialog& d, gui_test::ModalDriver& driver, bool checkFits) {
    Layout layout;
    CDialog dlg(d.id);
    driver.OnNextDialog(d.name, [&](DialogHandle& h) {
        layout.dialog = h.widget()->size();
        layout.units = platform::ui::UnitsFor(h.widget()->font());
        for (QWidget* w : Controls(h.widget()))
            layout.controls[w->objectName().toStdString()] = w->geometry();
        if (checkFits)
            ExpectEverythingFits(h.widget());
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    return layout;
}

TEST_F(HiDpiTest, ControlRectanglesScaleWithTheFontAndTextsStillFit) {
    for (const ProgramDialog& d : kDialogs) {
        SCOPED_TRACE(d.name);
        const Layout normal = LayoutOf(d, driver, false);
        // The doubled table is set for one measurement only. It is put back before the assertions,
        // because the ASSERT below leaves the test at once and would otherwise leave the large
        // font set for later tests.
        platform::SetResources(DoubleFontResources());
        const Layout large = LayoutOf(d, driver, true);
        platform::SetResources(res::Resources());

        // Dialog units follow the font...
        const double rx = double(large.units.baseX) / normal.units.baseX;
        // The measured ratios are used from here on instead of a flat 2, since base units are
        // whole pixels: a base of 7 growing to 13 gives about 1.86, still within the 0.25 allowed.
        const double ry = double(large.units.baseY) / normal.units.baseY;
        EXPECT_NEAR(rx, 2.0, 0.25);
        EXPECT_NEAR(ry, 2.0, 0.25);
        // The slack is two pixels of the normal layout, scaled up, because its rounding is
        // multiplied as well. With a ratio of 2, a width of 100 may become anything from 196 to
        // 204.
        EXPECT_NEAR(large.dialog.width(), normal.dialog.width() * rx, 2 * rx);
        EXPECT_NEAR(large.dialog.height(), normal.dialog.height() * ry, 2 * ry);
        // ...and so does every control, but the icon, which keeps the system's icon size.
        ASSERT_EQ(large.controls.size(), normal.controls.size());
        for (const auto& [name, r] : normal.controls) {
            SCOPED_TRACE(name);
            const QRect big = large.controls.at(name);
            // The icon must be 32x32 under the large font too. Its position is not compared, as
            // the loop moves on to the next control.
            if (d.id == IDD_ABOUTBOX && name == "static_1") {
                EXPECT_EQ(big.size(), QSize(32, 32));
                continue;
            }
            EXPECT_NEAR(big.x(), r.x() * rx, 2 * rx);
            EXPECT_NEAR(big.y(), r.y() * ry, 2 * ry);
            EXPECT_NEAR(big.width(), r.width() * rx, 2 * rx);
            EXPECT_NEAR(big.height(), r.height() * ry, 2 * ry);
        }
    }
}

// ---- Icons ----

// At twice the resolution the 32-pixel icon is drawn from the 256-pixel image scaled down,
// sharp at 64 device pixels, not the 32-pixel image enlarged.
TEST_F(HiDpiTest, TheAboutBoxIconIsDrawnAtDeviceResolutionFromTheLargerImage) {
    CDialog dlg(IDD_ABOUTBOX);
    driver.OnNextDialog("IDD_ABOUTBOX", [](DialogHandle& h) {
        auto* icon = h.ControlAs<QLabel>("static_1");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->size(), QSize(32, 32));
        EXPECT_EQ(icon->pixmap().deviceIndependentSize(), QSizeF(32, 32));
        EXPECT_EQ(icon->pixmap().devicePixelRatio(), 2.0);

        const QImage drawn = hidpi_test::Picture(icon).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(drawn.size(), QSize(64, 64));
        const QIcon source = platform::test::IconOf(platform::LoadIconResource(IDR_MAINFRAME));
        // Asking at ratio 1.0 makes the size count in device pixels, so this is the 256-pixel
        // image itself, reduced here independently of the label.
        const QImage fromLarge =
            source.pixmap(QSize(256, 256), 1.0)
                .toImage()
                .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        // Without a transformation mode, scaled() repeats pixels, so each source pixel becomes a
        // 2x2 block. This is the result the label must not show.
        const QImage enlarged = source.pixmap(QSize(32, 32), 1.0)
                                    .toImage()
                                    .scaled(64, 64)
                                    .convertToFormat(QImage::Format_ARGB32);
        // Where the icon is opaque the picture is its pixels, within rounding.
        int compared = 0, far = 0, unlikeEnlarged = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Where the icon is partly transparent, the label's background mixes into the
                // picture, so only fully opaque pixels can be compared.
                if (qAlpha(fromLarge.pixel(x, y)) != 255)
                    continue;
                ++compared;
                const QRgb d = drawn.pixel(x, y), w = fromLarge.pixel(x, y);
                far += std::abs(qRed(d) - qRed(w)) > 2 || std::abs(qGreen(d) - qGreen(w)) > 2 ||
                       std::abs(qBlue(d) - qBlue(w)) > 2;
                // Alpha is forced to opaque so that only a difference in colour counts.
                unlikeEnlarged += d != (enlarged.pixel(x, y) | 0xFF000000u);
            }
        // More than 2048 of the 4096 pixels must have been compared, otherwise a mostly
        // transparent image would pass with nothing checked.
        EXPECT_GT(compared, 64 * 64 / 2);
        EXPECT_EQ(far, 0);
        EXPECT_GT(unlikeEnlarged, 64) << "the 32-pixel image enlarged";
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The image for the device size; else the smallest larger one scaled down; else the
// largest enlarged by whole pixels.
TEST(IconPixmap, TheImageForTheDeviceSizeElseTheNextLargerScaledDown) {
    const QIcon icon = platform::test::IconOf(platform::LoadIconResource(IDR_MAINFRAME));
    ASSERT_FALSE(icon.isNull());
    std::map<int, QImage> images;
    // The expected images by edge length, each fetched at ratio 1.0 so that no scaling for a
    // screen is involved.
    for (int s : {16, 24, 32, 48, 256})
        images[s] = icon.pixmap(QSize(s, s), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // `device` is `size` times `dpr`, and `source` follows from it. 16 at 1.25 gives 20, which has
    // no image, so the 24-pixel one is reduced; 32 at 3.0 gives 96, where the next larger is 256;
    // 256 at 2.0 gives 512, beyond the largest, so each pixel is doubled.
    const struct {
        QSize size;
        qreal dpr;
        QSize device;
        int source;   // the image it is made of
        bool smooth;  // scaled down smoothly, else enlarged by whole pixels (or as it is)
    } cases[] = {
        {{32, 32}, 1.0, {32, 32}, 32, false},      {{32, 32}, 1.5, {48, 48}, 48, false},
        {{16, 16}, 1.5, {24, 24}, 24, false},      {{16, 16}, 2.0, {32, 32}, 32, false},
        {{32, 32}, 0.5, {16, 16}, 16, false},      {{32, 32}, 2.0, {64, 64}, 256, true},
        {{32, 32}, 3.0, {96, 96}, 256, true},      {{16, 16}, 1.25, {20, 20}, 24, true},
        {{256, 256}, 2.0, {512, 512}, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " at " << c.dpr);
        const QPixmap p = platform::ui::IconPixmap(icon, c.size, c.dpr);
        EXPECT_EQ(p.size(), c.device);
        EXPECT_EQ(p.devicePixelRatio(), c.dpr);
        EXPECT_EQ(p.deviceIndependentSize(), QSizeF(c.size));
        // Compared premultiplied, the form a pixmap is scaled in.
        const QImage got = p.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage source = images[c.source].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // When the device size equals the source's, scaled() leaves the image as it is, so the
        // unsmoothed branch serves both exact matches and enlargement.
        const QImage want =
            c.smooth ? source.scaled(c.device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     : source.scaled(c.device);
        // Equal within rounding (a pixmap and an image scale through other pixel formats).
        ASSERT_EQ(got.size(), want.size());
        int far = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
                // Alpha is compared as well, so transparent and half-transparent edges count here,
                // unlike in the About box test. No background is involved.
                far += std::abs(qAlpha(g) - qAlpha(w)) > 2 || std::abs(qRed(g) - qRed(w)) > 2 ||
                       std::abs(qGreen(g) - qGreen(w)) > 2 || std::abs(qBlue(g) - qBlue(w)) > 2;
            }
        EXPECT_EQ(far, 0);
    }
    // An icon without images must give a null pixmap, not a blank one of the requested size.
    EXPECT_TRUE(platform::ui::IconPixmap(QIcon(), QSize(32, 32), 2.0).isNull());
}

}  // namespace
