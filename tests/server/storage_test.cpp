// The database file: what survives a restart, what it holds, who may read it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "list_reply.h"
#include "server_fixture.h"
#include "storage.h"

namespace tavrel::server::test {
namespace {

// Compares the whole list from before and after a restart on the same file. The name holds bytes
// above 0x7f, so a change to non-ASCII bytes on the way to disk or back would show too.
TEST_F(ServerTest, RestartKeepsAccountsAndAdminPassword) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "\x93\xfa\x96\x7b", 1)), 0);
    ASSERT_EQ(Request(kAdminPw, Line("second-pw")), 1);
    // The password was changed one line earlier, so the default argument kAdminPassword would no
    // longer log in.
    const auto before = List("second-pw");
    ASSERT_TRUE(before);
    Stop();
    Start();  // the existing file: the first password is not asked for again
    EXPECT_EQ(List("second-pw"), before);
    EXPECT_EQ(LoginStatus("admin", kAdminPassword), -1);
}

TEST_F(ServerTest, DatabaseHoldsHashesNotPasswords) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "account-pw-1234", "n", 0)), 0);
    ASSERT_EQ(Request(kAdminPw, Line("admin-pw-5678")), 1);
    // The server is still running, so the newest pages may be only in the write-ahead log;
    // searching the main file alone could miss them. A missing file reads as empty, hence the
    // check that there is something to search.
    const std::string files = ReadWholeFile(db_path()) + ReadWholeFile(db_path() + "-wal");
    ASSERT_FALSE(files.empty());
    // kAdminPassword is in the list as well: the first password must not have been stored in clear
    // when the database was created.
    for (const char* secret : {"account-pw-1234", "admin-pw-5678", kAdminPassword.data()}) {
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(files.find("$argon2id$"), std::string::npos);
    // rfind with position 0 matches only at the start, so this is a prefix test on the stored
    // value.
    const auto hash = StoredHash("u1");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
}

TEST_F(ServerTest, DatabaseFilesAreForTheOwnerOnly) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "n", 0)), 0);
    // Checked while the server has the database open, because SQLite normally deletes the -wal and
    // -shm files when the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((db_path() + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

// The database file removed, or another moved over it, while the server runs: what the server
// would write to the open file would be gone at the next start.
struct SwappedFileCase {
    const char* name;
    bool replaced;  // another database moved over it; else removed
    bool requests;  // changes come after it; else the server's own look finds it
};

// GoogleTest finds this by argument-dependent lookup and names the case in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const SwappedFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SwappedFile : public ServerTest, public ::testing::WithParamInterface<SwappedFileCase> {};

// Adds u1 first, then swaps the file under the running server, waits for or provokes the notice,
// and restarts. Since u1 exists, a 0 from the later modify and delete means that the change was
// refused, not that the account was missing.
TEST_P(SwappedFile, EveryChangeIsRefusedTheLogSaysSoOnceAndARestartOpensWhatThePathHolds) {
    const SwappedFileCase& c = GetParam();
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "n", 0)), 0);
    if (c.replaced) {
        const std::string other = dir_.File("other.db");
        {
            // The inner block closes this database before the rename. Closing the last connection
            // moves the write-ahead log into the main file; otherwise the rows could still be in
            // other.db-wal, which the rename does not take along.
            auto st = Storage::Open(other, [this] { return hasher_->Hash("other-pw"); });
            ASSERT_TRUE(st.ok()) << st.error().message;
            ASSERT_TRUE((*st)->InsertAll({{"x1", "h", "P-x1", "from the other file", 1}}));
        }
        // rename changes only what the path refers to: the server's open handle stays on the old
        // file, which no longer has a name.
        ASSERT_EQ(std::rename(other.c_str(), db_path().c_str()), 0);
    } else {
        ASSERT_EQ(std::remove(db_path().c_str()), 0);
    }
    // Counts the lines instead of looking for one, so that a notice repeated per refused request
    // fails the test. A line must hold both the cause that fits the case and the statement that
    // changes are refused.
    auto notices = [&] {
        const auto log = LogLines();
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(c.replaced ? "was replaced by another file while the server runs"
                                     : "was removed while the server runs") != std::string::npos &&
                   l.find("every change is refused from now on") != std::string::npos;
        });
    };
    if (c.requests) {
        // A refused add answers -1, while a refused modify, delete or password change answers 0.
        EXPECT_EQ(Request(kAdd, AddFields("u2", "pw", "n", 0)), -1);
        EXPECT_EQ(Request(kModify, AddFields("u1", "pw2", "n2", 1)), 0);
        EXPECT_EQ(Request(kDelete, Line("u1")), 0);
        EXPECT_EQ(Request(kAdminPw, Line("new-admin-pw")), 0);
        EXPECT_EQ(LoginStatus("admin", kAdminPassword), 0) << "the password was not changed";
    } else {
        // Every few seconds, without a change to make it look.
        for (int i = 0; i < 250 && notices() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(notices(), 1);

    Stop();
    Start();
    if (c.replaced) {
        // This password was given only to the database that was moved in, so the login itself
        // already shows which file was opened; its single account x1 confirms it.
        const auto list = List("other-pw");
        ASSERT_TRUE(list) << ::testing::PrintToString(LogLines());
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].user_id, "x1");
    } else {
        const auto list = List();  // a new database, with the first password
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->empty());
    }
}

