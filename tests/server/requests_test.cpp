// The five requests and the login over a real connection.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server_fixture.h"
#include "wire.h"

namespace tavrel::server::test {
namespace {

// Sends requests and logins to a running server over TCP and checks the replies, the list that
// follows, the stored hashes and the log. Two tables drive parameterized tests, one for request
// replies and one for logins; the other tests make several exchanges with the same database, where
// a change made on one connection must show on the next. Tests that alter the configuration stop
// the server first and start it again, and the log is read after a stop, when its lines are
// complete.
struct RequestCase {
    const char* name;
    std::vector<std::string> setup;  // accounts added first, as add fields
    std::int32_t code;
    std::string fields;
    std::int32_t reply;
};

// The account that serves as setup wherever a case needs one to exist: u1 with the password pw1,
// the name name1 and shared 1.
const std::string kU1 = AddFields("u1", "pw1", "name1", 1);

// What a reply means depends on the request. Add gives 0 when done, -3 for a user ID that is taken
// or reserved and -1 for a field it cannot store. Modify, delete and the password change give 1
// when done and 0 for whatever they refuse. An unknown code gets -1.
std::vector<RequestCase> RequestCases() {
    return {
        {"AddAccepted", {}, kAdd, kU1, 0},
        {"AddDuplicate", {kU1}, kAdd, AddFields("u1", "other", "other", 0), -3},
        {"AddReservedAdmin", {}, kAdd, AddFields("admin", "pw", "n", 0), -3},
        {"AddLoneLfInName", {}, kAdd, AddFields("u2", "pw", "a\nb", 0), -1},
        {"AddLoneCrInId", {}, kAdd, AddFields("u\r2", "pw", "n", 0), -1},
        {"AddEmptyUserId", {}, kAdd, AddFields("", "pw", "n", 0), -1},
        {"ModifyAccepted", {kU1}, kModify, AddFields("u1", "new", "renamed", 0), 1},
        {"ModifyUnknownAccount", {kU1}, kModify, AddFields("u9", "pw", "n", 0), 0},
        {"ModifyAdmin", {}, kModify, AddFields("admin", "pw", "n", 0), 0},
        // What add refuses, modify refuses too: such a field could not go back out as a line.
        {"ModifyNulInPassword", {kU1}, kModify, AddFields("u1", std::string("p\0w", 3), "n", 0), 0},
        {"ModifyLoneCrInName", {kU1}, kModify, AddFields("u1", "pw", "a\rb", 0), 0},
        {"ModifyLoneLfInName", {kU1}, kModify, AddFields("u1", "pw", "a\nb", 0), 0},
        {"ModifyLoneLfInPassword", {kU1}, kModify, AddFields("u1", "p\nw", "n", 0), 0},
        {"ModifyNulInName", {kU1}, kModify, AddFields("u1", "pw", std::string("a\0b", 3), 0), 0},
        {"DeleteAccepted", {kU1}, kDelete, Line("u1"), 1},
        {"DeleteUnknownAccount", {kU1}, kDelete, Line("u9"), 0},
        {"DeleteAdmin", {}, kDelete, Line("admin"), 0},
        {"AdminPasswordAccepted", {}, kAdminPw, Line("second-pw"), 1},
        {"AdminPasswordLoneCr", {}, kAdminPw, Line("bad\rpw"), 0},
        {"AdminPasswordEmpty", {}, kAdminPw, Line(""), 0},
        {"UnknownCode99", {}, 99, "", -1},
        {"UnknownCode0", {}, 0, "", -1},
        {"UnknownCode12", {}, 12, "", -1},
        {"UnknownCodeNegative", {}, -1, "", -1},
    };
}

// GoogleTest finds this through the namespace of its argument and uses it in failure messages;
// without it the case would be printed as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the server fixture with a table row; GoogleTest makes a new fixture object for each row,
// so accounts are added per case through setup.
class RequestReplies : public ServerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestReplies, RepliesAndCloses) {
    const RequestCase& c = GetParam();
    for (const auto& fields : c.setup)
        ASSERT_EQ(Request(kAdd, fields), 0);
    // Request() also checks that the server closes right after the one reply.
    EXPECT_EQ(Request(c.code, c.fields), c.reply);
}

// The name becomes the end of the test's name, as in
// Table/RequestReplies.RepliesAndCloses/AddAccepted, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RequestReplies, ::testing::ValuesIn(RequestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, RefusedChangesLeaveTheListAsItWas) {
    ASSERT_EQ(Request(kAdd, kU1), 0);
    const auto before = List();
    // Without this, two lists that both failed would compare equal at the end and the test would
    // pass.
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(Request(kAdd, AddFields("u1", "x", "x", 0)), -3);
    EXPECT_EQ(Request(kAdd, AddFields("u\n3", "x", "x", 0)), -1);
    EXPECT_EQ(Request(kModify, AddFields("u9", "x", "x", 0)), 0);
    EXPECT_EQ(Request(kModify, AddFields("u1", "x", "bad\rname", 0)), 0);
    EXPECT_EQ(Request(kDelete, Line("u9")), 0);
    // Compares whole records, so a changed name, shared value or password placeholder would show
    // as well.
    EXPECT_EQ(List(), before);
}

