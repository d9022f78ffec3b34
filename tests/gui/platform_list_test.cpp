// The list control: columns, rows kept as bytes, selection, and how rebuilds reach the view.
// One file, as every case drives the one control and its view through the same fixture.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui_test.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/list_view.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/ui/ui.h"
#include "test_templates.h"

using gui_test::DialogHandle;
using namespace gui_test;

namespace {

// The dialog these tests drive. Its list gets a view when the dialog's data exchange ties m_list
// to the control, so tests fill and check the rows in a callback that runs while DoModal is open.
// The paint and button handlers can both rebuild the list, which lets a test tell a rebuild inside
// a paint from one inside a command.
class CListDlg : public CDialog {
public:
    explicit CListDlg(UINT id = kIddList) : CDialog(id) {}

    CListCtrl m_list;
    // Counted at the start of OnPaint. The number of paints while the dialog opens is not fixed,
    // so tests compare this with a value taken earlier.
    int paints = 0;
    // The default of -1 keeps a paint from touching the rows. A value of 0 would empty the list at
    // each paint, since the handler tests for >= 0.
    int rowsPerPaint = -1;   // >= 0: the paint handler rebuilds that many rows
    int rowsPerRebuild = 0;  // rows of the rebuild button's handler

    // Empties the list and refills it with `n` rows of three cells, as a program does.
    void Rebuild(int n) {
        // Rows are inserted by index from 0, so old rows left in place would be pushed down behind
        // the new ones.
        m_list.DeleteAllItems();
        // One buffer serves all cells and is overwritten before each call, so the rows come out
        // right only if the list takes its own copy. Row 0 reads "user0", "name 0%" and an empty
        // text; row 1 reads "user1", "name 1%" and "x".
        char cell[260];
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.pszText = cell;
        for (int i = 0; i < n; ++i) {
            item.iItem = i;
            // Column 0 goes through InsertItem, which makes the row. Columns 1 and 2 follow with
            // SetItem, which needs the row to be there.
            item.iSubItem = 0;
            std::snprintf(cell, sizeof cell, "user%d", i);
            m_list.InsertItem(&item);
            item.iSubItem = 1;
            // The doubled percent sign leaves a single one in the cell, so the text would change
            // if it were used as a format string later on.
            std::snprintf(cell, sizeof cell, "name %d%%", i);
            m_list.SetItem(&item);
            item.iSubItem = 2;
            // Odd rows get "x" and even rows an empty text, so both a filled and an empty last
            // cell occur in any rebuild of two rows or more.
            std::strcpy(cell, i % 2 ? "x" : "");
            m_list.SetItem(&item);
        }
    }
    // Gives the list its three columns. Called inside the callback, once the control exists, and
    // before the rows where a test wants them shown.
    void AddColumns() {
        const char* headers[] = {"ID", "Name", "S"};
        const int widths[] = {120, 240, 40};
        for (int i = 0; i < 3; ++i) {
            LVCOLUMN column;
            column.mask = LVCF_WIDTH | LVCF_TEXT;
            column.cx = widths[i];
            // The field is a plain char*, so the literal's const is cast away; nothing may write
            // through this pointer.
            column.pszText = const_cast<char*>(headers[i]);
            // Asks for positions 1, 2 and 3 on an empty list, each one past the end, and relies on
            // the list appending them as columns 0, 1 and 2.
            m_list.InsertColumn(i + 1, &column);
        }
    }

protected:
    // Ties m_list to the control with the id kIdcList. What was set on m_list before DoModal, such
    // as a cell source, has to hold once it is attached.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kIdcList, m_list);
    }
    // Rebuilds in the middle of the paint, before the base class handles it. If that rebuild asked
    // for another paint of the dialog, the two would chase each other without end, and the paint
    // count would show it.
    afx_msg void OnPaint() {
        ++paints;
        if (rowsPerPaint >= 0)
            Rebuild(rowsPerPaint);
        CDialog::OnPaint();
    }
    // Reached by a real click as well as by a WM_COMMAND message sent straight to the dialog,
    // which causes no repaint of the button.
    afx_msg void OnBnClickedRebuild() { Rebuild(rowsPerRebuild); }
    DECLARE_MESSAGE_MAP()
};

