// The list control's cell store, shared by both platforms' lists: texts read back byte for
// byte wherever they sit, a rebuild of the same rows writes nothing, and a cell source that
// fails reads as an empty cell.
#include "platform/detail/list_cells.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::detail::ListCells;
using platform::detail::TextArena;

// The row has to exist before SetCell can address it by `at`; rows from `at` on move down by one.
void AddRow(ListCells& cells, std::size_t at, const std::string& first,
            const std::vector<std::pair<std::size_t, std::string>>& more = {}) {
    cells.InsertRow(at, first);
    for (const auto& [column, text] : more)
        cells.SetCell(at, column, text);
}

TEST(ListCells, CellsReadBackAsSetInlineBeyondAndAfterAColumnIsInserted) {
    ListCells cells;
    cells.columns.resize(5);
    AddRow(cells, 0, "a0", {{1, "a1"}, {4, "a4"}});  // column 4 lies beyond the inline cells
    // The length is given because a plain literal would end at the NUL; the store has to keep all
    // three bytes.
    AddRow(cells, 1, "\x83\x86\x81\x5B", {{2, std::string("x\0y", 3)}});
    AddRow(cells, 0, "first");  // inserted before the others
    ASSERT_EQ(cells.RowCount(), 3u);
    EXPECT_EQ(cells.Cell(0, 0), "first");
    EXPECT_EQ(cells.Cell(0, 1), "");  // never set
    EXPECT_EQ(cells.Cell(1, 0), "a0");
    EXPECT_EQ(cells.Cell(1, 1), "a1");
    EXPECT_EQ(cells.Cell(1, 3), "");
    EXPECT_EQ(cells.Cell(1, 4), "a4");
    EXPECT_EQ(cells.Cell(2, 0), "\x83\x86\x81\x5B");
    EXPECT_EQ(cells.Cell(2, 2), std::string_view("x\0y", 3));

    cells.SetCell(1, 1, "replaced, longer than before");
    // Columns from 1 on move right by one: the replaced text goes from 1 to 2, "a4" from 4 to 5,
    // and in the next row "x\0y" from 2 to 3.
    cells.InsertEmptyColumn(1);
    EXPECT_EQ(cells.Cell(1, 0), "a0");
    EXPECT_EQ(cells.Cell(1, 1), "");
    EXPECT_EQ(cells.Cell(1, 2), "replaced, longer than before");
    EXPECT_EQ(cells.Cell(1, 5), "a4");
    EXPECT_EQ(cells.Cell(2, 3), std::string_view("x\0y", 3));
}

TEST(ListCells, TextsAcrossChunksAndLongerThanAChunkReadBack) {
    ListCells cells;
    cells.columns.resize(2);
    const std::size_t rows = 3 * TextArena::kChunk / 1000;  // three chunks of ~1000-byte texts
    // The row number overwrites the front of a run of one letter without changing the length:
    // text(27, 5) is "27bbb". Neighbouring rows thus differ in every part, and a text read from a
    // wrong offset shows.
    auto text = [](std::size_t i, std::size_t size) {
        std::string t(size, static_cast<char>('a' + i % 26));
        t.replace(0, std::to_string(i).size(), std::to_string(i));
        return t;
    };
    for (std::size_t i = 0; i < rows; ++i)
        AddRow(cells, i, text(i, 997), {{1, text(i + 1, 13)}});
    // Five bytes more than a chunk holds, so this text cannot fit in an ordinary one.
    const std::string huge = text(7, TextArena::kChunk + 5);
    AddRow(cells, rows, huge);
    for (std::size_t i = 0; i < rows; ++i) {
        ASSERT_EQ(cells.Cell(i, 0), text(i, 997)) << i;
        ASSERT_EQ(cells.Cell(i, 1), text(i + 1, 13)) << i;
    }
    EXPECT_EQ(cells.Cell(rows, 0), huge);
}

TEST(ListCells, ARebuildOfTheSameRowsChangesNothingAndOneOtherTextIsSeen) {
    ListCells cells;
    cells.columns.resize(2);
    // Pass 0 fills an empty store, pass 1 repeats the same texts, and pass 2 differs only in row
    // 42.
    for (int pass = 0; pass < 3; ++pass) {
        cells.ClearRows();
        for (std::size_t i = 0; i < 100; ++i) {
            const std::string name = pass == 2 && i == 42 ? "changed" : "n" + std::to_string(i);
            AddRow(cells, i, "u" + std::to_string(i), {{1, name}});
        }
        cells.DropStale();
        const bool changed = cells.contentChanged;
        // Reset by hand, so that the next pass reports only its own changes.
        cells.contentChanged = false;
        SCOPED_TRACE(pass);
        EXPECT_EQ(changed, pass != 1) << "the first build and the one with a new text change";
        const std::size_t garbage = cells.garbage;
        // The count is in bytes: "changed" has 7 and does not fit over the 3 of "n42", which are
        // left behind. Passes 0 and 1 leave nothing.
        EXPECT_EQ(garbage, pass == 2 ? 3u : 0u) << "\"n42\" written over by a longer text";
    }
    EXPECT_EQ(cells.Cell(42, 1), "changed");
    EXPECT_EQ(cells.Cell(41, 1), "n41");
    EXPECT_EQ(cells.RowCount(), 100u);
}

TEST(ListCells, ASourceIsAskedForEachCellAndAFailingOrOutsideCellReadsEmpty) {
    ListCells cells;
    cells.columns.resize(2);
    // The source writes into the buffer the item brings, at most cchTextMax bytes with the NUL.
    cells.source = [](LVITEM& item) {
        if (item.iItem == 3)
            throw std::runtime_error("the record went");
        std::snprintf(item.pszText, static_cast<std::size_t>(item.cchTextMax), "r%dc%d", item.iItem,
                      item.iSubItem);
    };
    // The row count comes from here; no row is inserted.
    cells.sourceRows = 5;
    EXPECT_EQ(cells.RowCount(), 5u);
    EXPECT_EQ(cells.Cell(0, 0), "r0c0");
    EXPECT_EQ(cells.Cell(4, 1), "r4c1");
    EXPECT_EQ(cells.Cell(3, 0), "") << "an exception from the source is an empty cell";
    EXPECT_EQ(cells.Cell(2, 1), "r2c1") << "and the next cell is asked again";
    // The source would answer "r5c0" here and "r1c2" below, so the empty texts show that the store
    // itself keeps to its bounds.
    EXPECT_EQ(cells.Cell(5, 0), "") << "beyond the rows";
    EXPECT_EQ(cells.Cell(1, 2), "") << "beyond the columns";
}

}  // namespace