TEST_F(ServerTest, ChangesShowInTheNextListInUserIdByteOrder) {
    // Upper before lower, shorter first, high bytes last: plain byte order.
    for (const char* id : {"b", "ab", "\xFF", "a", "B", "\x81\x40"}) {
        ASSERT_EQ(Request(kAdd, AddFields(id, "pw", std::string("n-") + id, 0)), 0) << id;
    }
    // The 7 is neither 0 nor 1, so a server that turned the value into a flag would be found out.
    ASSERT_EQ(Request(kModify, AddFields("a", "pw2", "renamed", 7)), 1);
    ASSERT_EQ(Request(kDelete, Line("ab")), 1);

    const auto list = List();
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> ids, names;
    std::vector<std::int32_t> shared;
    for (const auto& r : *list) {
        ids.push_back(r.user_id);
        names.push_back(r.user_name);
        shared.push_back(r.shared);
    }
    // By first byte: B is 0x42, a is 0x61, b is 0x62, then 0x81 and 0xFF. Comparing signed chars
    // would put the last two first. The deleted ab would have stood between a and b.
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b", "\x81\x40", "\xFF"}));
    EXPECT_EQ(names[1], "renamed");
    EXPECT_EQ(shared[1], 7);  // stored as sent
    EXPECT_EQ(names[0], "n-B");
}

// Each refused or missed change request still takes in what another program wrote to the
// file meanwhile; until one comes, the kept list is sent.
TEST_F(ServerTest, AnotherProgramsChangeShowsAfterAnyChangeRequest) {
    ASSERT_EQ(Request(kAdd, kU1), 0);
    // None of these changes an account, so a list that has grown afterwards can only have grown by
    // the row written from outside.
    const std::vector<std::pair<std::int32_t, std::string>> requests = {
        {kModify, AddFields("u9", "x", "x", 0)},  // no such account
        {kDelete, Line("u9")},                    // no such account
        {kAdd, AddFields("admin", "x", "x", 0)},  // reserved
        {kAdd, AddFields("u\n3", "x", "x", 0)},   // not a text
        {kAdd, AddFields("u1", "x", "x", 0)},     // taken
    };
    int n = 0;
    for (const auto& [code, fields] : requests) {
        SCOPED_TRACE(n);
        const auto before = List();
        ASSERT_TRUE(before);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
        // Without column names the INSERT must give a value for every column, in the order of the
        // table. The casts store the fields as bytes, not as text. n makes the user IDs x0, x1 and
        // so on, as a repeated one could clash.
        const std::string sql = "INSERT INTO accounts VALUES (CAST('x" + std::to_string(n++) +
                                "' AS BLOB), 'h', CAST('P' AS BLOB), CAST('elsewhere' AS BLOB), 0)";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the next list is asked for, so the row is already in the file when the old
        // list is still expected.
        sqlite3_close(db);
        EXPECT_EQ(List(), before);
        // What the reply says does not matter here, only that one came; the table above covers the
        // values.
        EXPECT_NE(Request(code, fields), std::nullopt);
        const auto after = List();
        ASSERT_TRUE(after);
        // One more per round: the list has 1 account before the first request and 6 after the
        // fifth.
        EXPECT_EQ(after->size(), before->size() + 1);
    }
}