// Covers both values of replaced with both values of requests. The names become part of the test
// names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, SwappedFile,
                         ::testing::Values(SwappedFileCase{"RemovedThenChanges", false, true},
                                           SwappedFileCase{"ReplacedThenChanges", true, true},
                                           SwappedFileCase{"RemovedAndLeftAlone", false, false},
                                           SwappedFileCase{"ReplacedAndLeftAlone", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Storage, NewDatabaseWithoutAdminPasswordIsRefusedAndNotCreated) {
    TempDir dir;
    const std::string path = dir.File("new.db");
    // The error from the callback has to come out of Open unchanged, and no file may be left
    // behind, or the next start would find a database without an administrator password.
    auto storage = Storage::Open(path, [] { return Result<std::string>(Error{"no password"}); });
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().message, "no password");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Storage, ForeignDatabaseIsRefused) {
    TempDir dir;
    const std::string path = dir.File("other.db");
    sqlite3* db = nullptr;
    // Makes a valid SQLite file with a table of its own, so the refusal has to come from what the
    // file holds and not from its format.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    bool asked = false;
    auto storage = Storage::Open(path, [&] {
        asked = true;
        return Result<std::string>(std::string("$argon2id$x"));
    });
    ASSERT_FALSE(storage.ok());
    EXPECT_NE(storage.error().message.find("not a tavrel-server database"), std::string::npos);
    // The refusal comes before the password callback is run, so nobody is asked for a password for
    // a file that will not be used.
    EXPECT_FALSE(asked);
}

// Gives null after recording a failure, so callers assert on the pointer before using it. The hash
// is a fixed text that is never verified, as these tests call Storage directly and do not log in.
std::unique_ptr<Storage> OpenStorage(const std::string& path) {
    auto opened =
        Storage::Open(path, [] { return Result<std::string>(std::string("$argon2id$x")); });
    EXPECT_TRUE(opened.ok());
    return opened ? std::move(opened).value() : nullptr;
}

// The kept reply must always be what a fresh read of the table encodes to.
std::string KeptReply(Storage& st) {
    auto reply = st.Reply();
    EXPECT_TRUE(reply.ok());
    return reply ? std::string((*reply)->Joined()) : std::string();
}
// Encodes the rows from List from scratch, without going through Reply, which makes it the
// reference for KeptReply. A failed read records a test failure and gives an empty string.
std::string TableReply(Storage& st) {
    auto rows = st.List();
    EXPECT_TRUE(rows.ok());
    return rows ? std::string(ListReply::FromSorted(*rows)->Joined()) : std::string();
}

