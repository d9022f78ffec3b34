// What the list control's shared half (platform/ui/listctrl.cpp) asks of each platform's.
// Every declaration here is defined by each platform (ui/listctrl.cpp).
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

// The list's columns, in order, as its store keeps them.
std::vector<ListColumn>& ListColumnsOf(const CListCtrl& list);

// A column was inserted at `at` of ListColumnsOf(list): the store makes room for its cells
// and the view learns of it.
void ListColumnInserted(CListCtrl& list, std::size_t at);

}  // namespace platform::detail
