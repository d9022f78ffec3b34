// The main window: start-up outcomes, the list view rebuilt at every paint, closing, the
// about entry of the system menu, minimised drawing, and repainting during a slow fetch.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "admin_window.h"
#include "platform/ui/resources.h"
#include "platform/ui/wait_observer.h"
#include "support/fake_server.h"
#include "support/packet_peer.h"

namespace admin_test {
namespace {

const std::vector<Record> kThree = {
    {"u1", "pw1", "user one", 1},
    {Sjis("山田"), "pw2", Sjis("山田太郎"), 0},
    {"sato", "pw3", Sjis("佐藤花子"), 1},
};

using MainWindow = AdminTest;

TEST_F(MainWindow, StartUpShowsColumnsAndTheRowsAtTheFirstPaint) {
    const INT_PTR result = RunWindow(kThree, [&](Window& w) {
        CListCtrl& list = w.dlg.m_listUsers;
        ASSERT_EQ(list.GetColumnCount(), 3);
        const struct {
            const char* header;
            int width;
        } columns[] = {{"ユーザID", 120}, {"ユーザ名", 240}, {"共有", 40}};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(list.GetColumnText(c).bytes(), Sjis(columns[c].header)) << c;
            EXPECT_EQ(list.GetColumnWidth(c), columns[c].width) << c;
        }
        EXPECT_EQ(RowsOf(list), RowsFor(kThree));
        // The view shows them too, decoded for the screen.
        auto* view = w.handle.ControlAs<QAbstractItemView>("IDC_USER_LIST");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->model()->rowCount(), 3);
        EXPECT_EQ(view->model()->index(1, 1).data().toString(), QString::fromUtf8("山田太郎"));
        EXPECT_EQ(view->model()->index(2, 2).data().toString(), QString::fromUtf8("共有"));
        // TRUE from OnInitDialog: the exit button, first tab stop, has the focus.
        EXPECT_EQ(w.handle.FocusName(), "IDOK");
        // Both icons are the program's icon.
        EXPECT_NE(w.dlg.GetIcon(TRUE), nullptr);
        EXPECT_EQ(w.dlg.GetIcon(TRUE), platform::LoadIconResource(IDR_MAINFRAME));
        EXPECT_EQ(w.dlg.GetIcon(FALSE), w.dlg.GetIcon(TRUE));
        EXPECT_EQ(w.dlg.SendMessage(WM_QUERYDRAGICON),
                  reinterpret_cast<LRESULT>(platform::LoadIconResource(IDR_MAINFRAME)));
    });
    EXPECT_EQ(result, kClosedByTest);
    EXPECT_EQ(server.Connections(), std::vector<std::string>{ListRequest()});
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(MainWindow, OnInitDialogInsertsNoRowTheFirstPaintDoes) {
    server.Play({Answer(ListReply(kThree))});
    CAdminDlg dlg;
    PaintCounter paints(dlg);
    int rowsAtFirstPaint = -1;
    paints.beforePaint = [&] {
        if (rowsAtFirstPaint < 0)
            rowsAtFirstPaint = dlg.m_listUsers.GetItemCount();
    };
    driver.OnNextDialog("IDD_ADMIN_DIALOG", [&](gui_test::DialogHandle&) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count() > 0; }, 5000));
        EXPECT_EQ(dlg.m_listUsers.GetItemCount(), 3);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(UserList.GetSize(), 3);
    EXPECT_EQ(rowsAtFirstPaint, 0);
}

