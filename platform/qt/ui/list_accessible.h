// Accessibility of the list view: a table whose children are the header's cells and the
// cells of the rows on screen, however many rows the list holds; the table interface gives
// any cell on demand. Selection and focus are reported per row: every cell of a row that
// is selected or unselected says so.
#pragma once

class QItemSelection;
class QModelIndex;

namespace platform::ui {

class ListView;

// Makes the list views' accessible interfaces these tables; once, before any is asked for.
void InstallListAccessibility();
// Reports the view's new current cell (when the view has the focus), as Qt's focus event.
void NotifyListCurrent(ListView* view, const QModelIndex& current);
// Reports the rows whose selection changed, each of their cells (for as many rows as the
// view shows at most; a larger change is left to be read from the table).
void NotifyListSelection(ListView* view, const QItemSelection& selected,
                         const QItemSelection& deselected);

}  // namespace platform::ui
