// What the Qt list's files share (listctrl.cpp, list_model.cpp, list_view.cpp): the store of
// a CListCtrl (its cells, and what its view was last told) and the collecting of changes.
#pragma once

#include "platform/detail/list_cells.h"
#include "platform/ui/listctrl.h"

namespace platform::ui {
class ListModel;
}

struct CListCtrl::Store : platform::detail::ListCells {
    using Column = platform::detail::ListColumn;

    bool scheduled = false;  // in the pending list

    // What the view has been told: the row and column counts of the last reset.
    int committedRows = 0;
    int committedColumns = 0;
    bool structureChanged = false;  // rows or columns added/removed since the last reset
    bool columnsChanged = false;    // column widths to apply at the next reset

    platform::ui::ListModel* model = nullptr;  // while shown in a view
};

namespace platform::ui {

// Collects a change of rows, cells or columns (`structural`: rows or columns added or
// removed); the view hears of it once, at the next turn of the event loop or CommitPending.
void ScheduleListCommit(CListCtrl::Store* s, bool structural = true);
// Takes the store off the pending list.
void UnscheduleListCommit(CListCtrl::Store* s);
// Tells the view what changed since the last commit.
void CommitList(CListCtrl::Store* s);

}  // namespace platform::ui