// Without these entries neither handler would run: the paint count would stay 0 and the rebuild
// button would do nothing.
BEGIN_MESSAGE_MAP(CListDlg, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(kIdcRebuild, &CListDlg::OnBnClickedRebuild)
END_MESSAGE_MAP()

class ListTest : public ::testing::Test {
protected:
    // Declared first, so the test resources are in place before the presenter and the driver are
    // made, and are released after them.
    UseTestResources resources;
    testing_support::RecordingPresenter messages;
    // A test hands it a callback for the next dialog before calling DoModal, which blocks. The
    // callback does the checks and ends the dialog by clicking IDOK.
    ModalDriver driver;
};

// Finds the list's view by its resource name, which the multiple and the single selection template
// share. Callers use the pointer without a check, so it is to be called inside the callback, while
// the dialog is open.
platform::ui::ListView* View(DialogHandle& h) {
    return h.ControlAs<platform::ui::ListView>("IDC_LIST");
}

// Positions past the end append, a negative one is refused and one inside the list shifts the
// later columns. The final order is therefore First, ID, Name, S, Last.
TEST_F(ListTest, ColumnsAskedBeyondTheLastAreAppendedInOrder) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        EXPECT_EQ(dlg.m_list.GetColumnCount(), 0);
        LVCOLUMN column;
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        const char* headers[] = {"ID", "Name", "S"};
        const int widths[] = {120, 240, 40};
        for (int i = 0; i < 3; ++i) {
            column.cx = widths[i];
            column.pszText = const_cast<char*>(headers[i]);
            // The return value is the position really used: asking for 1, 2 and 3 gives 0, 1 and
            // 2.
            EXPECT_EQ(dlg.m_list.InsertColumn(i + 1, &column), i);
        }
        // A refused insertion must leave nothing behind; the append at position 4 below would
        // otherwise come out as 5.
        EXPECT_EQ(dlg.m_list.InsertColumn(-1, &column), -1);
        // Moves ID, Name and S to positions 1, 2 and 3, so that the next append lands at 4.
        EXPECT_EQ(dlg.m_list.InsertColumn(0, "First", LVCFMT_RIGHT, 10), 0);
        EXPECT_EQ(dlg.m_list.InsertColumn(99, "Last"), 4);  // no width asked: 0
        // Gives changes still pending a turn of the loop to reach the model before it is read.
        QCoreApplication::processEvents();
        QAbstractItemModel* model = View(h)->model();
        ASSERT_EQ(model->columnCount(), 5);
        const char* expected[] = {"First", "ID", "Name", "S", "Last"};
        const int expectedWidths[] = {10, 120, 240, 40, 0};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(),
                      QString::fromUtf8(expected[i]));
            // The heading is checked on both sides, in the view's model and in the control, since
            // either could be right while the other lags. The widths below are checked the same
            // way.
            EXPECT_EQ(dlg.m_list.GetColumnText(i).bytes(), expected[i]);
            EXPECT_EQ(View(h)->columnWidth(i), expectedWidths[i]);
            EXPECT_EQ(dlg.m_list.GetColumnWidth(i), expectedWidths[i]);
        }
        // The alignment may carry a vertical flag too, so only its horizontal part is compared.
        EXPECT_EQ(
            model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
        // The ID column came from a structure whose mask names no format, so this is the default
        // alignment.
        EXPECT_EQ(
            model->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Counts the model's signals. A rebuild inside a message handler is committed by the time the
// handler's message returns, one outside a handler waits for the event loop, and either way the
// view gets one reset rather than a signal for each row.
TEST_F(ListTest, ARebuildOfManyRowsReachesTheViewAsOneReset) {
    CListDlg dlg;
    dlg.rowsPerRebuild = 100000;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        QAbstractItemModel* model = View(h)->model();
        // Lets the new columns settle before the counters are connected, so that their signals are
        // not counted.
        QCoreApplication::processEvents();
        int resets = 0, inserted = 0, changed = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
        // With nothing but the id in the first parameter the notification code in its high word is
        // 0, which is BN_CLICKED, so the message map routes it to OnBnClickedRebuild.
        dlg.SendMessage(WM_COMMAND, kIdcRebuild);  // the handler, without a click to repaint
        // No turn of the loop comes between the message and this check, so the reset must have
        // happened before SendMessage returned.
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(inserted, 0);
        EXPECT_EQ(changed, 0);
        ASSERT_EQ(model->rowCount(), 100000);
        EXPECT_EQ(model->index(99999, 0).data().toString(), QStringLiteral("user99999"));
        EXPECT_EQ(model->index(99999, 1).data().toString(), QStringLiteral("name 99999%"));
        // Row 99999 is odd, so Rebuild gave its last cell an "x".
        EXPECT_EQ(model->index(99999, 2).data().toString(), QStringLiteral("x"));
        EXPECT_EQ(dlg.m_list.GetItemCount(), 100000);

        // Outside any handler the rebuild is committed at the next turn of the loop.
        dlg.Rebuild(10);
        // The control answers with the new count at once, while the view has been told nothing
        // yet: the reset count is still 1 from the rebuild before.
        EXPECT_EQ(dlg.m_list.GetItemCount(), 10);
        EXPECT_EQ(resets, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(resets, 2);
        EXPECT_EQ(model->rowCount(), 10);

        // A text change on a shown row is one cell's change.
        dlg.m_list.SetItemText(3, 1, "changed");
        // Also checked without a turn of the loop: an edit outside a rebuild is signalled straight
        // away.
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(model->index(3, 1).data().toString(), QStringLiteral("changed"));
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// A rebuild takes over the previous rows' places: the same rows again are no reset and no
// change for the view; changed texts (longer, shorter, emptied, filled, a cell not set
// again) are one change of the shown rows; another row count is one reset.
TEST_F(ListTest, ARebuildOfTheSameRowsTellsTheViewOnlyWhatChanged) {
    using Rows = std::vector<std::array<const char*, 3>>;  // nullptr: that cell is not set
    // One rebuild and the signals it may cause. The counts are for that step alone, as the loop
    // below zeroes the counters first.
    struct Step {
        const char* what;
        Rows rows;
        int resets, changes;
    };
    // The rows the list holds before the first step; the row count and the texts of this set are
    // what "the same again" is compared with.
    const Rows first = {{"a", "name a", "x"}, {"bb", "", "x"}, {"c", "name c", ""}};
    // The order matters, as each step is compared with the rows the one before it left. The third
    // step leaves row 0's last cell unset, so its "x" goes, which is one change. The fourth writes
    // that cell as an empty text and expects no signal, so unset and empty count as equal. The
    // last two go from 3 rows to 2 and back to 3, a reset each.
    const std::vector<Step> steps = {
        {"the same again", first, 0, 0},
        {"longer, shorter, filled, emptied",
         {{"a", "a much longer name than before", "x"}, {"bb", "now named", ""}, {"c", "nc", ""}},
         0,
         1},
        {"a cell not set again",
         {{"a", "a much longer name than before", nullptr},
          {"bb", "now named", ""},
          {"c", "nc", ""}},
         0,
         1},
        {"the same again",
         {{"a", "a much longer name than before", ""}, {"bb", "now named", ""}, {"c", "nc", ""}},
         0,
         0},
        {"one row fewer", {{"a", "x", ""}, {"bb", "y", ""}}, 1, 0},
        {"one row more", {{"a", "x", ""}, {"bb", "y", ""}, {"new", "z", "x"}}, 1, 0},
    };
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        // Works like CListDlg::Rebuild, but with given texts and with the choice of leaving a cell
        // out.
        auto rebuild = [&](const Rows& rows) {
            dlg.m_list.DeleteAllItems();
            char cell[260];
            LVITEM item;
            item.mask = LVIF_TEXT;
            item.pszText = cell;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                item.iItem = static_cast<int>(i);
                for (int c = 0; c < 3; ++c) {
                    // A cell left out must end up empty, not keep the text of the earlier row
                    // whose place it takes. Column 0 must be given for each row, since its
                    // InsertItem is what makes the row.
                    if (!rows[i][c])
                        continue;
                    item.iSubItem = c;
                    std::strcpy(cell, rows[i][c]);
                    if (c == 0)
                        dlg.m_list.InsertItem(&item);
                    else
                        dlg.m_list.SetItem(&item);
                }
            }
        };
        // Filled and committed before the counters are connected, so that the first reset is not
        // counted.
        rebuild(first);
        QCoreApplication::processEvents();
        QAbstractItemModel* model = View(h)->model();
        int resets = 0, changes = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            resets = changes = 0;
            // Selects and focuses row 0 before the rebuild. In the steps that expect no signal the
            // view gets no reset to clear this state, so the checks below show that the rebuild
            // clears it by itself.
            dlg.m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            rebuild(step.rows);
            QCoreApplication::processEvents();
            EXPECT_EQ(resets, step.resets);
            EXPECT_EQ(changes, step.changes);
            EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
            // The view keeps a current index of its own, which has to go along with the control's
            // selection.
            EXPECT_FALSE(View(h)->currentIndex().isValid());
            ASSERT_EQ(model->rowCount(), static_cast<int>(step.rows.size()));
            for (std::size_t i = 0; i < step.rows.size(); ++i) {
                for (int c = 0; c < 3; ++c) {
                    // A cell that was not set is expected to read as an empty text.
                    const char* want = step.rows[i][c] ? step.rows[i][c] : "";
                    EXPECT_EQ(dlg.m_list.GetItemText(static_cast<int>(i), c).bytes(), want);
                    EXPECT_EQ(model->index(static_cast<int>(i), c).data().toString(),
                              QString::fromUtf8(want));
                }
            }
        }
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// A list over the program's own cells: the view and GetItemText read each cell from the
// source when asked, with its bytes as they are now; SetItemCountEx is one rebuild (a reset
// for another count, one change of every cell for the same count), leaving no selection.
TEST_F(ListTest, ASourceListReadsEveryCellFromTheSourceWhenAsked) {
    // The program's own data, which the source reads by reference. It is declared before the
    // dialog, as are the two variables below, so it outlives the list that calls the source.
    std::vector<std::array<std::string, 3>> cells = {
        {"a", "\x8E\x52\x93\x63", "x"}, {"bb", "", ""}, {"c", "name c", "x"}};
    // Counts the calls to the source. It is zeroed near the end of the test to show that a source
    // taken away is not called again.
    int asked = 0;
    bool failing = false;
    CListDlg dlg;
    // Set before the dialog is open, so the source has to stay in force when the list is attached
    // to its control.
    dlg.m_list.SetCellSource([&](LVITEM& item) {
        ++asked;
        if (failing)
            throw std::runtime_error("source failed");
        ASSERT_GE(item.cchTextMax, 260);
        // The cast turns a negative row into a huge number, so this one check covers both ends of
        // the range.
        ASSERT_LT(static_cast<std::size_t>(item.iItem), cells.size());
        ASSERT_LT(item.iSubItem, 3);
        std::strcpy(
            item.pszText,
            cells[static_cast<std::size_t>(item.iItem)][static_cast<std::size_t>(item.iSubItem)]
                .c_str());
    });
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        QAbstractItemModel* model = View(h)->model();
        // Compares the row count and each cell on both paths, through the control and through the
        // model, with the data as it is at this moment. A failed ASSERT in here leaves the lambda,
        // not the test.
        auto expectRows = [&](const char* what) {
            SCOPED_TRACE(what);
            ASSERT_EQ(dlg.m_list.GetItemCount(), static_cast<int>(cells.size()));
            ASSERT_EQ(model->rowCount(), static_cast<int>(cells.size()));
            for (std::size_t i = 0; i < cells.size(); ++i) {
                for (int c = 0; c < 3; ++c) {
                    const std::string& want = cells[i][static_cast<std::size_t>(c)];
                    EXPECT_EQ(dlg.m_list.GetItemText(static_cast<int>(i), c).bytes(), want);
                    // The control gives back raw bytes while the model gives converted text, so
                    // the expected bytes go through the same codec first. One cell holds bytes
                    // outside ASCII, where the two forms differ.
                    EXPECT_EQ(model->index(static_cast<int>(i), c).data().toString(),
                              platform::codec::ToQString(want));
                }
            }
        };
        QCoreApplication::processEvents();
        // The data already has three rows, yet the list shows none: the count comes from
        // SetItemCountEx, not from setting the source.
        EXPECT_EQ(model->rowCount(), 0);
        int resets = 0, changes = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changes; });

        // Going from 0 rows to 3 is another count, hence one reset and no change signal.
        EXPECT_TRUE(dlg.m_list.SetItemCountEx(3));
        QCoreApplication::processEvents();
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(changes, 0);
        expectRows("first count");
        // The source itself fails the test when asked for a column or row out of range, so these
        // two empty texts must come from the list without a call to it.
        EXPECT_EQ(dlg.m_list.GetItemText(0, 3).bytes(), "") << "beyond the columns";
        EXPECT_EQ(dlg.m_list.GetItemText(3, 0).bytes(), "") << "beyond the rows";

        // The list keeps nothing: new bytes in the source are what is read next.
        cells[1] = {"bb", "now named", "x"};
        cells[2][1] = std::string(300, 'n');
        expectRows("source changed, no rebuild yet");

        // Each step starts from the count the one before left: 3 to 3 is a change, 3 to 2 and 2 to
        // 3 are resets.
        struct Step {
            const char* what;
            std::size_t rows;
            int resets, changes;
        } steps[] = {{"the same count", 3, 0, 1}, {"fewer", 2, 1, 0}, {"more", 3, 1, 0}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            resets = changes = 0;
            // The data is resized before the list learns the new count, so the source has a row
            // for whatever the list asks. Growing from 2 to 3 adds the filler row "new", "n" and
            // an empty text.
            cells.resize(step.rows, {"new", "n", ""});
            // A state to be cleared: a rebuild must drop it even when the count stays the same and
            // the view gets no reset.
            dlg.m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            EXPECT_TRUE(dlg.m_list.SetItemCountEx(static_cast<int>(step.rows)));
            QCoreApplication::processEvents();
            EXPECT_EQ(resets, step.resets);
            EXPECT_EQ(changes, step.changes);
            EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
            EXPECT_FALSE(View(h)->currentIndex().isValid());
            expectRows(step.what);
        }

        // The list's own cells cannot be set beside a source's; a negative count is refused.
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.pszText = const_cast<char*>("own");
        // This refusal and the two after it must leave count and cells as they were, which the
        // expectRows call that follows checks against the data.
        EXPECT_EQ(dlg.m_list.InsertItem(&item), -1);
        EXPECT_FALSE(dlg.m_list.SetItemText(0, 1, "own"));
        EXPECT_FALSE(dlg.m_list.SetItemCountEx(-1));
        expectRows("after refused changes");

        // A failing source draws empty cells instead of reaching the event loop.
        failing = true;
        // The source throws before it writes anything, and the model must turn that into an empty
        // text.
        EXPECT_EQ(model->index(0, 0).data().toString(), QString());
        // repaint() paints before it returns, so the drawing code meets the failing source here,
        // while the flag is still set.
        View(h)->viewport()->repaint();
        failing = false;

        // Back to cells of its own: no rows, and rows can be inserted again.
        asked = 0;
        // Taking the source away also drops its three rows; the count below reads 0 without a turn
        // of the loop.
        dlg.m_list.SetCellSource(nullptr);
        // A count on its own means nothing without a source, since there would be no cells behind
        // the rows.
        EXPECT_FALSE(dlg.m_list.SetItemCountEx(3));
        EXPECT_EQ(dlg.m_list.GetItemCount(), 0);
        dlg.Rebuild(2);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("name 1%"));
        // Neither inserting the rows, nor committing them, nor reading them through the model may
        // have called the old source.
        EXPECT_EQ(asked, 0);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Texts replaced by longer ones leave their old bytes behind; once those are many megabytes
// the list packs what is left, and every text reads as set. A text larger than the
// storage's chunks is kept whole.
TEST_F(ListTest, TextsStayWhatWasSetWhenReplacedTextsAreGivenBack) {
    // Four rounds of growing texts for the same 1500 rows. The new texts alone take about 1.5,
    // 2.6, 3.6 and 4.7 million bytes, and none fits in the place of the one before it.
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        constexpr int kRows = 1500;
        // The length grows by 700 with each round and the letter moves on by one, so a stale text
        // cannot pass for the new one. Row 27 is 1000 times 'b' in round 0 and 1700 times 'c' in
        // round 1, with "27" at the end each time.
        auto text = [](int round, int row) {
            return std::string(1000 + 700 * round, static_cast<char>('a' + (row + round) % 26)) +
                   std::to_string(row);
        };
        // 5 MiB in one text, which must come back whole and unsplit.
        const std::string huge(5u << 20, 'h');
        for (int round = 0; round < 4; ++round) {
            dlg.m_list.DeleteAllItems();
            for (int i = 0; i < kRows; ++i) {
                // The string behind this pointer is gone at the end of the statement, so the list
                // has to copy the bytes during the call.
                dlg.m_list.InsertItem(i, std::to_string(i).c_str());
                dlg.m_list.SetItemText(i, 1, text(round, i).c_str());
            }
            dlg.m_list.SetItemText(kRows - 1, 2, huge.c_str());  // a row the view does not show
            QCoreApplication::processEvents();  // the commit, where the list may pack
            // Samples 16 rows, 0 to 1455 in steps of 97; the last row is checked on its own below,
            // together with its huge cell.
            for (int i = 0; i < kRows; i += 97) {
                ASSERT_EQ(dlg.m_list.GetItemText(i, 0).bytes(), std::to_string(i));
                ASSERT_EQ(dlg.m_list.GetItemText(i, 1).bytes(), text(round, i)) << round;
            }
            ASSERT_EQ(dlg.m_list.GetItemText(kRows - 1, 2).bytes(), huge);
            EXPECT_EQ(View(h)->model()->index(kRows - 1, 1).data().toString().toStdString(),
                      text(round, kRows - 1));
        }
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// The search begins after the given row, so -1 stands for "from the top" and passing the last
// result walks on. The order in which rows were selected does not matter.
TEST_F(ListTest, GetNextItemGivesTheLowestSelectedRowThenTheNext) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(10);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
        for (int row : {5, 2, 7})
            EXPECT_TRUE(dlg.m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED));
        // Neither the rebuild nor the selection has had a turn of the loop, so the selection has
        // to work on rows that may still be waiting to reach the view.
        EXPECT_EQ(dlg.m_list.GetSelectedCount(), 3u);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), 2);
        // Row 2 is selected itself, yet 5 is the answer: the starting row is left out of the
        // search.
        EXPECT_EQ(dlg.m_list.GetNextItem(2, LVNI_SELECTED), 5);
        EXPECT_EQ(dlg.m_list.GetNextItem(5, LVNI_SELECTED), 7);
        EXPECT_EQ(dlg.m_list.GetNextItem(7, LVNI_SELECTED), -1);
        EXPECT_EQ(dlg.m_list.GetItemState(5, LVIS_SELECTED), LVIS_SELECTED);
        // The last argument names the bits to change and the middle one their new value, so this
        // clears the selection of row 2 and leaves its other state alone.
        EXPECT_TRUE(dlg.m_list.SetItemState(2, 0, LVIS_SELECTED));
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), 5);
        // The rows are 0 to 9, so 10 is one past the end and must be refused.
        EXPECT_FALSE(dlg.m_list.SetItemState(10, LVIS_SELECTED, LVIS_SELECTED));
        // With LVNI_ALL no state is asked for, so the next row of any kind matches.
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_ALL), 0);
        EXPECT_EQ(dlg.m_list.GetNextItem(9, LVNI_ALL), -1);

        // With the mouse: a click selects one row, a Ctrl+click adds another.
        platform::ui::ListView* view = View(h);
        view->setFocus();
        // visualRect gives viewport coordinates, which is why the clicks are sent to the viewport
        // and not to the view.
        const auto rowPoint = [view](int row) {
            return view->visualRect(view->model()->index(row, 0)).center();
        };
        // The plain click must also drop rows 5 and 7, still selected from above; the count of 2
        // after the Ctrl+click shows that it did.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(4));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
        EXPECT_EQ(dlg.m_list.GetSelectedCount(), 2u);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_EQ(dlg.m_list.GetNextItem(1, LVNI_SELECTED), 4);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Repeats the two clicks that select two rows in a multiple selection list. Here the Ctrl+click