// Another program writing to the same file.
void ForeignExec(const std::string& path, const char* sql) {
    // Uses a connection of its own, closed before returning, so no lock or open statement of it is
    // left when the Storage under test goes on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(ListReplyBytes, EncodesInUserIdByteOrderAndSplicesChanges) {
    auto reply = ListReply::FromSorted({{"a", "P", "n", 1}});
    using namespace std::string_literals;
    // Four bytes of count, low byte first, then the record: three texts each ended by CR LF (3 * 3
    // bytes) and a four-byte number, 4 + 9 + 4 = 17 bytes in all. The s suffix keeps the zero
    // bytes, at which a plain literal would end when made into a string.
    EXPECT_EQ(reply->Joined(),
              "\x01\0\0\0"s
              "a\r\nP\r\nn\r\n\x01\0\0\0"s);
    // Unsigned bytes, shorter first on a common prefix: "" < "a" < "ab" < "b" < "\x81".
    auto grown = reply->WithAccount({"\x81", "Q", "", -1})
                     ->WithAccount({"ab", "R", "x", 0})
                     ->WithAccount({"", "S", "e", 2})
                     ->WithAccount({"b", "T", "y", 0});
    EXPECT_EQ(grown->size(), 5u);
    EXPECT_EQ(grown->Joined(), ListReply::FromSorted({{"", "S", "e", 2},
                                                      {"a", "P", "n", 1},
                                                      {"ab", "R", "x", 0},
                                                      {"b", "T", "y", 0},
                                                      {"\x81", "Q", "", -1}})
                                   ->Joined());
    // Three cases in one chain: an ID already there has its record replaced, not doubled; the
    // empty ID is an ordinary one that can be removed; removing the absent "zz" changes nothing.
    // Five accounts become four.
    auto replaced = grown->WithAccount({"ab", "R", "renamed", 1})->Without("")->Without("zz");
    EXPECT_EQ(replaced->Joined(), ListReply::FromSorted({{"a", "P", "n", 1},
                                                         {"ab", "R", "renamed", 1},
                                                         {"b", "T", "y", 0},
                                                         {"\x81", "Q", "", -1}})
                                      ->Joined());
    EXPECT_EQ(reply->size(), 1u);  // the replies it was made from are unchanged
    EXPECT_EQ(ListReply::FromSorted({})->Joined(), "\0\0\0\0"s);
    EXPECT_EQ(ListReply::FromSorted({})->Without("a")->Joined(), "\0\0\0\0"s);
}

// Replies made by long runs of changes, across many pieces that split and join, are byte for
// byte the reply encoded afresh from the same accounts; every reply taken on the way stays
// what it was.
TEST(ListReplyBytes, AnySequenceOfChangesEqualsAFreshEncoding) {
    // The model map sorts by the reply's own comparison, so walking it gives rows in the order
    // that FromSorted expects.
    struct Order {
        bool operator()(const std::string& a, const std::string& b) const {
            return ListReply::Before(a, b);
        }
    };
    std::map<std::string, StoredAccount, Order> model;
    // The fixed seed gives the same sequence in each run, so a failure reported for a step can be
    // reproduced.
    std::mt19937 rng(21);
    auto id_of = [&](std::uint32_t n) {
        // Shared prefixes, bytes above 0x7f and lengths from 1 to 6 bytes.
        std::string id = "u" + std::to_string(n % 997);
        if (n % 3 == 0)
            id += '\x81';
        // The cut makes many IDs collide or be prefixes of others. n = 9 builds "u9\x81" and may
        // keep 4 bytes, so it stays whole; n = 12 builds "u12\x81" but 12 % 6 is 0, so only "u" is
        // left.
        return id.substr(0, 1 + n % 6);
    };
    auto fresh = [&] {
        std::vector<StoredAccount> rows;
        for (const auto& [id, a] : model)
            rows.push_back(a);
        return ListReply::FromSorted(rows)->Joined();
    };
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // 3001 is prime and does not divide 7919, so the 3000 values of i give 3000 different IDs
        // in scattered order: seed0, seed1917, seed833 and so on.
        const std::string id = "seed" + std::to_string(i * 7919 % 3001);
        model[id] = {id, "P" + std::to_string(i), std::string(20 + i % 90, 'n'), 0};
    }
    std::vector<StoredAccount> rows;
    for (const auto& [id, a] : model)
        rows.push_back(a);
    std::shared_ptr<const ListReply> reply = ListReply::FromSorted(rows);
    // Each entry pairs a reply with a copy of its bytes at that moment; the copy is what shows
    // later whether the shared reply was altered. Steps 0, 500 up to 5500 give 12 entries.
    std::vector<std::pair<std::shared_ptr<const ListReply>, std::string>> taken;
    for (int step = 0; step < 6000; ++step) {
        const std::uint32_t r = rng();
        // Phases: mostly adds with long names (pieces split), then mostly deletes (they join).
        const bool add = step < 3000 ? r % 4 != 0 : r % 4 == 0;
        // About one step in five takes an ID already in the model, so that replacements and real
        // deletions occur often. Otherwise the ID comes from r >> 8, apart from the low bits that
        // decide between add and delete.
        std::string id = r % 5 == 0 && !model.empty()
                             ? std::next(model.begin(), static_cast<long>(r % model.size()))->first
                             : id_of(r >> 8);
        if (add) {
            // r % 300 gives names of 0 to 299 bytes, so record sizes vary widely, and r % 3 - 1
            // gives -1, 0 or 1, so negative numbers are encoded too.
            StoredAccount a{id, "Q" + std::to_string(step), std::string(r % 300, 'x'),
                            static_cast<std::int32_t>(r % 3) - 1};
            model[id] = a;
            reply = reply->WithAccount(a);
        } else {
            // The ID may be absent; then both the erase and Without have to leave things as they
            // are.
            model.erase(id);
            reply = reply->Without(id);
        }
        if (step % 500 == 0)
            taken.emplace_back(reply, reply->Joined());
        if (step % 97 == 0) {
            ASSERT_EQ(reply->Joined(), fresh()) << "after step " << step;
            ASSERT_EQ(reply->size(), model.size());
        }
    }
    EXPECT_EQ(reply->Joined(), fresh());
    // The size that the reply reports must match its real length, the four count bytes included,
    // after thousands of changes.
    EXPECT_EQ(reply->byte_size(), reply->Joined().size());
    for (const auto& [held, bytes] : taken)
        EXPECT_EQ(held->Joined(), bytes);
    // Everything deleted, one at a time: the empty list.
    while (!model.empty()) {
        // Without goes first because its argument refers to the key inside the map node that the
        // erase destroys.
        reply = reply->Without(model.begin()->first);
        model.erase(model.begin());
    }
    using namespace std::string_literals;
    EXPECT_EQ(reply->Joined(), "\0\0\0\0"s);
    // A reply emptied by deletions has to accept accounts again like a new one.
    EXPECT_EQ(reply->WithAccount({"z", "P", "n", 0})->Joined(),
              ListReply::FromSorted({{"z", "P", "n", 0}})->Joined());
}