TEST_F(MainWindow, RefusedLoginIsReportedBeforeTheWindowWhichOpensWithoutColumns) {
    server.Play({RefuseLogin()});
    bool windowVisibleAtMessage = true;
    boxes.onShow = [&](const CString&) {
        windowVisibleAtMessage = false;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "IDD_ADMIN_DIALOG" && top->isVisible())
                windowVisibleAtMessage = true;
    };
    RunWindowAsScripted([&](Window& w) {
        EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis("パスワードが一致しません")});
        EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 0);
        EXPECT_EQ(w.dlg.m_listUsers.GetItemCount(), 0);
        // The buttons still open their dialogs.
        driver.OnNextDialog("IDD_USERINFO", [](gui_test::DialogHandle& d) { d.Click("IDCANCEL"); });
        w.Click("IDC_ADD_USER");
        driver.OnNextDialog("IDD_ADMIN_PASSWORD",
                            [](gui_test::DialogHandle& d) { d.Click("IDCANCEL"); });
        w.Click("IDC_CHANGE_PASSWORD");
    });
    EXPECT_FALSE(windowVisibleAtMessage);
    EXPECT_EQ(driver.Shown(),
              (std::vector<std::string>{"IDD_ADMIN_DIALOG", "IDD_USERINFO", "IDD_ADMIN_PASSWORD"}));
    EXPECT_EQ(server.Connections(), std::vector<std::string>{LoginBytes(kAdminPassword)});
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(MainWindow, AListBrokenAtStartUpStillGetsItsColumnsAndShowsWhatArrivedWhole) {
    const struct {
        const char* name;
        bool reset;
        const char* message;
    } cases[] = {
        {"reset", true, "サーバーとの接続が異常終了しました。"},
        {"end of stream", false, "サーバーとの接続が切断されました。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        // Count 3, one whole record, and part of the second.
        Session broken =
            Answer(Int32(3) + Line("u1") + Line("pw1") + Line("user one") + Int32(1) + Line("u2"));
        broken.resetAfterReply = c.reset;
        broken.endAfterReply = !c.reset;
        server.Play({broken});
        RunWindowAsScripted([&](Window& w) {
            EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis(c.message)});
            EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 3);
            EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor({kThree[0]}));
            // Later lists show too.
            server.Play({Answer(Int32(1)), Answer(ListReply(kThree))});
            w.Select({0});
            w.Click("IDC_DELETE_USER");
            EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(kThree));
        });
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
}

// The peak of the process's resident memory from `Reset` on, in MiB.
struct PeakMemory {
    static void Reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
    static long MiB() {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6)) / 1024;
        return -1;
    }
};

// A list that never ends, at start-up: one message, the window opens with its columns and
// the records that arrived before the bound, and its memory stays near the bound (4 MiB
// here; the client's own 1 GiB with TAVREL_ENDLESS_LIST_FULL=1, as scripts/reliability.sh).
TEST_F(MainWindow, AnEndlessListAtStartUpEndsAtTheBoundWithOneMessage) {
    const bool full = std::getenv("TAVREL_ENDLESS_LIST_FULL") != nullptr;
    if (!full)
        ListReplyBounds().bytes = 4u << 20;
    const std::size_t bound = ListReplyBounds().bytes;
    const std::string record =
        Line("user") + Line("Pl4ceH0lder12345") + Line(std::string(64, 'n')) + Int32(0);
    testing_support::FakeServer endless;
    endless.Expect([&](const testing_support::Conn& c) {
        c.ReadLine();
        c.ReadLine();
        c.Send(testing_support::LoginReply(0));
        c.Read(4);
        std::string chunk;
        while (chunk.size() < (256u << 10))
            chunk += record;
        // Until the client has gone; twice the bound at most.
        if (!c.Send(Int32(1 << 24)))
            return;
        for (std::size_t sent = 0; sent < 2 * bound && c.Send(chunk);)
            sent += chunk.size();
    });
    g_nPort = endless.port();
    PeakMemory::Reset();
    const long before = PeakMemory::MiB();
    long peak = 0;
    RunWindowAsScripted([&](Window& w) {
        peak = PeakMemory::MiB();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis("サーバーからの応答が長すぎます。")});
        EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 3);
        const int kept = UserList.GetSize();
        constexpr std::size_t kIndexEntry = 8;  // the index of a record of short fields
        EXPECT_GE((static_cast<std::size_t>(kept) + 1) * (record.size() + kIndexEntry), bound);
        EXPECT_LE(static_cast<std::size_t>(kept) * (record.size() + kIndexEntry),
                  bound + (256u << 10));
        ASSERT_EQ(w.dlg.m_listUsers.GetItemCount(), kept);
        EXPECT_EQ(w.dlg.m_listUsers.GetItemText(kept - 1, 0).bytes(), "user");
    });
    ListReplyBounds() = ListBounds{};
    // The bound, the sanitizer's shadow of it (an eighth), the window's own widgets and the
    // sanitizer's quarantine of the test's strings.
    EXPECT_LT(peak - before, static_cast<long>((bound + bound / 8) >> 20) + 64)
        << "MiB above the start";
    std::printf(
        "figure: the window against an endless list: peak %ld MiB, %ld MiB above the "
        "window before it (bound %zu MiB)\n",
        peak, peak - before, bound >> 20);
}

