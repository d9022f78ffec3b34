// What the list control's shared half (platform/ui/listctrl.cpp) asks of each platform's.
// Every function here is defined by each platform (ui/listctrl.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/listctrl.h"

namespace platform::detail {

// A column as the program gave it: header bytes, width (pixels at 96 dpi), alignment.
struct ListColumn {
    std::string header;
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

struct ListCells;

// The list's rows, cells and columns, as its store keeps them (platform/detail/list_cells.h).
ListCells& ListCellsOf(const CListCtrl& list);

// A column was inserted at `at` of the list's columns (its cells made room already): the view
// learns of it.
void ListColumnInserted(CListCtrl& list, std::size_t at);

// Rows were inserted or deleted, or all rows are to be read again: the view learns of it as
// of a rebuild, at the next commit. `structural`: the rows' or columns' number may differ.
void ListRowsChanged(CListCtrl& list, bool structural);

// The text of the cell (row, column) of a row the list has changed: the view redraws it.
void ListCellChanged(CListCtrl& list, int row, int column);

}  // namespace platform::detail