// may not add a second one.
TEST_F(ListTest, SingleSelectionListKeepsOneRow) {
    CListDlg dlg(kIddListSingle);
    driver.OnNextDialog("IDD_LIST_SINGLE", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(5);
        platform::ui::ListView* view = View(h);
        const auto rowPoint = [view](int row) {
            return view->visualRect(view->model()->index(row, 0)).center();
        };
        // The rows must have reached the view before rowPoint can ask where they are drawn.
        QCoreApplication::processEvents();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(3));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
        EXPECT_EQ(dlg.m_list.GetSelectedCount(), 1u);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Selection and focus belong to the old rows and must not pass to the new ones in the same places,
// even where the texts are equal.
TEST_F(ListTest, ARebuildLeavesNoRowSelectedAndNoneFocused) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(10);
        dlg.m_list.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_FOCUSED), 3);
        // The same ten texts again. The checks follow without a turn of the loop, so the state has
        // to be dropped by the rebuild call and not by its later commit.
        dlg.Rebuild(10);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_FOCUSED), -1);
        EXPECT_FALSE(View(h)->currentIndex().isValid());
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// One buffer is overwritten between the calls, so a list that kept the pointer would show
// "overwritten" in its cells. The control must return the bytes as given, while the model shows
// them as characters.
TEST_F(ListTest, TextsAreTheListsOwnBytesShownAsTheyAre) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        // Full of format specifiers, so the text would come out changed if it were passed through
        // a formatting function.
        char buffer[260] = "%s%d%%n";
        EXPECT_EQ(dlg.m_list.InsertItem(0, buffer), 0);
        std::strcpy(buffer, "\x83\x65\x83\x58\x83\x67");  // テスト
        EXPECT_TRUE(dlg.m_list.SetItemText(0, 1, buffer));
        std::strcpy(buffer, "\x87\x90");
        EXPECT_TRUE(dlg.m_list.SetItemText(0, 2, buffer));
        std::strcpy(buffer, "overwritten");
        EXPECT_EQ(dlg.m_list.InsertItem(7, "appended"), 1);  // beyond the last row
        EXPECT_EQ(dlg.m_list.GetItemText(0, 0).bytes(), "%s%d%%n");
        EXPECT_EQ(dlg.m_list.GetItemText(0, 1).bytes(), "\x83\x65\x83\x58\x83\x67");
        EXPECT_EQ(dlg.m_list.GetItemText(0, 2).bytes(), "\x87\x90");
        // This cell was never set and the row in the next check does not exist; both read as an
        // empty text and not as an error.
        EXPECT_EQ(dlg.m_list.GetItemText(1, 1).bytes(), "");
        EXPECT_EQ(dlg.m_list.GetItemText(5, 0).bytes(), "");
        QCoreApplication::processEvents();
        QAbstractItemModel* model = View(h)->model();
        EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("%s%d%%n"));
        EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("テスト"));
        // The two stored bytes become a single character in the view, although the control above
        // returned them as bytes.
        EXPECT_EQ(model->index(0, 2).data().toString(), QString(QChar(0x2252)));
        EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("appended"));
        // Nothing outside the list or its columns.
        EXPECT_FALSE(dlg.m_list.SetItemText(2, 0, "x"));
        EXPECT_FALSE(dlg.m_list.SetItemText(0, 3, "x"));
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = 0;
        item.iSubItem = 1;
        item.pszText = buffer;
        EXPECT_EQ(dlg.m_list.InsertItem(&item), -1);  // rows are inserted by column 0
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// No dialog and no event loop here: this tests the storage of texts alone, through many edits and
// through columns and rows inserted before existing ones.
TEST_F(ListTest, EditedCellsAndInsertedColumnsKeepEveryText) {
    CListCtrl list;  // the store works the same unattached
    for (int c = 0; c < 5; ++c)
        list.InsertColumn(c, "h");
    for (int r = 0; r < 50; ++r) {
        // The cells are named after their first position, such as "r7c3" for row 7, column 3, so a
        // cell that ends up in the wrong place shows in its text.
        list.InsertItem(r, ("r" + std::to_string(r)).c_str());
        for (int c = 1; c < 5; ++c)
            list.SetItemText(r, c, ("r" + std::to_string(r) + "c" + std::to_string(c)).c_str());
    }
    // Many edits of one cell leave most of the stored text unused, then it is given back.
    for (int k = 0; k < 1000; ++k)
        list.SetItemText(7, 3, std::string(100, 'a' + k % 26).c_str());
    // Commits by a direct call, as this test turns no event loop that would do it.
    list.CommitPending();
    // The last edit had k = 999, and 999 % 26 is 11, so the cell holds a hundred times 'l'.
    EXPECT_EQ(list.GetItemText(7, 3).bytes(), std::string(100, 'a' + 999 % 26));
    // A column inserted before others moves their cells along.
    EXPECT_EQ(list.InsertColumn(1, "new"), 1);
    for (int r = 0; r < 50; ++r) {
        SCOPED_TRACE(r);
        const std::string row = "r" + std::to_string(r);
        EXPECT_EQ(list.GetItemText(r, 0).bytes(), row);
        EXPECT_EQ(list.GetItemText(r, 1).bytes(), "");
        for (int c = 1; c < 5; ++c) {
            // Row 7's old column 3 holds the edited text; it is checked after the loop, at its new
            // column 4.
            if (r == 7 && c == 3)
                continue;
            EXPECT_EQ(list.GetItemText(r, c + 1).bytes(), row + "c" + std::to_string(c));
        }
    }
    EXPECT_EQ(list.GetItemText(7, 4).bytes(), std::string(100, 'a' + 999 % 26));
    // Rows inserted between others.
    list.InsertItem(0, "first");
    // "first" has moved old row 25 to 26, and "middle" pushes it on to 27. That is why "r25c4" is
    // expected at row 27, and in column 5 because of the inserted column.
    list.InsertItem(26, "middle");
    EXPECT_EQ(list.GetItemCount(), 52);
    EXPECT_EQ(list.GetItemText(0, 0).bytes(), "first");
    EXPECT_EQ(list.GetItemText(1, 0).bytes(), "r0");
    EXPECT_EQ(list.GetItemText(26, 0).bytes(), "middle");
    EXPECT_EQ(list.GetItemText(27, 5).bytes(), "r25c4");
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    // Row 0 is gone, so its old text must not be readable any more.
    EXPECT_EQ(list.GetItemText(0, 0).bytes(), "");
}