// Lists at once while the accounts change: each gets a whole reply of one moment.
TEST_F(ServerTest, ConcurrentListsEachGetTheWholeReply) {
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Request(kAdd, AddFields("base" + std::to_string(i), "pw", "n", 0)), 0);
    // Counted by eight threads at once, hence atomic; the verdict is left to the main thread after
    // the joins.
    std::atomic<int> bad{0};
    std::vector<std::thread> listers;
    for (int t = 0; t < 8; ++t) {
        listers.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                // A list that could not be read counts as bad. That test stands first in the
                // condition, so the later ones do not touch an empty optional.
                const auto list = List();
                // 50 to 60 accounts, in order, all of them whole records.
                if (!list || list->size() < 50 || list->size() > 60 ||
                    !std::is_sorted(
                        list->begin(), list->end(),
                        [](const Record& a, const Record& b) { return a.user_id < b.user_id; }))
                    ++bad;
            }
        });
    }
    // The changes come from this thread while the others make their 8 * 15 = 120 lists. With 50
    // accounts before and 10 added, each list must hold between 50 and 60.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Request(kAdd, AddFields("new" + std::to_string(i), "pw", "n", 1)), 0);
    // Joined before bad is read, so the count is final and no lister outlives the variables it
    // refers to.
    for (auto& t : listers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    const auto last = List();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 60u);
}

TEST_F(ServerTest, ListSendsPlaceholdersNotPasswords) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw1", "n1", 0)), 0);
    ASSERT_EQ(Request(kAdd, AddFields("u2", "pw1", "n2", 0)), 0);
    const auto first = List();
    const auto second = List();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 2u);
    for (const auto& r : *first) {
        EXPECT_EQ(r.password.size(), kPlaceholderLength);
        // Printable ASCII without the blank: such a placeholder holds no NUL, CR or LF and can go
        // back to the server as a line. Where char is signed, a byte from 0x80 up is negative and
        // fails the lower bound.
        for (const char ch : r.password)
            EXPECT_TRUE(ch >= 0x21 && ch <= 0x7E) << int(ch);
        EXPECT_NE(r.password, "pw1");
    }
    // Same password, own placeholders; each stays the same from list to list.
    EXPECT_NE((*first)[0].password, (*first)[1].password);
    // Holds for whole records, so the order and the names must not change between two lists
    // either.
    EXPECT_EQ(*first, *second);
}

TEST_F(ServerTest, ModifyWithThePlaceholderKeepsThePassword) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "original", "n", 0)), 0);
    const auto list = List();
    ASSERT_TRUE(list && list->size() == 1);
    // What a client gets in place of the password, and sends back when the user has edited other
    // fields only.
    const std::string placeholder = (*list)[0].password;
    const auto hash_before = StoredHash("u1");
    ASSERT_TRUE(hash_before);

    ASSERT_EQ(Request(kModify, AddFields("u1", placeholder, "renamed", 1)), 1);
    // The very same string, not just a hash of the same password: hashing again would draw a new
    // salt and give other text.
    EXPECT_EQ(StoredHash("u1"), hash_before);
    // Returns 0 for a match; 8 is the length of the password without its closing NUL.
    EXPECT_EQ(crypto_pwhash_str_verify(hash_before->c_str(), "original", 8), 0);
    const auto renamed = List();
    ASSERT_TRUE(renamed && renamed->size() == 1);
    // The placeholder survives the change too, so a client may send it again with its next edit.
    EXPECT_EQ((*renamed)[0], (Record{"u1", placeholder, "renamed", 1}));

    // Text that is not the placeholder is taken as a new password.
    ASSERT_EQ(Request(kModify, AddFields("u1", "changed", "renamed", 1)), 1);
    const auto hash_after = StoredHash("u1");
    ASSERT_TRUE(hash_after);
    EXPECT_EQ(crypto_pwhash_str_verify(hash_after->c_str(), "changed", 7), 0);
    EXPECT_NE(crypto_pwhash_str_verify(hash_after->c_str(), "original", 8), 0);
}

