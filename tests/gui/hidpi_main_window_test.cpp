// The main window with rows at scale factor 2, under the default and under a dark
// palette: the selection shows while the list has the focus, texts are readable and fit
// their columns. Pictures: <build>/screenshots/hidpi_main.png and dark_main.png.
#include <QHeaderView>
#include <QPainter>
#include <QStyle>

#include "admin_window.h"
#include "hidpi_theme.h"
#include "platform/qt/ui/list_view.h"

namespace admin_test {
namespace {

using hidpi_test::Contrast;
using hidpi_test::Hex;
using hidpi_test::Near;

constexpr int kReadable = 120;

// A picture of the list alone, in device pixels: a picture of the whole window paints
// it, which rebuilds the rows and drops the selection.
QImage ListPicture(platform::ui::ListView* list) {
    return hidpi_test::Picture(list);
}

// `r` (in `list`'s coordinates) in device pixels of its picture.
QRect Device(platform::ui::ListView* list, const QRect& r) {
    const qreal dpr = list->devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
}

QRect CellArea(platform::ui::ListView* list, int row, int column) {
    const QRect inViewport = list->visualRect(list->model()->index(row, column));
    return Device(list,
                  QRect(list->viewport()->mapTo(list, inViewport.topLeft()), inViewport.size()));
}

// The cell's ground: a spot near its right end, past its text.
QRgb Ground(const QImage& picture, const QRect& cell) {
    return picture.pixel(cell.right() - 6, cell.center().y());
}

const std::vector<Record> kRows = {
    {"hanako", "p", Sjis("佐藤花子"), 0},
    {Sjis("山田"), "p", Sjis("山田太郎（営業部）"), 1},
    {"suzuki", "p", Sjis("鈴木一郎"), 1},
};

class MainWindowAtScaleTwo : public AdminTest {
protected:
    // Selects row 1, gives the list the focus, checks what shows, writes the picture
    // `shot`, then takes the focus away and checks the selection no longer shows.
    void Inspect(Window& w, const char* shot) {
        const QPalette pal = QApplication::palette();
        const QRgb base = pal.color(QPalette::Base).rgb();
        auto* view = qobject_cast<platform::ui::ListView*>(w.dlg.m_listUsers.GetSafeHwnd());
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), 3);
        ASSERT_EQ(view->devicePixelRatioF(), 2.0);
        // The whole window first: painting it rebuilds the rows.
        QImage window = hidpi_test::Picture(w.widget());

        w.Select({1});
        view->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(view->hasFocus());
        const QImage focused = ListPicture(view);
        const QRgb selected = Ground(focused, CellArea(view, 1, 0));
        EXPECT_FALSE(Near(selected, base, 40)) << "selection " << Hex(selected);
        EXPECT_TRUE(Near(selected, pal.color(QPalette::Highlight).rgb(), 24)) << Hex(selected);
        // Marked in the first column only; row 0 carries the focus frame (the list took
        // the focus without a focused row), row 2 is plain.
        EXPECT_TRUE(Near(Ground(focused, CellArea(view, 1, 1)), base))
            << Hex(Ground(focused, CellArea(view, 1, 1)));
        EXPECT_TRUE(Near(Ground(focused, CellArea(view, 2, 0)), base));

        // Every cell's text stands out and fits its column.
        const QFontMetrics cellFont(view->font());
        const int textMargin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        for (int row = 0; row < 3; ++row) {
            EXPECT_GE(view->rowHeight(row), cellFont.height());
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                SCOPED_TRACE(testing::Message() << "cell " << row << "," << column);
                const QString text = view->model()->index(row, column).data().toString();
                EXPECT_LE(cellFont.horizontalAdvance(text) + 2 * textMargin,
                          view->columnWidth(column));
                if (text.isEmpty())
                    continue;
                const QRect cell = CellArea(view, row, column);
                EXPECT_GE(Contrast(focused, cell, Ground(focused, cell)), kReadable);
            }
        }
        // Every heading stands out and fits its column.
        QHeaderView* header = view->horizontalHeader();
        const QFontMetrics headerFont(header->font());
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < header->count(); ++c) {
            SCOPED_TRACE(testing::Message() << "header " << c);
            const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_LE(headerFont.horizontalAdvance(text) + 2 * margin, header->sectionSize(c));
            const QRect area = Device(
                view, QRect(header->mapTo(view, QPoint(header->sectionViewportPosition(c), 0)),
                            QSize(header->sectionSize(c), header->height())));
            const QRgb ground = focused.pixel(area.right() - 6, area.center().y());
            EXPECT_GE(Contrast(focused, area.adjusted(4, 4, -4, -4), ground), kReadable);
        }

        // The picture: the window, with the list as it shows now drawn over it (both at the
        // device's pixel ratio, so the painter works in device-independent pixels).
        {
            QPainter p(&window);
            p.drawImage(view->mapTo(w.widget(), QPoint(0, 0)), focused);
        }
        EXPECT_TRUE(window.save(QStringLiteral(TAVREL_SCREENSHOT_DIR "/") +
                                QString::fromUtf8(shot) + QStringLiteral(".png")));

        // Without the focus the selection no longer shows, though the row stays selected.
        w.handle.Control("IDOK")->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(view->hasFocus());
        const QImage unfocused = ListPicture(view);
        EXPECT_TRUE(Near(Ground(unfocused, CellArea(view, 1, 0)), base))
            << Hex(Ground(unfocused, CellArea(view, 1, 0)));
        EXPECT_EQ(w.dlg.m_listUsers.GetNextItem(-1, LVNI_SELECTED), 1);
    }
};

TEST_F(MainWindowAtScaleTwo, RowsFitTheirColumnsAndTheSelectionShowsWhileTheListHasFocus) {
    RunWindow(kRows, [&](Window& w) { Inspect(w, "hidpi_main"); });
}

TEST_F(MainWindowAtScaleTwo, UnderADarkPaletteTheSelectionShowsAndEveryTextIsReadable) {
    hidpi_test::UseDarkPalette dark;
    RunWindow(kRows, [&](Window& w) { Inspect(w, "dark_main"); });
}

}  // namespace
}  // namespace admin_test