TEST_F(ListTest, RowsWithoutColumnsAreKeptButShowNothing) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        // Without columns InsertItem still makes the rows and keeps the text of column 0. Rebuild
        // ignores the results of its SetItem calls for columns 1 and 2, and their texts are not
        // checked here.
        dlg.Rebuild(3);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.m_list.GetItemCount(), 3);
        EXPECT_EQ(dlg.m_list.GetItemText(2, 0).bytes(), "user2");
        EXPECT_EQ(View(h)->model()->columnCount(), 0);
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Three insertions, the last one at the top, give c, b, a. An ascending sort, whether by itself or
// through the header click, would turn that into a, b, c.
TEST_F(ListTest, HeaderClicksDoNothingAndRowsStayInInsertionOrder) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.m_list.InsertItem(0, "b");
        dlg.m_list.InsertItem(1, "a");
        dlg.m_list.InsertItem(0, "c");
        QCoreApplication::processEvents();
        platform::ui::ListView* view = View(h);
        EXPECT_FALSE(view->horizontalHeader()->isSortIndicatorShown());
        EXPECT_FALSE(view->horizontalHeader()->sectionsClickable());
        // No row header: the rows start at the list's frame.
        EXPECT_EQ(view->viewport()->geometry().left(), view->frameWidth());
        QHeaderView* header = view->horizontalHeader();
        // Clicks 5 pixels into the first heading, halfway down. In an ordinary table view such a
        // click could select the column, so the selection is checked next.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionPosition(0) + 5, header->height() / 2));
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), -1);
        const char* order[] = {"c", "b", "a"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(view->model()->index(i, 0).data().toString(), QString::fromUtf8(order[i]));
            EXPECT_EQ(dlg.m_list.GetItemText(i, 0).bytes(), order[i]);
        }
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Whether the right end of a cell (where no text is) shows the highlight colour.
bool Marked(platform::ui::ListView* view, int row, int column) {
    const QRect cell = view->visualRect(view->model()->index(row, column));
    // Renders the viewport at the time of the call, so paints still waiting in the event loop make
    // no difference to the answer.
    const QImage image = view->viewport()->grab().toImage();
    // Uses the cell's coordinates directly as image positions, which is right as long as the
    // device pixel ratio is 1.
    const QColor c = image.pixelColor(cell.right() - 8, cell.center().y());
    // The colour is taken from the active group whatever state the view is in, so an unfocused
    // list drawn in an inactive highlight colour of another shade does not count as marked.
    const QColor h = view->palette().color(QPalette::Active, QPalette::Highlight);
    return std::abs(c.red() - h.red()) < 12 && std::abs(c.green() - h.green()) < 12 &&
           std::abs(c.blue() - h.blue()) < 12;
}

