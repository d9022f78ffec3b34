// Login, user list and account changes, byte for byte, against a scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/archive.h"
#include "platform/detail/system_waiter.h"
#include "platform/exception.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "support/cp932.h"
#include "support/packet_peer.h"
#include "support/recording_presenter.h"
#include "support/timeouts.h"

using testing_support::Int32;
using testing_support::Line;
using testing_support::LoginReply;
using testing_support::PacketPeer;
using testing_support::RecordingPresenter;
using testing_support::Sjis;

namespace {

// Each test gets its own socket, a scripted peer on its other end and a recorder for message
// boxes. Most tests run on one thread: they queue the server's reply with peer.Send, call a
// request on the socket, then compare what the peer received, packet by packet. Replies too large
// to queue up front come from a second thread instead. Settings and UserList are globals, so SetUp
// resets them before each test.
class Exchange : public ::testing::Test {
protected:
    testing_support::ScopedTimeouts timeouts;  // put back after each test

    void SetUp() override {
        // The server name is not only connection data here: the failure messages checked further
        // down end with it.
        g_strServer = "host01";
        g_nPort = 4000;
        g_strAdminPassword = "secret";
        // The list is global and outlives a test, so records left by an earlier one would spoil
        // the size checks.
        UserList.RemoveAll();
        // Bounds a read whose reply is missing, so a broken exchange fails after 2 s instead of
        // hanging.
        timeouts->readMs = 2000;
    }