TEST_F(MainWindow, PortZeroOpensTheWindowWithoutColumnsAfterSayingWhy) {
    g_nPort = 0;
    RunWindowAsScripted([&](Window& w) {
        EXPECT_EQ(w.dlg.m_listUsers.GetColumnCount(), 0);
        EXPECT_EQ(w.dlg.m_listUsers.GetItemCount(), 0);
    });
    EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis("サーバーと接続できません")});
    EXPECT_TRUE(server.Connections().empty());
}

TEST_F(MainWindow, EveryPaintRebuildsTheRowsFromUserListAndDropsTheSelection) {
    RunWindow(kThree, [&](Window& w) {
        CListCtrl& list = w.dlg.m_listUsers;
        // A paint with UserList unchanged: the same rows, and still no selection after.
        w.Select({0, 2});
        ASSERT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
        w.Repaint();
        EXPECT_EQ(RowsOf(list), RowsFor(kThree));
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
        // As many records as before, one of them different: the rows follow.
        std::vector<Record> three = kThree;
        three[1].userName = "renamed";
        SetUserList(three);
        w.Repaint();
        EXPECT_EQ(RowsOf(list), RowsFor(three));
        w.Select({0, 2});
        ASSERT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
        // The rows read UserList itself; its new count reaches them with the next paint.
        std::vector<Record> two = {kThree[2], {"new", "", "new user", 0}};
        SetUserList(two);
        EXPECT_EQ(list.GetItemCount(), 3);
        w.Repaint();
        EXPECT_EQ(RowsOf(list), RowsFor(two));
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
        // An empty list empties the view.
        UserList.RemoveAll();
        w.Repaint();
        EXPECT_EQ(list.GetItemCount(), 0);
    });
}

// What the screen shows of `w` once pending paints are done: on the offscreen platform the
// window's backing store, the pixels last painted, not a fresh rendering.
QImage OnScreen(QWidget* w) {
    Window::Settle();
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage();
}

// A refresh to as many records with other contents: what the screen shows is the new rows,
// as a fresh painting of the list draws them (row i is what UserList element i holds, so a
// modify or delete hits the account on screen), not the rows painted before.
TEST_F(MainWindow, ARefreshToAsManyOtherRecordsIsWhatTheScreenShows) {
    RunWindow(kThree, [&](Window& w) {
        auto* view = w.handle.ControlAs<QAbstractItemView>("IDC_USER_LIST");
        ASSERT_NE(view, nullptr);
        QWidget* cells = view->viewport();
        const QImage before = OnScreen(cells);
        std::vector<Record> other = {kThree[2], kThree[0], {"u9", "", "someone else", 1}};
        ASSERT_EQ(other.size(), kThree.size());
        SetUserList(other);
        w.dlg.RefreshUserListView();  // as a command does after fetching the list again
        const QImage shown = OnScreen(cells);
        cells->repaint();
        const QImage fresh = OnScreen(cells);
        EXPECT_NE(fresh, before) << "the new rows look different";
        EXPECT_EQ(shown, fresh) << "the screen still shows the rows painted before the refresh";
        EXPECT_EQ(ViewRowsOf(w), Shown(RowsFor(other)));
    });
}

