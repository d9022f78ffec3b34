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
#include <QTableView>
#include <map>

#include "gui_test.h"
#include "hidpi_theme.h"
#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/ui/ui.h"
#include "res/res.h"
#include "res/resource.h"

using gui_test::DialogHandle;

namespace {

struct ProgramDialog {
    UINT id;
    const char* name;
    const char* shot;  // screenshot name
};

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
        ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 was not applied";
    }
    testing_support::RecordingPresenter messages;
    gui_test::ModalDriver driver;
};

// The controls of a dialog, by object name.
std::vector<QWidget*> Controls(QWidget* dialog) {
    std::vector<QWidget*> out;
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
        EXPECT_TRUE(dialog->rect().contains(w->geometry()))
            << "cut off by the dialog's edge: " << w->geometry().x() << "," << w->geometry().y()
            << " " << w->width() << "x" << w->height();
        const QFontMetrics fm(w->font());
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(check);
            opt.text = check->text();
            const QRect text =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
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
            EXPECT_LE(edit->minimumSizeHint().height(), edit->height());
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QRect needed = fm.boundingRect(
                label->contentsRect(),
                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                label->text());
            EXPECT_LE(needed.width(), label->width());
            EXPECT_LE(needed.height(), label->height());
        } else if (auto* list = qobject_cast<QTableView*>(w)) {
            EXPECT_GT(list->viewport()->height(), 0);
        }
    }
}

TEST_F(HiDpiTest, EveryTextFitsItsControlAndThePicturesAreAtDeviceResolution) {
    for (const ProgramDialog& d : kDialogs) {
        SCOPED_TRACE(d.name);
        CDialog dlg(d.id);
        driver.OnNextDialog(d.name, [&](DialogHandle& h) {
            EXPECT_EQ(h.widget()->devicePixelRatioF(), 2.0);
            ExpectEverythingFits(h.widget());
            const QPixmap picture = h.widget()->grab();
            EXPECT_EQ(picture.devicePixelRatio(), 2.0);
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
    static const platform::ResourceTable table = [] {
        platform::ResourceTable t;
        for (const platform::DialogTemplate& d : res::Resources().dialogs) {
            platform::DialogTemplate copy = d;
            copy.pointSize = d.pointSize * 2;
            t.dialogs.push_back(copy);
        }
        t.icons = res::Resources().icons;
        return t;
    }();
    return table;
}

struct Layout {
    QSize dialog;
    std::map<std::string, QRect> controls;
    platform::DialogUnits units{};
};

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
        platform::SetResources(DoubleFontResources());
        const Layout large = LayoutOf(d, driver, true);
        platform::SetResources(res::Resources());

        // Dialog units follow the font...
        const double rx = double(large.units.baseX) / normal.units.baseX;
        const double ry = double(large.units.baseY) / normal.units.baseY;
        EXPECT_NEAR(rx, 2.0, 0.25);
        EXPECT_NEAR(ry, 2.0, 0.25);
        EXPECT_NEAR(large.dialog.width(), normal.dialog.width() * rx, 2 * rx);
        EXPECT_NEAR(large.dialog.height(), normal.dialog.height() * ry, 2 * ry);
        // ...and so does every control, but the icon, which keeps the system's icon size.
        ASSERT_EQ(large.controls.size(), normal.controls.size());
        for (const auto& [name, r] : normal.controls) {
            SCOPED_TRACE(name);
            const QRect big = large.controls.at(name);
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

QSet<QRgb> ColoursOf(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

TEST_F(HiDpiTest, TheAboutBoxIconIsDrawnAtDeviceResolutionInTheIconsOwnColours) {
    CDialog dlg(IDD_ABOUTBOX);
    driver.OnNextDialog("IDD_ABOUTBOX", [](DialogHandle& h) {
        auto* icon = h.ControlAs<QLabel>("static_1");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->size(), QSize(32, 32));
        EXPECT_EQ(icon->pixmap().deviceIndependentSize(), QSizeF(32, 32));
        EXPECT_EQ(icon->pixmap().devicePixelRatio(), 2.0);

        // Every device pixel is the dialog's background or a colour of the 32-pixel image:
        // the 16-colour image is enlarged by whole pixels, not smoothed into new colours.
        const QImage drawn = hidpi_test::Picture(icon);
        ASSERT_EQ(drawn.size(), QSize(64, 64));
        const QImage source = platform::test::IconOf(platform::LoadIconResource(IDR_MAINFRAME))
                                  .pixmap(QSize(32, 32), 1.0)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(source.size(), QSize(32, 32));
        QSet<QRgb> allowed;
        allowed.insert(icon->palette().color(QPalette::Window).rgb());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(source.pixel(x, y)) == 255)
                    allowed.insert(source.pixel(x, y) | 0xFF000000u);
        for (QRgb c : ColoursOf(drawn))
            EXPECT_TRUE(allowed.contains(c)) << "a colour not in the icon: " << hidpi_test::Hex(c);
        h.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(IconPixmap, TheImageForTheDeviceSizeElseTheNearestSmallerEnlargedByWholePixels) {
    const QIcon icon = platform::test::IconOf(platform::LoadIconResource(IDR_MAINFRAME));
    ASSERT_FALSE(icon.isNull());
    const QImage big = icon.pixmap(QSize(32, 32), 1.0).toImage();
    const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
    const struct {
        QSize size;
        qreal dpr;
        QSize device;
        const QImage* source;  // the image enlarged by whole pixels; nullptr: smoothed
        int factor;
    } cases[] = {
        {{32, 32}, 1.0, {32, 32}, &big, 1},    {{32, 32}, 2.0, {64, 64}, &big, 2},
        {{32, 32}, 3.0, {96, 96}, &big, 3},    {{16, 16}, 1.0, {16, 16}, &small, 1},
        {{16, 16}, 2.0, {32, 32}, &big, 1},    {{32, 32}, 0.5, {16, 16}, &small, 1},
        {{32, 32}, 1.5, {48, 48}, nullptr, 0}, {{16, 16}, 1.25, {20, 20}, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " at " << c.dpr);
        const QPixmap p = platform::ui::IconPixmap(icon, c.size, c.dpr);
        EXPECT_EQ(p.size(), c.device);
        EXPECT_EQ(p.devicePixelRatio(), c.dpr);
        EXPECT_EQ(p.deviceIndependentSize(), QSizeF(c.size));
        if (!c.source)
            continue;
        const QImage got = p.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage want = c.source->convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                differing += got.pixel(x, y) != want.pixel(x / c.factor, y / c.factor);
        EXPECT_EQ(differing, 0);
    }
    EXPECT_TRUE(platform::ui::IconPixmap(QIcon(), QSize(32, 32), 2.0).isNull());
}

}  // namespace