TEST_F(ServerTest, BytesThatAreNoTextAreStoredAndReturnedUnchanged) {
    // Lone lead bytes, undefined and control bytes, a tab: valid in no code page as text.
    const std::string id = "\x81\xFF\x80\xA0\xFD\x01\x1B\x7F\t\xFE";
    // Neither this nor the user ID holds a NUL, CR or LF, which the server refuses in a field.
    const std::string name = "\xFF\xFE\x82\x39\x81\x7F\x80\x85\xEF\xF0\xFC";
    const std::string new_name = "\xA0\xFF\x81";
    ASSERT_EQ(Request(kAdd, AddFields(id, "\xFF\x81pw", name, 1)), 0);
    auto list = List();
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0].user_id, id);
    EXPECT_EQ((*list)[0].user_name, name);

    // Sends the placeholder back, so the name is the field that changes. The account has to be
    // found by the same ten raw bytes it was added with.
    ASSERT_EQ(Request(kModify, AddFields(id, (*list)[0].password, new_name, 1)), 1);
    list = List();
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0].user_name, new_name);

    EXPECT_EQ(Request(kDelete, Line(id)), 1);
    list = List();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

TEST_F(ServerTest, AdminPasswordChangeTakesEffectAtOnce) {
    // The first login fills the credential cache; the change must empty it.
    ASSERT_EQ(LoginStatus("admin", kAdminPassword), 0);
    // Request() logs in with the first password here; once the change is made, the calls below
    // have to pass the new one.
    ASSERT_EQ(Request(kAdminPw, Line("second-pw")), 1);
    // Refused although this same password was accepted, and remembered, a moment ago.
    EXPECT_EQ(LoginStatus("admin", kAdminPassword), -1);
    EXPECT_EQ(LoginStatus("admin", "second-pw"), 0);
    EXPECT_EQ(Request(kAdminPw, Line("bad\npw"), "second-pw"), 0);
    EXPECT_EQ(LoginStatus("admin", "second-pw"), 0);
    EXPECT_EQ(Request(kAdminPw, Line(""), "second-pw"), 0);
    // The refused change to an empty password must not have made the empty password valid.
    EXPECT_EQ(LoginStatus("admin", ""), -1);
    EXPECT_EQ(LoginStatus("admin", "second-pw"), 0);
}

// The account and password are sent as they stand. accepted decides both the status to expect and
// whether a request follows the login.
struct LoginCase {
    const char* name;
    std::string account;
    std::string password;
    bool accepted;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class Logins : public ServerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Logins, SixteenByteReply) {
    const LoginCase& c = GetParam();
    TestClient client(port());
    ASSERT_TRUE(client.Send(LoginBytes(c.account, c.password)));
    const auto status = client.ReadInt32();
    // 4 bytes of status and 12 of clock make the sixteen. The clock is a double in 8 bytes
    // followed by a 4-byte status of its own.
    const auto clock = client.ReadExact(12);
    ASSERT_TRUE(status && clock);
    EXPECT_EQ(*status, c.accepted ? 0 : -1);

    // The clock: an OLE date of today (somewhere in 2000 to 2100), status 0 (valid).
    double date = 0;
    std::uint64_t bits = 0;
    // The double comes least significant byte first, so the loop starts at byte 7, whatever the
    // byte order of this machine. The bytes 00 00 00 00 C0 D5 E1 40 give 0x40E1D5C000000000, which
    // is 36526.0.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>((*clock)[i]);
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&date, &bits, sizeof date);
    // 36526 is 1 January 2000 and 73051 is 1 January 2100. The range is wide, but bytes in the
    // wrong order would hardly ever land in it.
    EXPECT_GT(date, 36526.0);
    EXPECT_LT(date, 73051.0);
    EXPECT_EQ(clock->substr(8), Int32(0));

    // After an accepted login the server waits for a request, so one is made before the end is
    // expected; after a refusal the end must come by itself.
    if (c.accepted) {
        ASSERT_TRUE(client.Send(Int32(kList)));
        EXPECT_TRUE(ReadList(client).has_value());
    }
    EXPECT_TRUE(client.ReadsEnd());
}