TEST_F(MainWindow, AnExposureRunsThePaintHandlerOnceAndChildRepaintsDoNot) {
    RunWindow(kThree, [&](Window& w) {
        CListCtrl& list = w.dlg.m_listUsers;
        PaintCounter paints(w.dlg);
        w.Select({1});
        Window::Settle();
        ASSERT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
        const int before = paints.count();
        // What the window system sends when another window moves off part of the window.
        QWindow* window = w.widget()->windowHandle();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isExposed());
        QExposeEvent uncovered(QRegion(10, 10, 60, 40));
        QCoreApplication::sendEvent(window, &uncovered);
        Window::Settle();
        EXPECT_EQ(paints.count(), before + 1) << "one paint, and no loop after it";
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1) << "the rebuild drops the selection";
        EXPECT_EQ(RowsOf(list), RowsFor(kThree));
        // A button pressed, the focus moved, the list repainted: no paint of the window.
        w.Select({2});
        Window::Settle();
        const int settled = paints.count();
        QTest::mousePress(w.handle.Control("IDC_ADD_USER"), Qt::LeftButton);
        w.handle.Control("IDC_ADD_USER")->repaint();
        QTest::mouseRelease(w.handle.Control("IDC_ADD_USER"), Qt::LeftButton, {}, QPoint(-5, -5));
        w.handle.Key(Qt::Key_Tab);
        w.handle.Control("IDC_USER_LIST")->repaint();
        Window::Settle();
        EXPECT_EQ(paints.count(), settled);
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    });
}

// Under a real X server (the gui_x11 test runs this under Xvfb): a window of its own is
// shown over part of the main window and taken away again. The server sends the exposure,
// which Qt alone would answer from its stored picture.
TEST_F(MainWindow, X11UncoveringTheWindowRunsThePaintHandler) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server (see the gui_x11 test)";
    RunWindow(kThree, [&](Window& w) {
        CListCtrl& list = w.dlg.m_listUsers;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.widget()));
        PaintCounter paints(w.dlg);
        w.Select({1});
        Window::Settle();
        ASSERT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
        QWidget cover(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        cover.setAttribute(Qt::WA_ShowWithoutActivating);
        cover.setGeometry(QRect(w.widget()->mapToGlobal(QPoint(20, 20)), QSize(120, 80)));
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        const int covered = paints.count();
        cover.hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count() > covered; }, 5000))
            << "the uncovered window was not painted";
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
        // Painted once, and quiet after: the rebuild does not paint the window again.
        QTest::qWait(400);
        EXPECT_EQ(paints.count(), covered + 1);
    });
}

TEST_F(MainWindow, CellTexts) {
    // A name of 150 double-byte characters (300 bytes) and one led by a single byte.
    std::string wide;
    for (int i = 0; i < 150; ++i)
        wide += Sjis("あ");
    const struct {
        Record record;
        Row shown;
    } cases[] = {
        {{"s1", "", "shared", 1}, {"s1", "shared", Sjis("共有")}},
        {{"s0", "", "plain", 0}, {"s0", "plain", ""}},
        {{"s2", "", "two", 2}, {"s2", "two", ""}},
        {{"sm", "", "minus one", -1}, {"sm", "minus one", ""}},
        {{"100%d%s", "", "%s%n%%", 1}, {"100%d%s", "%s%n%%", Sjis("共有")}},
        {{"", "", "", 0}, {"", "", ""}},
        {{"w", "", wide, 0}, {"w", wide.substr(0, 258), ""}},
        {{"a" + wide, "", "a" + wide, 0},
         {("a" + wide).substr(0, 259), ("a" + wide).substr(0, 259), ""}},
        {{"\x87\x90", "", "\x81\xE0", 0}, {"\x87\x90", "\x81\xE0", ""}},
    };
    std::vector<Record> records;
    std::vector<Row> expected;
    for (const auto& c : cases) {
        records.push_back(c.record);
        expected.push_back(c.shown);
    }
    RunWindow(records, [&](Window& w) {
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), expected);
        EXPECT_EQ(ViewRowsOf(w), Shown(expected)) << "what the view draws";
    });
}

