// A server that misbehaves: the client reports one clear message, keeps only whole
// records, never hangs, and its memory stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/dispatch.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "support/cp932.h"
#include "support/fake_server.h"
#include "support/packet_peer.h"
#include "support/recording_presenter.h"
#include "support/system.h"
#include "support/timeouts.h"

using testing_support::Conn;
using testing_support::FakeServer;
using testing_support::Int32;
using testing_support::Line;
using testing_support::LoginReply;
using testing_support::RecordingPresenter;
using testing_support::Sjis;

namespace {

std::string Record(const std::string& id, int shared) {
    return Line(id) + Line("Pl4ceH0lder12345") + Line("name " + id) + Int32(shared);
}

// Logs in and sends the list code on the server's side, then runs `rest`.
FakeServer::Script AfterListRequest(std::function<void(const Conn&)> rest) {
    return [rest](const Conn& c) {
        c.ReadLine();
        c.ReadLine();
        c.Send(LoginReply(0));
        if (c.Read(4) != Int32(11))
            return;
        rest(c);
    };
}

// The read time-out of a case that must not time out: far beyond any pause of a busy machine.
constexpr int kPatientMs = 30000;

class HostileServer : public ::testing::Test {
protected:
    testing_support::ScopedTimeouts timeouts;  // put back after each test

    void SetUp() override {
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = "pw";
        timeouts->readMs = kPatientMs;
        UserList.RemoveAll();
    }
    void TearDown() override { ListReplyBounds() = ListBounds{}; }

    // The main window's start-up exchange, run as the platform runs a handler.
    bool FetchList() {
        return platform::Guarded([] {
            CAdminSocket s;
            if (s.ConnectToServer() && s.Login())
                s.RequestUserList();
        });
    }