// The last three rows send the right password, so the account name alone must get them refused: it
// is compared exactly, with case and trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Table, Logins,
    ::testing::Values(
        LoginCase{"Right", "admin", std::string(kAdminPassword), true},
        LoginCase{"WrongPassword", "admin", "nope", false},
        LoginCase{"EmptyPassword", "admin", "", false},
        LoginCase{"OtherAccountName", "root", std::string(kAdminPassword), false},
        LoginCase{"AccountNameOtherCase", "Admin", std::string(kAdminPassword), false},
        LoginCase{"AccountNameWithSpace", "admin ", std::string(kAdminPassword), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, RefusalComesNoEarlierThanTheLoginDelay) {
    // The server has to be stopped before its configuration changes; the new delay holds from
    // Start() on.
    Stop();
    config_.login_delay = std::chrono::milliseconds(200);
    Start();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(LoginStatus("admin", "wrong"), -1);
    const auto t1 = std::chrono::steady_clock::now();
    // Another account name but the same address, so it counts as the second failure and the delay
    // doubles from 200 to 400 ms. Both checks are lower bounds, which a slow machine cannot break.
    EXPECT_EQ(LoginStatus("other", "wrong"), -1);
    const auto t2 = std::chrono::steady_clock::now();
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(200));
    EXPECT_GE(t2 - t1, std::chrono::milliseconds(400));  // second failure from this address
}

TEST_F(ServerTest, ExchangeSentAllAtOnceOrByteByByteIsServed) {
    // Login, request code and fields in one string, with no pause for the login reply in between.
    const std::string exchange =
        LoginBytes("admin", kAdminPassword) + Int32(kAdd) + AddFields("u1", "pw", "n", 1);
    {
        TestClient c(port());
        ASSERT_TRUE(c.Send(exchange));  // before even the login reply was read
        ASSERT_EQ(ReadLoginStatus(c), 0);
        EXPECT_EQ(c.ReadInt32(), 0);
    }
    {
        TestClient c(port());
        // A new user ID, since u1 exists by now and would get -3.
        const std::string second =
            LoginBytes("admin", kAdminPassword) + Int32(kAdd) + AddFields("u2", "pw", "n", 1);
        // The server may now see an integer or a line cut at any byte and has to put it together
        // over several reads.
        for (const char ch : second)
            ASSERT_TRUE(c.Send(std::string(1, ch)));
        ASSERT_EQ(ReadLoginStatus(c), 0);
        EXPECT_EQ(c.ReadInt32(), 0);
    }
    const auto list = List();
    ASSERT_TRUE(list);
    // Shows that both ways of sending stored an account, not just that both were answered.
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(ServerTest, LineLongerThanTheCapClosesTheConnection) {
    {
        // At the cap: still a line (and a wrong password).
        TestClient c(port());
        // LoginBytes adds the line end, so the password line itself is exactly as long as the cap
        // allows.
        ASSERT_TRUE(c.Send(LoginBytes("admin", std::string(kMaxLineBytes, 'x'))));
        const auto reply = ReadLoginReply(c);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, -1);
    }
    {
        // One byte more, no CR LF yet: closed without a reply.
        TestClient c(port());
        // The two extra bytes stand where the CR LF of a longest line would be. The result of Send
        // is not checked, since the server may close while bytes are still on their way.
        c.Send(Line("admin") + std::string(kMaxLineBytes + 2, 'x'));
        EXPECT_TRUE(c.ReadsEnd());
    }
}

TEST_F(ServerTest, LogHasOneLinePerConnectionAndNoSecrets) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "account-secret", "n", 0)), 0);
    EXPECT_EQ(LoginStatus("admin", "typed-wrong-secret"), -1);
    ASSERT_EQ(Request(kAdminPw, Line("new-admin-secret")), 1);
    ASSERT_TRUE(List("new-admin-secret"));
    Stop();  // every connection has logged once its thread is joined
    const auto lines = LogLines();
    // One line each for the add, the refused login, the password change and the list.
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("127.0.0.1:"), 0u) << line;
        // Besides the passwords, old, new and mistyped, this looks for the start of an Argon2 hash
        // string, as a hash does not belong in the log either.
        for (const char* secret : {"account-secret", "typed-wrong-secret", "new-admin-secret",
                                   kAdminPassword.data(), "$argon2"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // Connections end in any order; each left its own line.
    for (const char* part : {"request=add result=added reply=0", "login=refused",
                             "request=admin-password result=done reply=1", "request=list"}) {
        // Exactly one: none would be a connection that was not logged, two a connection logged
        // twice.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(part) != l.npos; }),
                  1)
            << part;
    }
}

}  // namespace
}  // namespace tavrel::server::test
