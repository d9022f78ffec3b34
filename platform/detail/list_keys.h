// The navigation keys of a report-view list, the same on every platform
// (platform/ui/list_keys.cpp): which row a key moves to. Each platform's view reads the
// key and what it shows, and selects.
#pragma once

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

}  // namespace platform::detail