// An insert of an import batch that fails (here through a trigger of another program's that
// refuses one user ID) takes the whole batch back and leaves no transaction open: the changes
// after it are committed and still there after a restart.
TEST(Storage, ImportBatchThatFailsIsTakenBackAndLeavesNoTransactionOpen) {
    TempDir dir;
    const std::string path = dir.File("import.db");
    auto st = OpenStorage(path);
    ASSERT_TRUE(st);
    {
        // The trigger is stored in the file, so it also fires for inserts made by st. RAISE(ABORT)
        // undoes only the failing statement and leaves the transaction open, so the rows before it
        // go only if the batch is rolled back. The CAST is needed because text does not equal a
        // blob in SQLite.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other,
                               "CREATE TRIGGER refuse BEFORE INSERT ON accounts "
                               "WHEN NEW.user_id = CAST('bad' AS BLOB) "
                               "BEGIN SELECT RAISE(ABORT, 'refused here'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    // The refused row stands between two good ones: a1 would remain if the batch were not taken
    // back, a2 if it went on after the failure.
    const auto failed = st->InsertAll(
        {{"a1", "h", "P-a1", "n", 0}, {"bad", "h", "P-bad", "n", 0}, {"a2", "h", "P-a2", "n", 0}});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message.find("refused here"), std::string::npos)
        << failed.error().message;
    // Inside a transaction left open this insert would still succeed, and be lost at the close.
    // The second batch and the reopened file are what tell the two apart.
    EXPECT_EQ(st->Insert({"later", "h", "P-later", "n", 1}).ok(), true);
    ASSERT_TRUE(st->InsertAll({{"batch", "h", "P-batch", "n", 0}}).ok())
        << "a transaction was left open";
    st.reset();

    auto reopened = OpenStorage(path);
    ASSERT_TRUE(reopened);
    const auto rows = reopened->List();
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> ids;
    for (const auto& r : *rows)
        ids.push_back(r.user_id);
    // The order is that of the IDs, not of the inserts, and neither a1 nor a2 may be there.
    EXPECT_EQ(ids, (std::vector<std::string>{"batch", "later"}));
}