TEST_F(ListTest, SelectionShowsInTheFirstColumnOnlyAndOnlyWhileTheListHasFocus) {
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(3);
        dlg.m_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        platform::ui::ListView* view = View(h);
        // A widget holds the keyboard focus only in an active window, so the hasFocus check below
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.widget()));
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
        EXPECT_TRUE(Marked(view, 0, 0));
        EXPECT_FALSE(Marked(view, 0, 1));
        EXPECT_FALSE(Marked(view, 0, 2));
        EXPECT_FALSE(Marked(view, 1, 0));
        // Moves the focus within the same window, so the window stays active and the list's loss
        // of focus is the one thing that changes.
        h.Control("IDOK")->setFocus();
        EXPECT_FALSE(Marked(view, 0, 0));
        EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_SELECTED), 0);  // still selected
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

constexpr Qt::KeyboardModifiers plain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// The selected rows, lowest first.
std::vector<int> SelectedRows(const CListCtrl& list) {
    // Each search starts after the row found last, so the loop moves strictly downwards and ends
    // at the -1 that means no further row.
    std::vector<int> rows;
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0;
         i = list.GetNextItem(i, LVNI_SELECTED))
        rows.push_back(i);
    return rows;
}

// Both ends are included: Range(0, 39) has 40 rows. It is empty when last is below first.
std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int i = first; i <= last; ++i)
        rows.push_back(i);
    return rows;
}

