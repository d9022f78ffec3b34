// The main window's rebuild of its rows from UserList (and, in one case, the paint of the
// list that shows them), against a plain copy of the same strings into a vector, at 10,000,
// 100,000 and 1,000,000 rows.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/admin_dlg.h"
#include "bench/ratio.h"
#include "platform/msgbox.h"
#include "platform/ui/resources.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "res/res.h"

namespace {

// Start-up without a server says so in a box; here the box is answered at once, so the
// window goes on to its list without waiting for a click.
class SilentBoxes : public IMessagePresenter {
public:
    int Show(const CString&, const CString&, UINT, UINT) override { return IDOK; }
};

QApplication& App() {
    static SilentBoxes boxes;
    SetMessagePresenter(&boxes);
    static int argc = 1;
    static char name[] = "tavrel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* a = new QApplication(argc, argv);
        platform::SetResources(res::Resources());
        return a;
    }();
    return *app;
}

// `variant` changes every user name (the same IDs, the same count).
void FillUserList(int rows, int variant = 0) {
    UserList.RemoveAll();
    const std::string name = "\x83\x86\x81\x5B\x83\x55";  // a Japanese name prefix
    for (int i = 0; i < rows; ++i) {
        const std::string id = "user" + std::to_string(i);
        const std::string nm = name + std::to_string(i) + (variant ? "b" : "");
        UserList.Add(id, "Pl4ceH0lder12345", nm, i % 3 == 0 ? 1 : 0);
    }
}

// What the rebuild finds: UserList fetched again with the same records (the common case:
// every command fetches the list again), fetched again with every name changed, not
// changed since the last rebuild (a repaint), or a first rebuild into an empty list (as at
// start-up: every row new, and the view reset).
// The last case is the first with the list's paint after the rebuild.
enum Case {
    kRefetched = 0,
    kAllNamesChanged = 1,
    kUnchanged = 2,
    kIntoEmpty = 3,
    kRefetchedAndPainted = 4
};

// Waits until the dialog's list is on the screen (a paint needs it exposed; the platform
// exposes it a little later) and gives it the window's three columns, as a start-up that
// reached the server inserts them, and its rows. The list's view, or nullptr after a
// SkipWithError and the dialog ended.
QAbstractItemView* ShowListWithColumns(CAdminDlg& dlg, benchmark::State& state) {
    auto* view = qobject_cast<QAbstractItemView*>(dlg.m_listUsers.GetSafeHwnd());
    auto exposed = [&] {
        QWindow* window = view ? view->window()->windowHandle() : nullptr;
        return window && window->isExposed();
    };
    for (int i = 0; i < 500 && !exposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!exposed()) {
        state.SkipWithError("no list view shown");
        dlg.EndDialog(IDOK);
        return nullptr;
    }
    const int widths[] = {120, 240, 40};
    for (int c = 0; c < 3; ++c)
        dlg.m_listUsers.InsertColumn(c, "column", LVCFMT_LEFT, widths[c]);
    dlg.RefreshUserListView();
    dlg.m_listUsers.CommitPending();
    return view;
}

