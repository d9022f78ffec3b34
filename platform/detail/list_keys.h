// The navigation keys, the mouse buttons and type-ahead of a report-view list
// (platform/ui/list_keys.cpp): which row a key moves to, what a press of a button does to
// the selection, where a search of typed letters starts. Each platform's view reads the
// input and what it shows, and selects.
#pragma once

#include <cstddef>

namespace platform::detail {

enum class ListKey { Up, Down, PageUp, PageDown, Home, End };

// What the view shows: its rows, the focused row (-1 for none), the first and the last row
// wholly visible, and how many rows a page holds (at least 1).
struct ListPage {
    int rows = 0;
    int focused = -1;
    int top = 0;
    int bottom = 0;
    int pageRows = 1;
};

// The row `key` moves to, in [0, rows) (rows > 0): Up/Down a row; Page Up/Page Down to the
// edge of the visible rows and from there a page further; Home/End the first and the last
// row. Without a focused row every key but End goes to row 0.
int ListKeyTarget(ListKey key, const ListPage& page);

// A press of the left or the right button, with Shift and Ctrl as held, on `row` (-1: no
// row: below the last, or beside the first column), and what the list holds.
struct ListPress {
    int row = -1;
    bool right = false;
    bool shift = false;
    bool ctrl = false;
    bool singleSelection = false;
    bool rowSelected = false;
    int mark = -1;  // the selection mark (where a Shift range starts), -1 for none
    // Whether the last Ctrl+click selected its row: Ctrl+Shift then adds the rows from the
    // mark, else the row alone.
    bool lastCtrlSelected = true;
};

enum class ListSelect {
    Keep,       // the selection stays
    Only,       // rows [first, last] alone
    Add,        // rows [first, last] besides those selected
    Toggle,     // row `first` changes
    None,       // no row
    OnRelease,  // `first` alone if the release is on it too (a press on a selected row)
};

struct ListPressEffect {
    ListSelect select = ListSelect::Keep;
    int first = -1;
    int last = -1;
    int focus = -1;  // the row that takes the focus, -1: the focus stays
    int mark = -1;   // the new selection mark, -1: it stays
};

// What a press does: a plain press selects its row alone (on a selected row, when it is
// released); Ctrl toggles the row; Shift selects the rows from the mark (which it sets
// when there is none) to the row; a press on no row clears the selection unless Shift or
// Ctrl is held (the right button's always). The right button selects an unselected row alone
// without Shift and Ctrl, and else only moves the focus. A single-selection list selects the row
// alone.
ListPressEffect ListPressTarget(const ListPress& press);

// Type-ahead: letters typed within this of each other make one search.
inline constexpr unsigned kTypeAheadMs = 450;

// Where a search of `typed` characters starts: with one character after the focused row,
// with more at the focused row itself (it begins with the letters before); row 0 without
// a focused row. It wraps to the top at the end.
int TypeAheadStart(int rows, int focused, std::size_t typed);

}  // namespace platform::detail