    FakeServer server;
    RecordingPresenter boxes;
};

const std::string kValid = Int32(3) + Record("a", 1) + Record("b", 0) + Record("c", 1);

TEST_F(HostileServer, MisbehavioursGiveOneMessageAndOnlyWholeRecords) {
    const std::string cut = Sjis("サーバーとの接続が切断されました。");
    const std::string reset = Sjis("サーバーとの接続が異常終了しました。");
    const std::string silent = Sjis("サーバーからの応答がありません。タイムアウトしました。");
    const std::string endless = Sjis("サーバーからの応答が長すぎます。");
    const std::size_t twoRecords = 4 + 2 * Record("a", 1).size();
    const struct {
        const char* what;
        std::function<void(const Conn&)> behaviour;
        std::string message;  // empty: the fetch succeeds
        int records;          // whole records sent before the fault
        bool exact = true;    // false: a reset may discard bytes already sent
    } cases[] = {
        {"garbage after a valid reply",
         [](const Conn& c) {
             c.Send(kValid + "\xFF\xFEgarbage\r\n" + std::string(10000, 'g'));
             c.WaitForClose();
         },
         "", 3},
        {"count at the record bound (2^24) with little data",
         [](const Conn& c) { c.Send(Int32(1 << 24) + Record("a", 1)); }, cut, 1},
        {"count 2^31-1, above the record bound: refused before any record",
         [](const Conn& c) {
             c.Send(Int32(INT_MAX) + Record("a", 1));
             c.WaitForClose();
         },
         endless, 0},
        {"stops and stays silent",
         [twoRecords](const Conn& c) {
             c.Send(kValid.substr(0, twoRecords + 3));
             c.WaitForClose();
         },
         silent, 2},
        {"reset in the middle of the records",
         [twoRecords](const Conn& c) {
             c.Send(kValid.substr(0, twoRecords + 5));
             c.Reset();
         },
         reset, 2, false},
        {"a line that never ends",
         [](const Conn& c) {
             const std::string chunk(64 * 1024, 'x');
             c.Send(Int32(1));
             for (int i = 0; i < 64 && c.Send(chunk); ++i) {
             }
         },
         endless, 0},
    };
    for (const auto& c : cases) {
        if (c.message == reset && testing_support::RunsUnderWine())
            continue;  // Wine's sockets end a reset connection as an orderly close
        server.Expect(AfterListRequest(c.behaviour));
        boxes.texts.clear();
        // Only the silent server is waited out; every other case ends on what the server
        // sent, which a busy machine may hold back for longer than that short wait.
        timeouts->readMs = c.message == silent ? 300 : kPatientMs;
        const long before = testing_support::ResidentKb();
        EXPECT_EQ(FetchList(), c.message.empty()) << c.what;
        EXPECT_LT(testing_support::ResidentKb() - before, 64 * 1024)
            << c.what << ": memory must stay bounded";
        if (c.message.empty())
            EXPECT_TRUE(boxes.texts.empty()) << c.what;
        else
            EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.what;
        if (c.exact) {
            ASSERT_EQ(UserList.GetSize(), c.records) << c.what;
        } else {
            ASSERT_LE(UserList.GetSize(), c.records) << c.what;
        }
        for (int i = 0; i < UserList.GetSize(); ++i)
            EXPECT_EQ(UserList[i].m_strUserName.bytes(), "name " + std::string(1, 'a' + i));
    }
}

// A list that never ends ends at the client's bounds (lowered here from 2^24 records and
// 1 GiB) with one message; what is held then stays within the byte bound, and a list that
// fits the bounds exactly is whole.
TEST_F(HostileServer, EndlessListsEndAtTheBoundsWithOneMessage) {
    const std::string tooLong = Sjis("サーバーからの応答が長すぎます。");
    constexpr std::size_t kBytes = 4u << 20;
    const std::string small = Record("a", 1);
    const std::string large = Line(std::string(64u << 10, 'i')) + Line("pw") +
                              Line(std::string(64u << 10, 'n')) + Int32(0);
    // The index a record takes: 8 bytes, 16 more with a field of 1024 bytes or more.
    const auto indexEntry = [&small](const std::string& record) -> std::size_t {
        return &record == &small ? 8 : 24;
    };
    const struct {
        const char* what;
        ListBounds bounds;
        int count;
        const std::string& record;
        std::size_t sent;  // records the server sends at most (then it closes)
        bool cut;          // the bound ends the list
        int records;       // whole records kept; -1: as many as fit the byte bound
    } cases[] = {
        {"count at the record bound", {1000, kBytes}, 1000, small, 1000, false, 1000},
        {"count above the record bound", {1000, kBytes}, 1001, small, 1001, true, 0},
        {"endless small records",
         {1 << 24, kBytes},
         1 << 24,
         small,
         8 * kBytes / small.size(),
         true,
         -1},
        {"endless long records",
         {1 << 24, kBytes},
         1 << 24,
         large,
         8 * kBytes / large.size(),
         true,
         -1},
        {"long records that just fit",
         {1 << 24, kBytes},
         static_cast<int>(kBytes / (large.size() + indexEntry(large))),
         large,
         kBytes / (large.size() + indexEntry(large)),
         false,
         -1},
    };
    for (const auto& c : cases) {
        ListReplyBounds() = c.bounds;
        server.Expect(AfterListRequest([&c](const Conn& conn) {
            if (!conn.Send(Int32(c.count)))
                return;
            // Whole records in sends of about 64 KiB, until the client has gone.
            const std::size_t perSend = std::max<std::size_t>(1, (64u << 10) / c.record.size());
            std::string chunk;
            for (std::size_t i = 0; i < perSend; ++i)
                chunk += c.record;
            for (std::size_t sent = 0; sent < c.sent; sent += perSend) {
                const std::size_t n = std::min(perSend, c.sent - sent);
                if (!conn.Send(n == perSend ? chunk : chunk.substr(0, n * c.record.size())))
                    return;
            }
            conn.WaitForClose();
        }));
        UserList.RemoveAll();
        UserList.FreeExtra();
        boxes.texts.clear();
        const long before = testing_support::ResidentKb();
        EXPECT_EQ(FetchList(), !c.cut) << c.what;
        const long held = testing_support::ResidentKb() - before;
        EXPECT_EQ(boxes.texts,
                  c.cut ? std::vector<std::string>{tooLong} : std::vector<std::string>{})
            << c.what;
        const auto kept = static_cast<std::size_t>(UserList.GetSize());
        const std::size_t keptBytes = kept * (c.record.size() + indexEntry(c.record));
        // Reads stop at the bound; only the index of the records of the last read may pass it.
        EXPECT_LE(keptBytes, c.bounds.bytes + (256u << 10)) << c.what;
        if (c.records >= 0)
            EXPECT_EQ(UserList.GetSize(), c.records) << c.what;
        else if (c.cut)  // cut when the bound is reached: less than a record short of it
            EXPECT_GE(keptBytes + c.record.size(), c.bounds.bytes) << c.what;
        else
            EXPECT_EQ(UserList.GetSize(), c.count) << c.what;
        // The sanitizer's quarantine holds the test's own freed strings too.
        EXPECT_LT(held, static_cast<long>(c.bounds.bytes / 1024) + 16 * 1024)
            << c.what << ": memory near the bound";
        for (int i = 0; i < UserList.GetSize(); i += 97)
            ASSERT_EQ(UserList.View(i).password, c.record == small ? "Pl4ceH0lder12345" : "pw");
    }
}

TEST_F(HostileServer, ValidListCutAtEveryOffset) {
    const std::size_t recordSize = Record("a", 1).size();
    for (std::size_t cut = 0; cut < kValid.size(); ++cut) {
        server.Expect(AfterListRequest([cut](const Conn& c) { c.Send(kValid.substr(0, cut)); }));
        UserList.RemoveAll();
        boxes.texts.clear();
        EXPECT_FALSE(FetchList()) << cut;
        EXPECT_EQ(boxes.texts.size(), 1u) << "one message, cut at " << cut;
        const int whole = cut < 4 ? 0 : static_cast<int>((cut - 4) / recordSize);
        EXPECT_EQ(UserList.GetSize(), whole) << "cut at " << cut;
    }
}

TEST_F(HostileServer, LoginReplyCutShortIsReportedNotAccepted) {
    for (std::size_t cut : {0u, 1u, 3u}) {
        server.Expect([cut](const Conn& c) {
            c.ReadLine();
            c.ReadLine();
            c.Send(LoginReply(0).substr(0, cut));
        });
        boxes.texts.clear();
        EXPECT_FALSE(platform::Guarded([] {
            CAdminSocket s;
            ASSERT_EQ(s.ConnectToServer(), 1);
            s.Login();
        }));
        EXPECT_EQ(boxes.texts,
                  std::vector<std::string>{Sjis("サーバーとの接続が切断されました。")});
    }
}

}  // namespace
