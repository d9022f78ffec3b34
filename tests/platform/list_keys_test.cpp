// The report-view list's rules for a press of a mouse button and for where a search of
// typed letters starts (platform/detail/list_keys.h), which each platform's view applies.
#include "platform/detail/list_keys.h"

#include <gtest/gtest.h>

namespace {

using platform::detail::ListPress;
using platform::detail::ListPressEffect;
using platform::detail::ListPressTarget;
using platform::detail::ListSelect;
using platform::detail::TypeAheadStart;

ListPress Press(int row, bool shift, bool ctrl, bool selected, int mark) {
    ListPress p;
    p.row = row;
    p.shift = shift;
    p.ctrl = ctrl;
    p.rowSelected = selected;
    p.mark = mark;
    return p;
}

TEST(ListPressTarget, EachPressSelectsFocusesAndMarksAsTheListViewDoes) {
    const struct {
        const char* what;
        ListPress press;
        ListPressEffect effect;
    } cases[] = {
        {"plain", Press(4, false, false, false, 9), {ListSelect::Only, 4, 4, 4, 4}},
        {"plain on a selected row: alone when released",
         Press(4, false, false, true, 9),
         {ListSelect::OnRelease, 4, 4, 4, -1}},
        {"Ctrl toggles", Press(4, false, true, true, 9), {ListSelect::Toggle, 4, 4, 4, 4}},
        {"Shift from the mark below",
         Press(4, true, false, false, 9),
         {ListSelect::Only, 4, 9, 4, -1}},
        {"Shift from the mark above",
         Press(12, true, false, true, 9),
         {ListSelect::Only, 9, 12, 12, -1}},
        {"Shift without a mark sets it",
         Press(4, true, false, false, -1),
         {ListSelect::Only, 4, 4, 4, 4}},
        {"Ctrl+Shift adds the rows from the mark",
         Press(4, true, true, false, 9),
         {ListSelect::Add, 4, 9, 4, 4}},
        {"Ctrl+Shift without a mark adds the row",
         Press(4, true, true, false, -1),
         {ListSelect::Add, 4, 4, 4, 4}},
        {"no row clears", Press(-1, false, false, false, 9), {ListSelect::None, -1, -1, -1, -1}},
        {"no row with Shift keeps",
         Press(-1, true, false, false, 9),
         {ListSelect::Keep, -1, -1, -1, -1}},
        {"no row with Ctrl keeps",
         Press(-1, false, true, false, 9),
         {ListSelect::Keep, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ListPressEffect e = ListPressTarget(c.press);
        EXPECT_EQ(e.select, c.effect.select);
        EXPECT_EQ(e.first, c.effect.first);
        EXPECT_EQ(e.last, c.effect.last);
        EXPECT_EQ(e.focus, c.effect.focus);
        EXPECT_EQ(e.mark, c.effect.mark);
    }
}

TEST(ListPressTarget, TheRightButtonKeepsASelectedRowAndASingleSelectionListOneRow) {
    const struct {
        const char* what;
        ListPress press;
        bool right, single, lastCtrlSelected;
        ListPressEffect effect;
    } cases[] = {
        {"right on an unselected row",
         Press(4, false, false, false, 9),
         true,
         false,
         true,
         {ListSelect::Only, 4, 4, 4, 4}},
        {"right on a selected row",
         Press(4, false, false, true, 9),
         true,
         false,
         true,
         {ListSelect::Keep, -1, -1, 4, -1}},
        {"right with Shift",
         Press(4, true, false, false, 9),
         true,
         false,
         true,
         {ListSelect::Keep, -1, -1, 4, -1}},
        {"right with Ctrl",
         Press(4, false, true, false, 9),
         true,
         false,
         true,
         {ListSelect::Keep, -1, -1, 4, -1}},
        {"right on no row clears, with Shift too",
         Press(-1, true, false, false, 9),
         true,
         false,
         true,
         {ListSelect::None, -1, -1, -1, -1}},
        {"single selection: Shift selects the row alone",
         Press(4, true, false, false, 9),
         false,
         true,
         true,
         {ListSelect::Only, 4, 4, 4, 4}},
        {"single selection: a selected row stays",
         Press(4, false, true, true, 9),
         false,
         true,
         true,
         {ListSelect::Keep, -1, -1, -1, -1}},
        {"Ctrl+Shift after a Ctrl+click that deselected: the row alone",
         Press(4, true, true, false, 9),
         false,
         false,
         false,
         {ListSelect::Add, 4, 4, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListPress press = c.press;
        press.right = c.right;
        press.singleSelection = c.single;
        press.lastCtrlSelected = c.lastCtrlSelected;
        const ListPressEffect e = ListPressTarget(press);
        EXPECT_EQ(e.select, c.effect.select);
        EXPECT_EQ(e.first, c.effect.first);
        EXPECT_EQ(e.last, c.effect.last);
        EXPECT_EQ(e.focus, c.effect.focus);
        EXPECT_EQ(e.mark, c.effect.mark);
    }
}

TEST(TypeAheadStart, OneLetterSearchesAfterTheFocusedRowMoreFromItWrapping) {
    const struct {
        int rows, focused;
        std::size_t typed;
        int start;
    } cases[] = {
        {10, 3, 1, 4},  {10, 3, 2, 3},  {10, 9, 1, 0},  // after the last: the top
        {10, -1, 1, 0}, {10, -1, 3, 0}, {1, 0, 1, 0},   // a single row: itself
        {10, 9, 2, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " rows, focused " << c.focused << ", " << c.typed << " typed");
        EXPECT_EQ(TypeAheadStart(c.rows, c.focused, c.typed), c.start);
    }
}

}  // namespace