// The rows are UserList's elements after every paint, whatever replaced UserList: the same
// count with other bytes, fewer (with a name cut to the cell buffer), more, none.
TEST_F(MainWindow, EveryPaintShowsUserListAsItIsNow) {
    const std::vector<std::vector<Record>> lists = {
        {{"x1", "", Sjis("別名"), 0}, {"x2", "", "", 1}, {"x3", "", "three", 0}},
        {{"only", "", std::string(300, 'n'), 1}},
        {kThree[2], kThree[1], kThree[0], {"4", "", "4", 1}},
        {},
    };
    RunWindow(kThree, [&](Window& w) {
        for (const auto& list : lists) {
            SCOPED_TRACE(list.size());
            SetUserList(list);
            w.Repaint();
            w.Settle();
            std::vector<Row> expected = RowsFor(list);
            for (Row& row : expected)
                std::get<1>(row).resize(std::min<std::size_t>(std::get<1>(row).size(), 259));
            EXPECT_EQ(RowsOf(w.dlg.m_listUsers), expected);
            EXPECT_EQ(ViewRowsOf(w), Shown(expected));
        }
    });
}

TEST_F(MainWindow, EnterOnTheListClosesTheWindowWithOk) {
    const INT_PTR result = RunWindow(kThree, [&](Window& w) {
        w.Select({1});
        w.handle.Control("IDC_USER_LIST")->setFocus();
        w.handle.PressEnter();
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(MainWindow, TheSystemMenuCloseEndsTheWindowWithCancel) {
    const INT_PTR result =
        RunWindow(kThree, [&](Window& w) { w.dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(driver.Shown(), std::vector<std::string>{"IDD_ADMIN_DIALOG"});
}

TEST_F(MainWindow, TheAboutEntryOpensTheAboutBoxForEveryLowNibble) {
    RunWindow(kThree, [&](Window& w) {
        CMenu* menu = w.dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const auto& items = menu->Items();
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[items.size() - 2].flags & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(items.back().id, IDM_ABOUTBOX);
        EXPECT_EQ(items.back().text.bytes(), Sjis("TavrelAdmin のﾊﾞｰｼﾞｮﾝ情報(&A)..."));

        for (UINT id = 0x0010; id <= 0x001F; ++id) {
            driver.OnNextDialog("IDD_ABOUTBOX", [](gui_test::DialogHandle& d) { d.Click("IDOK"); });
            w.dlg.SendMessage(WM_SYSCOMMAND, id, 0);
        }
        // Other commands are the platform's: 0x0020 does nothing, the window stays open.
        w.dlg.SendMessage(WM_SYSCOMMAND, 0x0020, 0);
        EXPECT_EQ(platform::test::ModalDialogs().back(), &w.dlg);
    });
    EXPECT_EQ(driver.Shown().size(), 17u);
    EXPECT_EQ(std::count(driver.Shown().begin(), driver.Shown().end(), "IDD_ABOUTBOX"), 16);
}

TEST_F(MainWindow, MinimisedPaintDrawsTheIconCentredWithTruncation) {
    const struct {
        int cx, cy;
        int x, y;
    } cases[] = {
        {100, 50, 34, 9}, {20, 50, -5, 9}, {33, 33, 1, 1}, {31, 31, 0, 0}, {0, 0, -15, -15},
    };
    RunWindow(kThree, [&](Window& w) {
        platform::test::SetIconic(w.dlg, true);
        SetUserList({});  // a rebuild would empty the rows
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
            platform::test::SetClientSize(w.dlg, std::make_pair(c.cx, c.cy));
            platform::test::RecordPainting(true);
            w.dlg.SendMessage(WM_PAINT);
            const auto& calls = platform::test::RecordedPainting();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].kind, platform::test::PaintCall::EraseIconBackground);
            EXPECT_EQ(calls[1].kind, platform::test::PaintCall::DrawIcon);
            EXPECT_EQ(calls[1].x, c.x);
            EXPECT_EQ(calls[1].y, c.y);
            EXPECT_EQ(calls[1].icon, platform::LoadIconResource(IDR_MAINFRAME));
        }
        // The rows read UserList as it is now, but their count is still the last rebuild's.
        EXPECT_EQ(w.dlg.m_listUsers.GetItemCount(), 3) << "no rebuild while minimised";
        platform::test::SetIconic(w.dlg, std::nullopt);
        platform::test::SetClientSize(w.dlg, std::nullopt);
    });
}

TEST_F(MainWindow, ARebuildCausesNoFurtherPaintOfTheWindow) {
    RunWindow(kThree, [&](Window& w) {
        PaintCounter paints(w.dlg);
        // Let whatever the first paint left behind settle, then paint once more.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        w.Repaint();
        const int afterRepaint = paints.count();
        ASSERT_GE(afterRepaint, 1);
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(paints.count(), afterRepaint);
        // Nor does a control's own repaint, so a selection survives the press of a button.
        w.Select({1});
        auto* button = w.handle.ControlAs<QAbstractButton>("IDC_DELETE_USER");
        ASSERT_NE(button, nullptr);
        QTest::mousePress(button, Qt::LeftButton);
        w.handle.Control("IDOK")->setFocus();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        button->setDown(false);
        EXPECT_EQ(paints.count(), afterRepaint);
        EXPECT_EQ(w.dlg.m_listUsers.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(kThree));
    });
}

TEST_F(MainWindow, RowsReadSoFarShowWhenTheWindowRepaintsDuringTheFetch) {
    const std::vector<Record> after = {
        kThree[0], kThree[1], {"third", "", "3", 0}, {"fourth", "", "4", 1}};
    const std::string list = ListReply(after);
    const std::size_t firstTwo =
        4 + (Line("u1") + Line("pw1") + Line("user one") + Int32(1)).size() +
        (Line(Sjis("山田")) + Line("pw2") + Line(Sjis("山田太郎")) + Int32(0)).size();
    RunWindow(kThree, [&](Window& w) {
        server.Play({Answer(Int32(1)), Session{0, list, firstTwo}});
        std::vector<Row> midRows;
        int midViewRows = -1;
        auto previous = platform::SetWaitObserver([&] {
            if (!midRows.empty() || !server.Holding() || UserList.GetSize() != 2)
                return;
            w.Repaint();
            midRows = RowsOf(w.dlg.m_listUsers);
            auto* view = w.handle.ControlAs<QAbstractItemView>("IDC_USER_LIST");
            midViewRows = view ? view->model()->rowCount() : -1;
            server.Release();
        });
        w.Select({2});
        w.Click("IDC_DELETE_USER");
        platform::SetWaitObserver(previous);
        EXPECT_EQ(midRows, RowsFor({after[0], after[1]}));
        EXPECT_EQ(midViewRows, 2);
        EXPECT_EQ(RowsOf(w.dlg.m_listUsers), RowsFor(after));
    });
    EXPECT_EQ(
        server.Connections(),
        (std::vector<std::string>{ListRequest(), Sent(Int32(9) + Line("sato")), ListRequest()}));
}

}  // namespace
}  // namespace admin_test
