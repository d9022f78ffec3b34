// Menus: the system menu of a window and the entries a program appends to it. On Win32
// the entries are those of the system's menu behind the object (m_hMenu).
#pragma once

#include <vector>

#include "platform/cstring.h"
#include "platform/native/handles.h"
#include "platform/types.h"
#include "platform/ui/constants.h"

class CMenu {
public:
    struct Item {
        UINT flags;    // MF_STRING or MF_SEPARATOR, plus MF_GRAYED/MF_DISABLED/MF_CHECKED
        UINT id;       // command ID; 0 for a separator
        CString text;  // code page 932; "&" marks the access key, "\t" starts the shortcut
    };

    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Appends a separator (MF_SEPARATOR) or a text entry (MF_STRING) with command
    // `nIDNewItem`; the text is copied. Returns FALSE for a text entry without text.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    int GetMenuItemCount() const;
    // The command of the entry at `nPos`: 0 for a separator, 0xFFFFFFFF when out of range.
    UINT GetMenuItemID(int nPos) const;
    // Copies the text of the entry (by command, or by position with MF_BYPOSITION);
    // returns its length, 0 when there is none.
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    // Removes every entry.
    void RemoveAll();

    const std::vector<Item>& Items() const { return m_items; }

    // The system's menu this object stands for (Win32's system menu), or nullptr: entries
    // appended here then go to that menu too.
    HMENU m_hMenu = nullptr;

private:
    std::vector<Item> m_items;
};