TEST(Storage, KeptReplyFollowsEveryKindOfChange) {
    TempDir dir;
    auto st = OpenStorage(dir.File("list.db"));
    ASSERT_TRUE(st);
    EXPECT_EQ(KeptReply(*st), TableReply(*st));
    auto held = st->Reply();  // a reply already taken is not changed by what follows
    ASSERT_TRUE(held.ok());
    const std::string held_bytes((*held)->Joined());

    // The entries build on each other and have to run in this order: "insert taken" needs a from
    // the step before, the password-keeping updates need its placeholder "P-a", and "delete
    // missing" needs a to be gone already.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"insert",
         [&] {
             EXPECT_EQ(*st->Insert({"b", "h", "P-b", "nb", 0}), InsertOutcome::kInserted);
         }},
        {"insert before",
         [&] {
             EXPECT_EQ(*st->Insert({"a", "h", "P-a", "na", 1}), InsertOutcome::kInserted);
         }},
        {"insert taken",
         [&] {
             EXPECT_EQ(*st->Insert({"a", "h", "P-x", "other", 0}), InsertOutcome::kExists);
         }},
        {"insert all",
         [&] {
             // An ID already taken does not fail the batch: c is inserted, a is reported as
             // existing with its row untouched, and the outcomes come in the order of the rows.
             auto r = st->InsertAll({{"c", "h", "P-c", "nc", 0}, {"a", "h", "P-y", "y", 0}});
             ASSERT_TRUE(r.ok());
             EXPECT_EQ(*r, (std::vector<InsertOutcome>{InsertOutcome::kInserted,
                                                       InsertOutcome::kExists}));
         }},
        {"keep password",
         [&] { EXPECT_TRUE(*st->UpdateKeepingPassword("a", "P-a", "renamed", 0)); }},
        {"keep password, stale placeholder",
         [&] { EXPECT_FALSE(*st->UpdateKeepingPassword("a", "P-old", "x", 0)); }},
        {"new password", [&] { EXPECT_TRUE(*st->Update("b", "h2", "nb2", 1)); }},
        {"update missing", [&] { EXPECT_FALSE(*st->Update("zz", "h2", "x", 1)); }},
        {"delete", [&] { EXPECT_TRUE(*st->Delete("a")); }},
        {"delete missing", [&] { EXPECT_FALSE(*st->Delete("a")); }},
        {"nothing changed here", [&] { st->Reconcile(); }},
    };
    for (const auto& [name, change] : changes) {
        KeptReply(*st);  // kept before the change, so the change has to bring it up to date
        change();
        EXPECT_EQ(KeptReply(*st), TableReply(*st)) << name;
    }
    // What the steps leave: a is deleted, c is as the batch inserted it, and b has the new name
    // and number but still "P-b", since Update takes no placeholder. This checks against fixed
    // values, not just one read against another.
    EXPECT_EQ(KeptReply(*st),
              ListReply::FromSorted({{"b", "P-b", "nb2", 1}, {"c", "P-c", "nc", 0}})->Joined());
    EXPECT_EQ((*held)->Joined(), held_bytes);
}

// Another program's change to the file shows in the list after the next change request of
// any kind and outcome, also one that changes nothing here.
TEST(Storage, AnotherProgramsChangeShowsAfterTheNextChangeRequest) {
    TempDir dir;
    const std::string path = dir.File("shared.db");
    auto st = OpenStorage(path);
    ASSERT_TRUE(st);
    ASSERT_EQ(*st->Insert({"mine", "h", "P-m", "m", 0}), InsertOutcome::kInserted);

    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"insert",
         [&] {
             EXPECT_EQ(*st->Insert({"n1", "h", "P", "n", 0}), InsertOutcome::kInserted);
         }},
        {"insert taken",
         [&] {
             EXPECT_EQ(*st->Insert({"mine", "h", "P", "n", 0}), InsertOutcome::kExists);
         }},
        {"update missing", [&] { EXPECT_FALSE(*st->Update("nobody", "h", "n", 0)); }},
        {"delete missing", [&] { EXPECT_FALSE(*st->Delete("nobody")); }},
        {"reconcile", [&] { st->Reconcile(); }},
    };
    int n = 0;
    for (const auto& [name, request] : requests) {
        // Makes sure a reply is kept before the foreign write, so that the request has a stale one
        // to bring up to date.
        KeptReply(*st);
        // n numbers the foreign rows f0 to f4, so no two clash on the ID. The casts store the
        // texts as blobs, the type that ID lookups compare with.
        const std::string sql = "INSERT INTO accounts VALUES (CAST('f" + std::to_string(n++) +
                                "' AS BLOB), 'h', CAST('P' AS BLOB), CAST('foreign' AS BLOB), 0)";
        ForeignExec(path, sql.c_str());
        request();
        // Taken before TableReply runs, so the List call in there cannot be what refreshes it.
        const std::string kept = KeptReply(*st);
        EXPECT_EQ(kept, TableReply(*st)) << name;
        EXPECT_NE(kept.find("foreign"), std::string::npos) << name;
    }
}

