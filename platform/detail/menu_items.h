// The entries a CMenu keeps itself, looked up the same way on every platform. Shared:
// defined once, in platform/ui/menu.cpp.
#pragma once

#include <vector>

#include "platform/ui/menu.h"

namespace platform::detail {

// GetMenuString over the entries: empties `rString`, then copies into it the text of the
// entry `nIDItem` names (its position with MF_BYPOSITION in `nFlags`, else the first text
// entry with that command); returns its length, 0 when there is none.
int MenuItemString(const std::vector<CMenu::Item>& items, UINT nIDItem, CString& rString,
                   UINT nFlags);

}  // namespace platform::detail
