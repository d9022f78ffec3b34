// The main window with rows, under a dark palette at scale factor 2: the selection shows
// while the list has the focus, texts and headers are readable and fit their columns.
// The picture goes to <build>/screenshots/dark_main.png.
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTableView>

#include "admin_window.h"
#include "hidpi_theme.h"

namespace admin_test {
namespace {

using hidpi_test::Contrast;
using hidpi_test::Hex;
using hidpi_test::Near;

constexpr int kReadable = 120;

class DarkMainWindow : public AdminTest {
protected:
    hidpi_test::UseDarkPalette dark;
};

// What the list shows, in device pixels; taken from the list alone, since a picture of
// the whole window paints it, which rebuilds the rows and drops the selection.
QImage ListPicture(QTableView* list) {
    return hidpi_test::Picture(list);
}

// A cell of the list in device pixels of its picture.
QRect CellArea(QTableView* list, int row, int column) {
    const QRect inViewport = list->visualRect(list->model()->index(row, column));
    const QRect r(list->viewport()->mapTo(list, inViewport.topLeft()), inViewport.size());
    const qreal dpr = list->devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
}

// The cell's ground: a spot near its right end, past its text.
QRgb Ground(const QImage& picture, const QRect& cell) {
    return picture.pixel(cell.right() - 6, cell.center().y());
}

TEST_F(DarkMainWindow, TheSelectionShowsWhileTheListHasFocusAndEveryTextIsReadable) {
    const std::vector<Record> list = {
        {"hanako", "p", Sjis("佐藤花子"), 0},
        {Sjis("山田"), "p", Sjis("山田太郎（営業部）"), 1},
        {"suzuki", "p", Sjis("鈴木一郎"), 1},
    };
    const QPalette pal = hidpi_test::DarkPalette();
    const QRgb base = pal.color(QPalette::Base).rgb();
    RunWindow(list, [&](Window& w) {
        auto* view = qobject_cast<QTableView*>(w.dlg.m_listUsers.GetSafeHwnd());
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), 3);
        ASSERT_EQ(view->devicePixelRatioF(), 2.0);
        // The whole window first: painting it rebuilds the rows.
        QImage window = hidpi_test::Picture(w.widget());

        w.Select({1});
        view->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(view->hasFocus());
        QImage focused = ListPicture(view);
        const QRgb selected = Ground(focused, CellArea(view, 1, 0));
        EXPECT_FALSE(Near(selected, base, 40)) << "selection " << Hex(selected);
        EXPECT_TRUE(Near(selected, pal.color(QPalette::Highlight).rgb(), 24)) << Hex(selected);
        // The selected row is marked in its first column only.
        EXPECT_TRUE(Near(Ground(focused, CellArea(view, 1, 1)), base))
            << Hex(Ground(focused, CellArea(view, 1, 1)));
        // Row 0 carries the focus frame: the list took the focus without a focused row.
        EXPECT_TRUE(Near(Ground(focused, CellArea(view, 2, 0)), base));
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 2; ++column) {
                SCOPED_TRACE(testing::Message() << "cell " << row << "," << column);
                const QRect cell = CellArea(view, row, column);
                EXPECT_GE(Contrast(focused, cell, Ground(focused, cell)), kReadable);
            }

        // Headers: readable, and each heading fits its column.
        QHeaderView* header = view->horizontalHeader();
        const QFontMetrics fm(header->font());
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < header->count(); ++c) {
            SCOPED_TRACE(testing::Message() << "header " << c);
            const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_LE(fm.horizontalAdvance(text) + 2 * margin, header->sectionSize(c));
            const qreal dpr = view->devicePixelRatioF();
            const QRect area(
                (QPointF(header->mapTo(view, QPoint(header->sectionViewportPosition(c), 0))) * dpr)
                    .toPoint(),
                (QSizeF(header->sectionSize(c), header->height()) * dpr).toSize());
            const QRgb ground = focused.pixel(area.right() - 6, area.center().y());
            EXPECT_GE(Contrast(focused, area.adjusted(4, 4, -4, -4), ground), kReadable);
        }

        // The picture: the window with the list as it shows now drawn over it (both at the
        // device's pixel ratio, so the painter works in device-independent pixels).
        {
            QPainter p(&window);
            p.drawImage(view->mapTo(w.widget(), QPoint(0, 0)), focused);
        }
        EXPECT_TRUE(window.save(QStringLiteral(TAVREL_SCREENSHOT_DIR "/dark_main.png")));

        // Without the focus the selection no longer shows.
        w.handle.Control("IDOK")->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(view->hasFocus());
        const QImage unfocused = ListPicture(view);
        EXPECT_TRUE(Near(Ground(unfocused, CellArea(view, 1, 0)), base))
            << Hex(Ground(unfocused, CellArea(view, 1, 0)));
        EXPECT_EQ(w.dlg.m_listUsers.GetNextItem(-1, LVNI_SELECTED), 1);  // still selected
    });
}

}  // namespace
}  // namespace admin_test