    // Must stay declared before peer, which is constructed from it. Members are destroyed in
    // reverse order, so the peer also goes first.
    CAdminSocket socket;
    PacketPeer peer{socket};
    RecordingPresenter boxes;
};

// Builds one record as the server sends it: three lines, each ended by CR LF, then the flag as
// four raw bytes with no terminator. Record("u1", "pw", "name", 1) is 4 + 4 + 6 + 4 = 18 bytes.
std::string Record(const std::string& id, const std::string& pw, const std::string& name,
                   int shared) {
    return Line(id) + Line(pw) + Line(name) + Int32(shared);
}

TEST_F(Exchange, LoginSendsAccountAndPasswordInOneFlush) {
    // The reply has to be waiting before the call, because Login sends and then reads on this same
    // thread.
    peer.Send(LoginReply(0));
    EXPECT_EQ(socket.Login(), 1);
    // A vector with one element checks the flush as well as the bytes: a flush between the two
    // lines would show up as two packets.
    EXPECT_EQ(peer.Packets(), std::vector<std::string>{"admin\r\nsecret\r\n"});
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Exchange, LoginWithEmptyPasswordSendsBareLineEnd) {
    g_strAdminPassword = "";
    peer.Send(LoginReply(0));
    socket.Login();
    EXPECT_EQ(peer.Packets(), std::vector<std::string>{"admin\r\n\r\n"});
}

TEST_F(Exchange, LoginRefusesAPasswordThatCannotTravelAsOneLineAndSendsNothing) {
    // Covers CR, LF and NUL, at the end, in the middle and alone. The NUL case passes its length,
    // since a plain C string would stop at "p" and be a valid password.
    for (const CString& password :
         {CString("secret\r\n"), CString("a\rb"), CString("\n"), CString("p\0w", 3)}) {
        g_strAdminPassword = password;
        CAdminSocket s;
        PacketPeer p(s);
        // An accepting reply is queued on purpose, so a result of 0 can only come from the
        // client's own refusal.
        p.Send(LoginReply(0));
        EXPECT_EQ(s.Login(), 0);
        EXPECT_TRUE(p.Packets().empty()) << "nothing may be sent";
    }
    EXPECT_TRUE(boxes.texts.empty()) << "Login shows nothing";
}

// Zero and anything above it accepts the login, anything below refuses it. The extremes INT_MAX
// and INT_MIN guard against a check for particular values.
TEST_F(Exchange, LoginResultFollowsTheStatusSign) {
    const struct {
        std::int32_t status;
        int result;
    } cases[] = {{0, 1}, {1, 1}, {INT_MAX, 1}, {-1, 0}, {-3, 0}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        // A new socket for each case keeps the unread bytes of one reply from being taken as the
        // status of the next.
        CAdminSocket s;
        PacketPeer p(s);
        // A clock with an invalid-date status and any date changes nothing.
        p.Send(Int32(c.status) + std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0", 8) + Int32(1));
        EXPECT_EQ(s.Login(), c.result) << "status " << c.status;
    }
}

TEST_F(Exchange, LoginStatusThatArrivedWholeDecidesEvenWithoutClock) {
    for (std::int32_t status : {-1, 0}) {
        CAdminSocket s;
        PacketPeer p(s);
        // Sends 9 bytes: the 4 of the status and 5 of the 12 that should follow. Running out of
        // data after the status must not turn a decided login into an exception.
        p.Send(Int32(status) + std::string(5, '\0'));  // clock cut short, then the end
        p.EndStream();
        EXPECT_EQ(s.Login(), status < 0 ? 0 : 1);
    }
}

TEST_F(Exchange, LoginStatusCutShortIsABrokenConnectionNotAnAcceptance) {
    // Both bytes are zero on purpose. If the missing half were filled with zeros, the status would
    // read as 0, which is an acceptance.
    peer.Send(std::string("\x00\x00", 2));
    peer.EndStream();
    try {
        socket.Login();
        FAIL() << "a status cut short must not decide the login";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST_F(Exchange, SilentServerTimesOut) {
    // Replaces the 2000 ms from SetUp to keep the test short; the timeouts member restores the
    // setting afterwards.
    timeouts->readMs = 100;
    try {
        socket.Login();
        FAIL();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::timeout);
    }
}

// The whole time-out is waited out, and no more: the system's own wait (poll, select), as a
// program without windows uses it (tavrelctl), gets the time-out in its own unit. Should the
// wait overrun, the peer ends the stream after 6 s, so the test ends either way.
TEST_F(Exchange, ASilentServerIsWaitedForTheWholeTimeOutAndNoLonger) {
    platform::Timeouts().readMs = 1200;
    // The waiter is global to the process. The previous one is kept so that it can be put back
    // once the wait is over; otherwise later tests would run with the system's wait.
    platform::BlockingWaiter* previous =
        platform::SetBlockingWaiter(&platform::detail::SystemWaiter());
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        // With a predicate, wait_for returns false only if done is still false after 6 s. Ending
        // the stream then makes Login fail for another cause than a time-out, so the check on
        // cause reports the overrun.
        if (!cv.wait_for(lock, std::chrono::seconds(6), [&] { return done; }))
            peer.EndStream();
    });
    const auto start = std::chrono::steady_clock::now();
    int cause = -1;
    try {
        socket.Login();
    } catch (const CArchiveException& e) {
        cause = e.m_cause;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    {
        // The flag is set under the lock so that the watchdog cannot test it, miss the
        // notification and then sleep out its 6 s.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    // A std::thread that is still joinable when destroyed terminates the program, so the join
    // comes before the checks.
    watchdog.join();
    platform::SetBlockingWaiter(previous);
    EXPECT_EQ(cause, CArchiveException::timeout);
    // Leaves 50 ms of slack below the 1200 ms set above. A time-out handed over in the wrong unit
    // fails here: 1200 taken as microseconds would end the wait after about 1 ms.
    EXPECT_GE(waited.count(), 1150);
    // Lies below the watchdog's 6 s, so a wait that only the watchdog ended fails here too.
    EXPECT_LT(waited.count(), 4000);
}

TEST_F(Exchange, ListRequestIsTheCodeAloneAndFillsUserList) {
    peer.Send(Int32(1) + Record("u1", "pw", "name", 1));
    EXPECT_EQ(socket.RequestUserList(), 1);
    // The request code is 11 as four bytes, lowest first. The length 4 is given because the string
    // contains NUL bytes, at which the one-argument constructor would stop.
    EXPECT_EQ(peer.Packets(), std::vector<std::string>{std::string("\x0B\x00\x00\x00", 4)});
    ASSERT_EQ(UserList.GetSize(), 1);
    EXPECT_EQ(UserList[0].m_strUserId.bytes(), "u1");
    EXPECT_EQ(UserList[0].m_strPassword.bytes(), "pw");
    EXPECT_EQ(UserList[0].m_strUserName.bytes(), "name");
    EXPECT_EQ(UserList[0].m_nShared, 1);
}

TEST_F(Exchange, ListRepliesAreStoredAsSent) {
    const std::string jp = Sjis("山田 太郎") + "\x87\x90\x81\xE0";  // bytes kept as they are
    // Lines end only at CR LF, and the flag is taken as four bytes whatever they hold. The flag
    // 0x0A0D0A0D travels as 0D 0A 0D 0A, two line ends to a reader that scans for them, and the
    // field "c\r" travels as 63 0D 0D 0A, where the first CR belongs to the text. A count of zero
    // or less gives an empty list, even with a record behind it.
    const struct {
        const char* what;
        std::string reply;
        std::vector<std::pair<std::string, int>> expected;  // user ID, shared flag
    } cases[] = {
        {"count 0", Int32(0) + Record("x", "y", "z", 1), {}},
        {"negative count", Int32(-5) + Record("x", "y", "z", 1), {}},
        {"flags 2 and -1 kept",
         Int32(2) + Record("a", "", "", 2) + Record("b", "", "", -1),
         {{"a", 2}, {"b", -1}}},
        {"empty lines", Int32(1) + Record("", "", "", 0), {{"", 0}}},
        {"duplicates in order",
         Int32(3) + Record("d", "1", "", 0) + Record("d", "2", "", 1) + Record("c", "3", "", 0),
         {{"d", 0}, {"d", 1}, {"c", 0}}},
        {"trailing bytes ignored",
         Int32(1) + Record("t", "", "", 0) + "garbage\r\n\xFF\xFF",
         {{"t", 0}}},
        {"code page 932 bytes", Int32(1) + Record(jp, jp, jp, 0), {{jp, 0}}},
        {"bare LF is text",
         Int32(1) + Line("a\nb") + Line("") + Line("") + Int32(0),
         {{"a\nb", 0}}},
        {"flag bytes and a field that look like line ends",
         Int32(3) + Record("a", "", "", 0x0A0D0A0D) + Record("\nb", "\r", "\n\r", 1) +
             Record("c\r", "", "", 2),
         {{"a", 0x0A0D0A0D}, {"\nb", 1}, {"c\r", 2}}},
    };
    for (const auto& c : cases) {
        CAdminSocket s;
        PacketPeer p(s);
        UserList.RemoveAll();
        // Planted so that each case also shows that the fetch replaces the old list: with count 0
        // the expected size is 0, so this record must be gone.
        UserRecord stale;
        stale.m_strUserId = "stale";
        UserList.Add(stale);
        p.Send(c.reply);
        s.RequestUserList();
        ASSERT_EQ(UserList.GetSize(), static_cast<int>(c.expected.size())) << c.what;
        for (int i = 0; i < UserList.GetSize(); ++i) {
            EXPECT_EQ(UserList[i].m_strUserId.bytes(), c.expected[i].first) << c.what;
            EXPECT_EQ(UserList[i].m_nShared, c.expected[i].second) << c.what;
        }
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Exchange, ManyRecordsAcrossBufferBoundariesArriveIntact) {
    // Records of varied sizes, one longer than the archive's buffer, in odd-sized packets:
    // records that lie whole in the buffer and records that span refills read alike.
    std::string reply = Int32(600);
    // Kept for comparison, because the ID at index 300 does not follow the pattern of the others.
    std::vector<std::string> ids;
    for (int i = 0; i < 600; ++i) {
        std::string id =
            "u" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x');
        if (i == 300)
            id = std::string(9000, 'L');
        ids.push_back(id);
        reply += Record(id, std::to_string(i), i % 5 == 0 ? "a\nb" : "n", i % 3);
    }
    // 1021 is no multiple of the record sizes, so packet ends fall inside lines, between CR and LF
    // or within a flag.
    for (std::size_t at = 0; at < reply.size(); at += 1021)
        peer.Send(reply.substr(at, 1021));
    socket.RequestUserList();
    ASSERT_EQ(UserList.GetSize(), 600);
    for (int i = 0; i < 600; ++i) {
        const UserRecordView v = UserList.View(i);
        ASSERT_EQ(v.userId, ids[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(v.password, std::to_string(i)) << i;
        ASSERT_EQ(v.userName, i % 5 == 0 ? "a\nb" : "n") << i;
        ASSERT_EQ(v.shared, i % 3) << i;
    }
}

// Fetches the list while a second thread sends `reply` in packets no larger than the
// archive's buffer (a packet socket would cut larger ones). A fetch that fails closes the
// socket first, so the sends end and the failure is reported instead of hanging.
void FetchWhileFeeding(CAdminSocket& socket, PacketPeer& peer, const std::string& reply) {
    // A jthread joins in its destructor, so the feeder has finished with peer and reply, both held
    // by reference, before this function returns or throws.
    std::jthread feeder([&] {
        try {
            for (std::size_t at = 0; at < reply.size(); at += 4093)
                peer.Send(reply.substr(at, 4093));
        } catch (const std::exception&) {
            // The client closed: its failure is what the test reports.
        }
    });
    try {
        socket.RequestUserList();
    } catch (...) {
        // Has to come before the rethrow: unwinding joins the feeder, which could otherwise stay
        // blocked in a send that nobody reads.
        socket.Close();
        throw;
    }
}

// A field's length is kept exactly on either side of the longest an index entry holds
// (longer ones keep their lengths beside the index), in any field, between short records,
// whether the records were added or received.
TEST_F(Exchange, FieldLengthsAroundTheIndexEntrysLimitAreKept) {
    const std::size_t limit = CUserArray::kShortField;
    const std::size_t lengths[] = {0, 1, limit - 1, limit, limit + 1, 70000};
    struct Fields {
        std::string id, pw, name;
        int shared;
    };
    std::vector<Fields> records;
    for (std::size_t len : lengths) {
        for (int field = 0; field < 3; ++field) {
            std::string text(len, static_cast<char>('a' + field));
            if (!text.empty())
                text[0] = static_cast<char>('0' + records.size() % 10);
            Fields f{"id" + std::to_string(records.size()), "pw", "nm", static_cast<int>(len)};
            (field == 0 ? f.id : field == 1 ? f.pw : f.name) = text;
            records.push_back(f);
            records.push_back({"short" + std::to_string(records.size()), "", "s", -1});
        }
    }
    auto check = [&records](const char* how) {
        ASSERT_EQ(UserList.GetSize(), static_cast<int>(records.size())) << how;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const UserRecordView v = UserList.View(static_cast<int>(i));
            EXPECT_EQ(v.userId, records[i].id) << how << " " << i;
            EXPECT_EQ(v.password, records[i].pw) << how << " " << i;
            EXPECT_EQ(v.userName, records[i].name) << how << " " << i;
            EXPECT_EQ(v.shared, records[i].shared) << how << " " << i;
        }
    };
    UserList.RemoveAll();
    for (const Fields& f : records)
        UserList.Add(f.id, f.pw, f.name, f.shared);
    check("added");
    std::string reply = Int32(static_cast<int>(records.size()));
    for (const Fields& f : records)
        reply += Record(f.id, f.pw, f.name, f.shared);
    FetchWhileFeeding(socket, peer, reply);
    check("received");
}

TEST_F(Exchange, LongListArrivesIntactAcrossStorageBlocksAndIndexChunks) {
    // More records than one index chunk holds and several storage blocks' worth of bytes,
    // sent by a feeder in packets that split records anywhere.
    const int n = 270000;
    auto id = [](int i) { return "user" + std::to_string(i); };
    auto name = [](int i) { return std::string(static_cast<std::size_t>(i % 23), 'n'); };
    std::string reply = Int32(n);
    for (int i = 0; i < n; ++i)
        reply += Record(id(i), std::to_string(i % 1000), name(i), i);
    // Packets no larger than the archive's buffer, which a packet socket would cut.
    FetchWhileFeeding(socket, peer, reply);
    ASSERT_EQ(UserList.GetSize(), n);
    for (int i = 0; i < n; ++i) {
        const UserRecordView v = UserList.View(i);
        ASSERT_EQ(v.userId, id(i)) << i;
        ASSERT_EQ(v.password, std::to_string(i % 1000)) << i;
        ASSERT_EQ(v.userName, name(i)) << i;
        ASSERT_EQ(v.shared, i) << i;
    }
    // The array goes on after the received records.
    UserList.Add("after", "p", "n", 7);
    EXPECT_EQ(UserList.View(n).userId, "after");
    EXPECT_EQ(UserList.View(n - 1).userId, id(n - 1));

    // A second fetch reuses the first list's storage; nothing of the first shows through.
    const int m = 140000;
    std::string second = Int32(m);
    for (int i = 0; i < m; ++i)
        second += Record("s" + std::to_string(i), "", i % 2 ? "x" : "", -i);
    CAdminSocket again;
    PacketPeer againPeer(again);
    FetchWhileFeeding(again, againPeer, second);
    ASSERT_EQ(UserList.GetSize(), m);
    for (int i = 0; i < m; ++i) {
        const UserRecordView v = UserList.View(i);
        ASSERT_EQ(v.userId, "s" + std::to_string(i)) << i;
        ASSERT_EQ(v.password, "") << i;
        ASSERT_EQ(v.userName, i % 2 ? "x" : "") << i;
        ASSERT_EQ(v.shared, -i) << i;
    }
}

TEST_F(Exchange, ListCutShortKeepsOnlyWholeRecords) {
    const std::string records = Record("u1", "p1", "n1", 1) + Record("u2", "p2", "n2", 0);
    const std::string reply = Int32(2) + records;
    // The count takes 4 bytes and each record 16, so the first record ends at 20 and the whole
    // reply at 36. Cuts 4 to 19 keep no record and cuts 20 to 35 keep one.
    const std::size_t firstEnd = 4 + Record("u1", "p1", "n1", 1).size();
    for (std::size_t cut = 0; cut < reply.size(); ++cut) {
        CAdminSocket s;
        PacketPeer p(s);
        UserList.RemoveAll();
        UserRecord previous;
        previous.m_strUserId = "previous";
        UserList.Add(previous);
        p.Send(reply.substr(0, cut));
        p.EndStream();
        // The loop stops one byte short of the full reply, so each cut leaves the second record
        // incomplete and the fetch has to throw.
        EXPECT_THROW(s.RequestUserList(), CArchiveException) << "cut at " << cut;
        // The old list is dropped only once the count has arrived whole; up to that point a failed
        // fetch leaves it as it was.
        if (cut < 4) {
            // The count never arrived: the previous list stays.
            ASSERT_EQ(UserList.GetSize(), 1) << cut;
            EXPECT_EQ(UserList[0].m_strUserId.bytes(), "previous");
        } else {
            ASSERT_EQ(UserList.GetSize(), cut >= firstEnd ? 1 : 0) << "cut at " << cut;
            if (cut >= firstEnd) {
                EXPECT_EQ(UserList[0].m_strUserName.bytes(), "n1");
            }
        }
    }
}

TEST_F(Exchange, HugeCountWithLittleDataStopsAtTheEnd) {
    // The count itself is acceptable, so the failure must come from the stream's end. The record
    // that did arrive is kept.
    peer.Send(Int32(1 << 24) + Record("only", "", "", 0));  // the most records a list may have
    peer.EndStream();
    EXPECT_THROW(socket.RequestUserList(), CArchiveException);
    ASSERT_EQ(UserList.GetSize(), 1);
    EXPECT_EQ(UserList[0].m_strUserId.bytes(), "only");
}

TEST_F(Exchange, EndlessLineIsCappedNotBuffered) {
    const std::string chunk(4000, 'x');
    peer.Send(Int32(1));
    // Enough bytes without CR LF to pass the line cap; the peer keeps the rest unsent.
    std::thread feeder([this, chunk] {
        try {
            // The loop runs on past the cap by more than one chunk, so the client meets the limit
            // before the data runs out.
            for (std::size_t sent = 0; sent <= CArchive::kMaxLine + chunk.size();
                 sent += chunk.size())
                peer.Send(chunk);
        } catch (const std::exception&) {
            // The client gave up and closed: expected.
        }
    });
    try {
        socket.RequestUserList();
        ADD_FAILURE() << "an endless line must fail";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::lineTooLong);
    }
    // Closing comes before the join: the feeder may be blocked in Send, and the closed socket
    // makes that send throw, which ends the thread.
    socket.Close();
    feeder.join();
    // The count had arrived, so the list was emptied, and the unfinished line added nothing to it.
    EXPECT_EQ(UserList.GetSize(), 0);
}

TEST_F(Exchange, LinesUpToTheCapArriveWholeAndOneByteMoreFails) {
    // Records larger than a storage block, their lines exactly at the cap, and the same
    // lines one byte longer in each position.
    const std::size_t cap = CArchive::kMaxLine;
    const std::string full(cap, 'F');
    const std::string over(cap + 1, 'O');
    const struct {
        std::string id, pw, name;
        bool fits;
    } cases[] = {
        {full, full, full, true},
        {over, "p", "n", false},
        {"u", over, "n", false},
        {"u", "p", over, false},
    };
    for (const auto& c : cases) {
        CAdminSocket s;
        PacketPeer p(s);
        UserList.RemoveAll();
        // The short second record shows that reading goes on at the right byte after three lines
        // of full length.
        const std::string reply =
            Int32(2) + Record(c.id, c.pw, c.name, 5) + Record("next", "", "", 6);
        if (c.fits) {
            ASSERT_NO_THROW(FetchWhileFeeding(s, p, reply));
            ASSERT_EQ(UserList.GetSize(), 2);
            const UserRecordView v = UserList.View(0);
            EXPECT_EQ(v.userId, c.id);
            EXPECT_EQ(v.password, c.pw);
            EXPECT_EQ(v.userName, c.name);
            EXPECT_EQ(v.shared, 5);
            EXPECT_EQ(UserList.View(1).userId, "next");
        } else {
            try {
                FetchWhileFeeding(s, p, reply);
                ADD_FAILURE() << "a line over the cap must fail";
            } catch (const CArchiveException& e) {
                EXPECT_EQ(e.m_cause, CArchiveException::lineTooLong);
            }
            // One line over the cap discards the whole record, even when it is the name and both
            // earlier lines were read in full.
            EXPECT_EQ(UserList.GetSize(), 0);
        }
    }
}

TEST_F(Exchange, UserListIndexOutsideRaises) {
    UserRecord r;
    UserList.Add(r);
    EXPECT_NO_THROW(UserList.GetAt(0));
    EXPECT_THROW(UserList.GetAt(1), CInvalidArgException);
    EXPECT_THROW(UserList.GetAt(-1), CInvalidArgException);
}

TEST_F(Exchange, UserListKeepsEveryRecordAcrossItsBlocksAndIndexChunks) {
    // More records than one index chunk holds, and one larger than a storage block.
    const int n = 270000;
    const std::string big(CUserArray::kMaxField, 'B');
    for (int i = 0; i < n; ++i) {
        const std::string id = "u" + std::to_string(i);
        const std::string name = "n" + std::to_string(i);
        if (i == 40000)
            UserList.Add(id + big.substr(id.size()), big, name + big.substr(name.size()), -7);
        else
            UserList.Add(id, "p", name, i % 3);
    }
    ASSERT_EQ(UserList.GetSize(), n);
    for (int i : {0, 1, 262143, 262144, 40000, n - 1}) {
        const UserRecordView v = UserList.View(i);
        EXPECT_EQ(v.userId.substr(0, 6), ("u" + std::to_string(i)).substr(0, 6));
        EXPECT_EQ(v.userId.size(), i == 40000 ? big.size() : 1 + std::to_string(i).size());
        EXPECT_EQ(v.password.size(), i == 40000 ? big.size() : 1u);
        EXPECT_EQ(v.userName.size(), i == 40000 ? big.size() : 1 + std::to_string(i).size());
        EXPECT_EQ(v.shared, i == 40000 ? -7 : i % 3);
    }
    EXPECT_THROW(UserList.View(n), CInvalidArgException);
    // A field longer than a record can hold appends nothing.
    EXPECT_THROW(UserList.Add("x", big + "B", "y", 0), CInvalidArgException);
    EXPECT_EQ(UserList.GetSize(), n);
    EXPECT_EQ(UserList.View(n - 1).userName, "n" + std::to_string(n - 1));
    UserList.RemoveAll();
    EXPECT_EQ(UserList.GetSize(), 0);
    EXPECT_THROW(UserList.View(0), CInvalidArgException);
}

// --- account changes --------------------------------------------------------------

enum class Op { Add, Modify, Delete, AdminPassword };

// Lets table-driven tests call the four change requests alike. Delete and AdminPassword use only
// a, as the user ID and as the new password; the other arguments are ignored.
int Request(CAdminSocket& s, Op op, const CString& a = "u1", const CString& b = "pw",
            const CString& c = "name", int shared = 1) {
    switch (op) {
        case Op::Add:
            return s.RequestAddUser(a, b, c, shared);
        case Op::Modify:
            return s.RequestModifyUser(a, b, c, shared);
        case Op::Delete:
            return s.RequestDeleteUser(a);
        case Op::AdminPassword:
            return s.RequestChangeAdminPassword(a);
    }
    // Reached only for a value outside the enumerators. The tests expect 0 or 1, so -1 would fail
    // them.
    return -1;
}

TEST_F(Exchange, ChangeRequestsSendTheCodeAloneThenTheFieldsInOneFlush) {
    const struct {
        Op op;
        int shared;
        std::vector<std::string> packets;
    } cases[] = {
        {Op::Add, 1, {Int32(8), "u1\r\npw\r\nname\r\n" + Int32(1)}},
        {Op::Add, 0, {Int32(8), "u1\r\npw\r\nname\r\n" + Int32(0)}},
        {Op::Modify, 1, {Int32(10), "u1\r\npw\r\nname\r\n" + Int32(1)}},
        {Op::Delete, 0, {std::string("\x09\x00\x00\x00", 4), "u1\r\n"}},
        {Op::AdminPassword, 0, {Int32(7), "u1\r\n"}},
    };
    for (const auto& c : cases) {
        CAdminSocket s;
        PacketPeer p(s);
        // 1 is the one reply used here because all four requests take it as success.
        p.Send(Int32(1));
        EXPECT_EQ(Request(s, c.op, "u1", "pw", "name", c.shared), 1);
        EXPECT_EQ(p.Packets(), PacketPeer::AsSent(c.packets));
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Exchange, EmptyFieldsTravelAsBareLineEnds) {
    peer.Send(Int32(0));
    // The reply 0 counts as success for an added user, unlike for the other three requests.
    socket.RequestAddUser("id", "", "", 0);
    EXPECT_EQ(peer.Packets(), PacketPeer::AsSent({Int32(8), "id\r\n\r\n\r\n" + Int32(0)}));
}

TEST_F(Exchange, RepliesAreJudgedByTheirValue) {
    // Add succeeds on any reply from 0 up and has a message of its own for -3; its other negative
    // replies give the general failure. Modify, Delete and AdminPassword succeed on exactly 1, so
    // 0 and 2 fail as well. Both messages end with the server name from SetUp.
    const std::string registered =
        Sjis("指定のユーザは既に登録されているか、システム予約のユーザ名です。") + "host01";
    const std::string failed = Sjis("サーバーでデータ処理に失敗しました。") + "host01";
    const struct {
        Op op;
        std::int32_t reply;
        int result;
        std::string message;  // empty: none
    } cases[] = {
        {Op::Add, 0, 1, ""},
        {Op::Add, 5, 1, ""},
        {Op::Add, -3, 0, registered},
        {Op::Add, -1, 0, failed},
        {Op::Add, -2, 0, failed},
        {Op::Add, -100, 0, failed},
        {Op::Modify, 1, 1, ""},
        {Op::Modify, 0, 0, failed},
        {Op::Modify, 2, 0, failed},
        {Op::Modify, -1, 0, failed},
        {Op::Delete, 1, 1, ""},
        {Op::Delete, 0, 0, failed},
        {Op::Delete, 2, 0, failed},
        {Op::Delete, -1, 0, failed},
        {Op::AdminPassword, 1, 1, ""},
        {Op::AdminPassword, 0, 0, failed},
        {Op::AdminPassword, 2, 0, failed},
        {Op::AdminPassword, -1, 0, failed},
    };
    for (const auto& c : cases) {
        CAdminSocket s;
        PacketPeer p(s);
        // The recorder is shared by all cases, so an earlier message would be counted against this
        // one.
        boxes.texts.clear();
        p.Send(Int32(c.reply));
        EXPECT_EQ(Request(s, c.op), c.result) << "reply " << c.reply;
        if (c.message.empty())
            EXPECT_TRUE(boxes.texts.empty()) << "reply " << c.reply;
        else
            EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << "reply " << c.reply;
    }
}

TEST_F(Exchange, AdminPasswordReplacedOnlyWhenAccepted) {
    {
        CAdminSocket s;
        PacketPeer p(s);
        p.Send(Int32(0));
        s.RequestChangeAdminPassword("refused");
    }
    EXPECT_EQ(g_strAdminPassword.bytes(), "secret");
    peer.Send(Int32(1));
    // The spaces around the word check that the password is stored and later sent untrimmed.
    socket.RequestChangeAdminPassword(" new ");
    EXPECT_EQ(g_strAdminPassword.bytes(), " new ");
    // The next login sends it.
    CAdminSocket next;
    PacketPeer p(next);
    p.Send(LoginReply(0));
    next.Login();
    EXPECT_EQ(p.Packets(), std::vector<std::string>{"admin\r\n new \r\n"});
}

TEST_F(Exchange, FieldsThatWouldSplitIntoLinesAreRefusedBeforeSending) {
    const CString bad[] = {"a\rb", "a\nb", CString("a\0b", 3)};
    for (const CString& field : bad) {
        for (Op op : {Op::Add, Op::Modify, Op::Delete, Op::AdminPassword}) {
            CAdminSocket s;
            PacketPeer p(s);
            boxes.texts.clear();
            const CString before = g_strAdminPassword;
            // For Add and Modify the bad text is the name, the last text field, while ID and
            // password are valid. The fields must therefore all be checked before the request code
            // goes out, or the peer would already hold a packet. Delete and AdminPassword get the
            // bad text as their only field.
            EXPECT_EQ(Request(s, op, op == Op::Add || op == Op::Modify ? CString("id") : field,
                              "pw", field),
                      0);
            EXPECT_TRUE(p.Packets().empty()) << "nothing may be sent";
            // Unlike Login, which refuses silently, a refused change shows exactly one message.
            EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis(
                                       "改行文字または NUL 文字を含む項目は送信できません。")});
            EXPECT_EQ(g_strAdminPassword, before);
        }
    }
}

TEST_F(Exchange, ReplyThatNeverArrivesRaisesInsteadOfJudging) {
    peer.EndStream();
    // With no reply there is nothing to judge, so the request throws to its caller and shows no
    // box itself. Returning 0 would look like a refusal by the server.
    EXPECT_THROW(socket.RequestDeleteUser("u1"), CArchiveException);
    EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