// A database of `n` accounts, written and closed (so the whole table is in the main file).
void FillDatabase(const std::string& path, int n) {
    auto opened =
        Storage::Open(path, [] { return Result<std::string>(std::string("$argon2id$x")); });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    for (int i = 0; i < n; ++i) {
        // Starting at 100000 keeps the numbers six digits long, so the IDs sort by number: 2000
        // accounts run from user100000 to user101999.
        const std::string id = "user" + std::to_string(100000 + i);
        ASSERT_TRUE((*opened)->Insert({id, "h", "P-" + id, std::string(40, 'n'), 0}).ok());
    }
}

// Overwrites one page of the file (4096 bytes) in the middle of the table with garbage.
void DamagePage(const std::string& path, int page) {
    // Opening for both reading and writing keeps the existing content; writing alone would empty
    // the file. Pages count from 0 here, so page 2 starts at byte 8192, and page 0 holds the
    // SQLite file header.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page) * 4096);
    const std::string garbage(4096, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

TEST(Storage, DamagedDatabaseIsRefusedAtOpenNamingTheFile) {
    TempDir dir;
    const std::string path = dir.File("damaged.db");
    FillDatabase(path, 2000);
    // File size over page size is the number of pages, and half of that is the middle one: 400
    // pages give page 200.
    DamagePage(path, static_cast<int>(std::filesystem::file_size(path) / 4096 / 2));
    // The database exists, so the password must not be asked for; if it were, "not asked" would
    // show up as the error instead of the damage.
    auto storage = Storage::Open(path, [] { return Result<std::string>(Error{"not asked"}); });
    ASSERT_FALSE(storage.ok());
    const std::string& msg = storage.error().message;
    EXPECT_NE(msg.find(path + " is damaged"), std::string::npos) << msg;
    EXPECT_NE(msg.find("restore"), std::string::npos) << msg;
}

TEST(Storage, DamageFoundWhileRunningRefusesAndWritesNothingMore) {
    TempDir dir;
    const std::string path = dir.File("later.db");
    FillDatabase(path, 2000);
    auto opened = Storage::Open(path, [] { return Result<std::string>(Error{"not asked"}); });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Storage& st = **opened;
    ASSERT_FALSE(st.damaged());
    // Another program adds rows into pages the server has not read yet; one of them then goes
    // bad on disk.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // One transaction for all 2000 rows, so that they are committed together and not one by one.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 2000; ++i) {
        const std::string sql = "INSERT INTO accounts VALUES (CAST('zz" + std::to_string(i) +
                                "' AS BLOB), 'h', x'00', x'6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e', 0)";
        ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Moves the committed pages into the main file and empties the write-ahead log. Without it,
    // readers would take the new pages from the log and never meet the damage done to the main
    // file.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Pages count from 0, so with 400 pages the last is 399 and this hits 397, near the end, where
    // a file that has grown holds its newest pages.
    DamagePage(path, static_cast<int>(std::filesystem::file_size(path) / 4096) - 3);

    // The list reads the whole table, unless a kept list answers it; the deletes then reach
    // the damaged page.
    std::string found = st.List().ok() ? "" : st.List().error().message;
    // Runs only if the list reported nothing, and stops at the first error. Deleting the added
    // rows in turn makes the server visit the pages that hold them.
    for (int i = 0; i < 2000 && found.empty(); ++i) {
        auto deleted = st.Delete("zz" + std::to_string(i));
        if (!deleted.ok())
            found = deleted.error().message;
    }
    EXPECT_NE(found.find(path + " is damaged"), std::string::npos) << found;
    EXPECT_TRUE(st.damaged());

    // Both files are compared byte for byte, because a write could land in the log without
    // touching the main file.
    const auto before = ReadWholeFile(path) + ReadWholeFile(path + "-wal");
    auto insert = st.Insert({"new", "h", "P-new", "n", 0});
    ASSERT_FALSE(insert.ok());
    EXPECT_NE(insert.error().message.find("nothing is written"), std::string::npos);
    // These two accounts exist, and a missing one would give a successful result holding false
    // anyway, so a failed result here means that the change itself was refused.
    EXPECT_FALSE(st.Update("user100001", "h2", "n2", 1).ok());
    EXPECT_FALSE(st.Delete("user100002").ok());
    EXPECT_FALSE(st.SetAdminHash("$argon2id$y").ok());
    EXPECT_EQ(ReadWholeFile(path) + ReadWholeFile(path + "-wal"), before);
    // Closed only after the comparison, so that what SQLite does to the files on closing cannot
    // fall between the two reads.
    sqlite3_close(other);
}

}  // namespace
}  // namespace tavrel::server::test