// Runs each key sequence on a newly rebuilt list that has been given the focus but has no focused
// row. There the first Down, Up or PageDown lands on row 0 instead of moving on from it.
TEST_F(ListTest, KeysMoveExtendAndStartFromRowZeroOnAFreshlyFocusedList) {
    constexpr int kRows = 40;
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(kRows);
        platform::ui::ListView* view = View(h);
        // The page size is measured from the view's geometry below, so the window must have its
        // final layout first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.widget()));
        QCoreApplication::processEvents();
        // The rows wholly visible from the top: the first page.
        int visible = 0;
        // Counts rows from the top until one is cut off by the viewport's lower edge. This relies
        // on the list still being scrolled to the top.
        while (visible < kRows &&
               view->viewport()->rect().contains(
                   view->visualRect(view->model()->index(visible, 0)).adjusted(0, 0, 0, 0)))
            ++visible;
        // These bounds keep the cases apart. With more than 2 rows a page is more than one step of
        // Down, and with fewer than 20 two PageDowns reach row 2 * visible - 2, at most 36, short
        // of the last row 39.
        ASSERT_GT(visible, 2);
        ASSERT_LT(visible, kRows / 2);
        // With 10 visible rows, for example, this is 9: PageDown from row 0 goes to 9, a second
        // one to 18, and PageUp from the end to 30.
        const int bottom = visible - 1;
        // The keys are pressed in order, then the selected rows and the focused row are compared.
        // In the case that crosses the anchor, two Downs reach row 1, which is the anchor.
        // Shift+Down then selects 1 and 2, the first Shift+Up leaves 1 alone, and the second
        // selects 0 and 1 with the focus on 0.
        const struct {
            const char* name;
            Keys keys;
            std::vector<int> selected;
            int focused;
        } cases[] = {
            {"Home", {{Qt::Key_Home, plain}}, {0}, 0},
            {"End", {{Qt::Key_End, plain}}, {kRows - 1}, kRows - 1},
            {"Down on a fresh list", {{Qt::Key_Down, plain}}, {0}, 0},
            {"Up on a fresh list", {{Qt::Key_Up, plain}}, {0}, 0},
            {"PageDown on a fresh list", {{Qt::Key_PageDown, plain}}, {0}, 0},
            {"Down three times",
             {{Qt::Key_Down, plain}, {Qt::Key_Down, plain}, {Qt::Key_Down, plain}},
             {2},
             2},
            {"Up at the top stays", {{Qt::Key_Home, plain}, {Qt::Key_Up, plain}}, {0}, 0},
            {"End then Up", {{Qt::Key_End, plain}, {Qt::Key_Up, plain}}, {kRows - 2}, kRows - 2},
            {"Ctrl+End, Ctrl+Home", {{Qt::Key_End, ctrl}, {Qt::Key_Home, ctrl}}, {0}, 0},
            {"Ctrl+End", {{Qt::Key_Home, plain}, {Qt::Key_End, ctrl}}, {kRows - 1}, kRows - 1},
            {"PageDown: the last visible row",
             {{Qt::Key_Home, plain}, {Qt::Key_PageDown, plain}},
             {bottom},
             bottom},
            {"PageDown twice: a page further",
             {{Qt::Key_Home, plain}, {Qt::Key_PageDown, plain}, {Qt::Key_PageDown, plain}},
             {bottom + visible - 1},
             bottom + visible - 1},
            {"PageDown at the end stays",
             {{Qt::Key_End, plain}, {Qt::Key_PageDown, plain}},
             {kRows - 1},
             kRows - 1},
            {"PageUp from the end: the first visible row",
             {{Qt::Key_End, plain}, {Qt::Key_PageUp, plain}},
             {kRows - visible},
             kRows - visible},
            {"PageUp at the top stays", {{Qt::Key_Down, plain}, {Qt::Key_PageUp, plain}}, {0}, 0},
            {"Shift+Down extends",
             {{Qt::Key_Down, plain}, {Qt::Key_Down, shift}, {Qt::Key_Down, shift}},
             {0, 1, 2},
             2},
            {"Shift+Up shrinks and crosses the anchor",
             {{Qt::Key_Down, plain},
              {Qt::Key_Down, plain},
              {Qt::Key_Down, shift},
              {Qt::Key_Up, shift},
              {Qt::Key_Up, shift}},
             {0, 1},
             0},
            {"Shift+End from Home",
             {{Qt::Key_Home, plain}, {Qt::Key_End, shift}},
             Range(0, kRows - 1),
             kRows - 1},
            {"Shift+Home from End",
             {{Qt::Key_End, plain}, {Qt::Key_Home, shift}},
             Range(0, kRows - 1),
             0},
            {"Shift+PageDown",
             {{Qt::Key_Home, plain}, {Qt::Key_PageDown, shift}},
             Range(0, bottom),
             bottom},
            {"Ctrl+Down moves only the focus, Ctrl+Space selects it too",
             {{Qt::Key_Home, plain},
              {Qt::Key_Down, ctrl},
              {Qt::Key_Down, ctrl},
              {Qt::Key_Space, ctrl}},
             {0, 2},
             2},
            {"Left and Right leave the selection",
             {{Qt::Key_Down, plain},
              {Qt::Key_Down, plain},
              {Qt::Key_Right, plain},
              {Qt::Key_Left, plain}},
             {1},
             1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // As after a paint of the main window: rebuilt, no row selected or focused, and
            // the list reached by Tab.
            h.Control("IDOK")->setFocus(Qt::TabFocusReason);
            // Clears what the previous case left selected and focused, so the cases do not depend
            // on their order.
            dlg.Rebuild(kRows);
            QCoreApplication::processEvents();
            // The focus was moved to the button first because setFocus does nothing on a widget
            // that already has it; this way the list receives a real focus-in event.
            view->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(view->hasFocus());
            // Receiving the focus must not make a row the focused one, or the first Down would go
            // to row 1.
            ASSERT_EQ(dlg.m_list.GetNextItem(-1, LVNI_FOCUSED), -1);
            for (const auto& [key, mods] : c.keys)
                QTest::keyClick(view, key, mods);
            EXPECT_EQ(SelectedRows(dlg.m_list), c.selected);
            EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_FOCUSED), c.focused);
        }
        // The row reached is scrolled into view.
        QTest::keyClick(view, Qt::Key_End);
        // It is enough that part of the last row shows; the check does not ask for the whole row.
        EXPECT_TRUE(view->viewport()->rect().intersects(
            view->visualRect(view->model()->index(kRows - 1, 0))));
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Type-ahead: the first letters of a user ID select that row alone, searching on from the
// focused row, wrapping, ignoring case (the same keys as the Windows list's test).
TEST_F(ListTest, TypedLettersSelectTheRowWhoseFirstCellTheyBegin) {
    // The order matters, since each search goes on from the row the one before it selected. "CAR"
    // is typed with adam focused and finds carl in row 1 before carol in row 2.
    const struct {
        const char* typed;
        int row;
    } cases[] = {
        {"cat", 3},  // cathy
        {"d", 4},    // dave
        {"a", 0},    // adam: from dave on, wrapping to the top
        {"CAR", 1},  // carl
    };
    CListDlg dlg;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        int row = 0;
        for (const char* id : {"adam", "carl", "carol", "cathy", "dave"})
            dlg.m_list.InsertItem(row++, id);
        platform::ui::ListView* view = View(h);
        QCoreApplication::processEvents();
        view->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(view->hasFocus());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            // The letters are sent without a pause, so they count as one prefix and not as
            // separate searches.
            QTest::keyClicks(view, c.typed);
            EXPECT_EQ(SelectedRows(dlg.m_list), std::vector<int>{c.row});
            EXPECT_EQ(dlg.m_list.GetNextItem(-1, LVNI_FOCUSED), c.row);
            // The next letters start a search of their own.
            QTest::qWait(QApplication::keyboardInputInterval() + 100);
        }
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// In a multiple selection list Home and Shift+End would select rows 0 to 4. Here the one selected
// row moves to 4 instead.
TEST_F(ListTest, ASingleSelectionListMovesItsOneRowWithShiftToo) {
    CListDlg dlg(kIddListSingle);
    driver.OnNextDialog("IDD_LIST_SINGLE", [&](DialogHandle& h) {
        dlg.AddColumns();
        dlg.Rebuild(5);
        QCoreApplication::processEvents();
        platform::ui::ListView* view = View(h);
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(SelectedRows(dlg.m_list), std::vector<int>{4});
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // Watches the widget through an event filter, so the widget needs no change. Qt drops the
    // filter when the counter is destroyed, so the counter may go before the widget.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on to the widget; true would swallow it, and the list
        // would not be painted at all.
        return false;
    }
};

// Turns the loop several times, as handling one event can post another: a commit asks for a
// repaint, which comes a turn later. The number of turns is fixed, so a paint that keeps asking
// for the next one shows up in the counts instead of hanging the test.
void Settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The paint handler rebuilds the list, so a rebuild that repainted the dialog would start an
// endless round, and would also replace the rows the button's handler had just put in.
TEST_F(ListTest, ARebuildNeverRepaintsTheDialogItself) {
    CListDlg dlg;
    dlg.rowsPerPaint = 200;  // like a main window that rebuilds at every paint
    // A different number from the paint handler's 200, so the row count tells which of the two
    // rebuilt the list last.
    dlg.rowsPerRebuild = 300;
    driver.OnNextDialog("IDD_LIST", [&](DialogHandle& h) {
        dlg.AddColumns();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.widget()));
        Settle();
        // The base for the comparisons below, taken once the opening paints are over.
        const int paints = dlg.paints;
        ASSERT_GE(paints, 1);
        EXPECT_EQ(dlg.m_list.GetItemCount(), 200);
        // An item view draws its rows in its viewport, so that is the widget whose paints are
        // counted.
        PaintCounter list(View(h)->viewport());
        dlg.SendMessage(WM_COMMAND, kIdcRebuild);
        Settle();
        EXPECT_GE(list.count, 1);  // the list did repaint
        EXPECT_EQ(dlg.paints, paints);
        // Had the dialog been painted after the command, its handler would have put the count back
        // to 200.
        EXPECT_EQ(View(h)->model()->rowCount(), 300);
        // Nor does a control repainting itself: the button pressed and released, the focus
        // moving between controls.
        h.Click("IDC_REBUILD");
        // Moves the focus, so that controls redraw themselves with and without their focus marks.
        h.Key(Qt::Key_Tab);
        Settle();
        EXPECT_EQ(dlg.paints, paints);
        // A paint of the dialog rebuilds once and does not come back.
        dlg.Invalidate();
        Settle();
        // One more paint, not more: the rebuild inside it caused no further one. The count of 200
        // below shows that the paint handler did run its rebuild.
        EXPECT_EQ(dlg.paints, paints + 1);
        EXPECT_EQ(View(h)->model()->rowCount(), 200);
        h.Click("IDOK");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

}  // namespace