void BM_RefreshUserListView(benchmark::State& state) {
    App();
    const int rows = static_cast<int>(state.range(0));
    const auto what = static_cast<Case>(state.range(1));
    FillUserList(rows);
    g_nPort = 0;  // start-up makes no connection
    CAdminDlg dlg;
    QTimer::singleShot(0, [&] {
        auto* view = qobject_cast<QAbstractItemView*>(dlg.m_listUsers.GetSafeHwnd());
        if (!view || !view->isVisible() || view->viewport()->height() < 100) {
            state.SkipWithError("no list view shown");
            dlg.EndDialog(IDOK);
            return;
        }
        if (!ShowListWithColumns(dlg, state))
            return;
        view->viewport()->repaint();
        if (dlg.m_listUsers.GetItemText(0, 0).view() != "user0")
            state.SkipWithError("rows");
        int variant = 0;
        for (auto _ : state) {
            if (what != kUnchanged) {
                state.PauseTiming();
                if (what == kAllNamesChanged)
                    variant ^= 1;
                if (what == kIntoEmpty) {
                    dlg.m_listUsers.DeleteAllItems();
                    dlg.m_listUsers.CommitPending();
                }
                FillUserList(rows, variant);
                state.ResumeTiming();
            }
            dlg.RefreshUserListView();
            dlg.m_listUsers.CommitPending();  // the view hears of the rebuild
            if (what == kRefetchedAndPainted)
                view->viewport()->repaint();  // the rows shown, read from UserList
        }
        if (dlg.m_listUsers.GetItemCount() != rows)
            state.SkipWithError("rows");
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CopyStringsIntoVector(benchmark::State& state) {
    FillUserList(static_cast<int>(state.range(0)));
    std::vector<std::string> cells;
    const std::string shared = "\x8B\xA4\x97\x4C";  // the shared column's text
    for (auto _ : state) {
        cells.clear();
        const int n = UserList.GetSize();
        for (int i = 0; i < n; ++i) {
            const UserRecordView v = UserList.View(i);
            cells.emplace_back(v.userId);
            cells.emplace_back(v.userName);
            cells.emplace_back(v.shared == 1 ? shared : std::string());
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RefreshUserListView)
    ->ArgsProduct({{10000, 100000, 1000000},
                   {kRefetched, kAllNamesChanged, kUnchanged, kIntoEmpty, kRefetchedAndPainted}})
    ->Iterations(20)  // the refill between iterations is not timed: without a fixed count,
                      // a fast rebuild would make the library run it (and refill) for hours
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyStringsIntoVector)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What a screen reader's "all children" request of the list costs the program: the count,
// then each child's interface, its id on the bus and its name (what the bus bridge reads
// for each child it returns). Against the paint of one screenful of the same list.
enum A11yCase { kAllChildren = 0, kScreenfulPaint = 1 };

void BM_ListAccessibility(benchmark::State& state) {
    App();
    const int rows = static_cast<int>(state.range(0));
    const auto what = static_cast<A11yCase>(state.range(1));
    FillUserList(rows);
    g_nPort = 0;
    CAdminDlg dlg;
    QTimer::singleShot(0, [&] {
        auto* view = qobject_cast<QAbstractItemView*>(dlg.m_listUsers.GetSafeHwnd());
        if (!view || !view->isVisible()) {
            state.SkipWithError("no list view shown");
            dlg.EndDialog(IDOK);
            return;
        }
        // The paint needs the window on the screen (the platform exposes it a little later).
        auto exposed = [&] {
            QWindow* window = view->window()->windowHandle();
            return window && window->isExposed();
        };
        for (int i = 0; i < 500 && !exposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!exposed()) {
            state.SkipWithError("window not exposed");
            dlg.EndDialog(IDOK);
            return;
        }
        const int widths[] = {120, 240, 40};
        for (int c = 0; c < 3; ++c)
            dlg.m_listUsers.InsertColumn(c, "column", LVCFMT_LEFT, widths[c]);
        dlg.RefreshUserListView();
        dlg.m_listUsers.CommitPending();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        if (!table || !table->tableInterface() || table->tableInterface()->rowCount() != rows) {
            state.SkipWithError("no accessible table of the rows");
            dlg.EndDialog(IDOK);
            return;
        }
        int children = 0;
        for (auto _ : state) {
            if (what == kAllChildren) {
                children = table->childCount();
                for (int i = 0; i < children; ++i) {
                    QAccessibleInterface* child = table->child(i);
                    benchmark::DoNotOptimize(QAccessible::uniqueId(child));
                    benchmark::DoNotOptimize(child->text(QAccessible::Name).size());
                }
            } else {
                view->viewport()->repaint();
            }
        }
        state.counters["children"] = children;
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

BENCHMARK(BM_ListAccessibility)
    ->ArgsProduct({{10000, 1000000}, {kAllChildren, kScreenfulPaint}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The list's navigation keys: one key and the repaint it asks for, the list shown with the
// focus, as the user presses them (End and Home alternately; Page Down and Down from the
// top, back to the top once at the bottom).
enum KeyCase { kEndHome = 0, kPageDown = 1, kDown = 2 };

void BM_ListKeys(benchmark::State& state) {
    App();
    const int rows = static_cast<int>(state.range(0));
    const auto what = static_cast<KeyCase>(state.range(1));
    FillUserList(rows);
    g_nPort = 0;
    CAdminDlg dlg;
    QTimer::singleShot(0, [&] {
        QAbstractItemView* view = ShowListWithColumns(dlg, state);
        if (!view)
            return;
        view->setFocus();
        QCoreApplication::processEvents();
        auto press = [view](Qt::Key key) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &down);
            QCoreApplication::sendEvent(view, &up);
            view->viewport()->repaint();
        };
        press(Qt::Key_Home);
        bool atEnd = false;
        for (auto _ : state) {
            switch (what) {
                case kEndHome:
                    press(atEnd ? Qt::Key_Home : Qt::Key_End);
                    atEnd = !atEnd;
                    break;
                case kPageDown:
                case kDown:
                    press(what == kPageDown ? Qt::Key_PageDown : Qt::Key_Down);
                    if (view->currentIndex().row() == rows - 1)
                        press(Qt::Key_Home);
                    break;
            }
        }
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

BENCHMARK(BM_ListKeys)
    ->ArgsProduct({{10000, 1000000}, {kEndHome, kPageDown, kDown}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

const bool registered = [] {
    for (const char* rows : {"10000", "100000", "1000000"}) {
        const std::string r(rows);
        tavrel_bench::AddRatio(
            "RefreshUserListView " + r + " rows after a fetch / copy into a vector",
            "BM_RefreshUserListView/" + r + "/0", "BM_CopyStringsIntoVector/" + r, 1.5);
        tavrel_bench::AddRatio(
            "RefreshUserListView " + r + " rows, every name changed / copy into a vector",
            "BM_RefreshUserListView/" + r + "/1", "BM_CopyStringsIntoVector/" + r, 0.0,
            tavrel_bench::Goal::Report);
        tavrel_bench::AddRatio(
            "RefreshUserListView " + r + " rows, UserList unchanged / copy into a vector",
            "BM_RefreshUserListView/" + r + "/2", "BM_CopyStringsIntoVector/" + r, 0.0,
            tavrel_bench::Goal::Report);
        tavrel_bench::AddRatio("RefreshUserListView " + r +
                                   " rows after a fetch and the list's paint / copy into a vector",
                               "BM_RefreshUserListView/" + r + "/4",
                               "BM_CopyStringsIntoVector/" + r, 0.0, tavrel_bench::Goal::Report);
    }
    tavrel_bench::AddRatio(
        "RefreshUserListView after a fetch, growth 1,000,000 / 100,000 rows (at most linear: 10)",
        "BM_RefreshUserListView/1000000/0", "BM_RefreshUserListView/100000/0", 12.0);
    // A screen reader's "all children" request costs no more than a screenful's paint, and
    // the same at a million rows as at ten thousand.
    tavrel_bench::AddRatio("list's all children at 1,000,000 rows / one screenful's paint",
                           "BM_ListAccessibility/1000000/0", "BM_ListAccessibility/1000000/1", 1.0);
    tavrel_bench::AddRatio("list's all children, 1,000,000 / 10,000 rows (bounded: 1)",
                           "BM_ListAccessibility/1000000/0", "BM_ListAccessibility/10000/0", 1.5);
    return true;
}();

}  // namespace
