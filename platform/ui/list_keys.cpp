// The navigation keys of a report-view list (platform/detail/list_keys.h).
#include "platform/detail/list_keys.h"

#include <algorithm>

namespace platform::detail {

// Without a focused row (negative), every key but End goes to row 0.
int ListKeyTarget(ListKey key, const ListPage& page) {
    const int current = page.focused;
    // A page step keeps one row in view: 10 rows give a step of 9. With rows 20 to 29 shown,
    // PageDown from 25 goes to 29, then to 38.
    const int step = std::max(1, page.pageRows) - 1;
    int target = 0;
    switch (key) {
        case ListKey::Up:
            target = current < 0 ? 0 : current - 1;
            break;
        case ListKey::Down:
            target = current < 0 ? 0 : current + 1;
            break;
        case ListKey::Home:
            target = 0;
            break;
        case ListKey::End:
            target = page.rows - 1;
            break;
        case ListKey::PageUp:
            target = current < 0 ? 0 : current > page.top ? page.top : current - step;
            break;
        case ListKey::PageDown:
            target = current < 0 ? 0 : current < page.bottom ? page.bottom : current + step;
            break;
    }
    // An empty list also gives 0, which is then not an existing row.
    return std::clamp(target, 0, std::max(0, page.rows - 1));
}

}  // namespace platform::detail
