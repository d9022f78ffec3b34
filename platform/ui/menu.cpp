// The lookup of a menu's own entries, the same on every platform; CMenu itself is in each
// platform's ui/wnd.cpp (on Win32 it also keeps the system's menu in step).
#include "platform/detail/menu_items.h"

namespace platform::detail {
namespace {

const CMenu::Item* FindMenuItem(const std::vector<CMenu::Item>& items, UINT nIDItem, UINT nFlags) {
    if (nFlags & MF_BYPOSITION)
        return nIDItem < items.size() ? &items[nIDItem] : nullptr;
    for (const CMenu::Item& item : items)
        if (!(item.flags & MF_SEPARATOR) && item.id == nIDItem)
            return &item;
    return nullptr;
}

}  // namespace

int MenuItemString(const std::vector<CMenu::Item>& items, UINT nIDItem, CString& rString,
                   UINT nFlags) {
    rString.Empty();
    const CMenu::Item* found = FindMenuItem(items, nIDItem, nFlags);
    if (!found)
        return 0;
    rString = found->text;
    return rString.GetLength();
}

}  // namespace platform::detail
