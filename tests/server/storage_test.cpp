// The database file: what survives a restart, what it holds, who may read it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server_fixture.h"
#include "storage.h"

namespace tavrel::server::test {
namespace {

TEST_F(ServerTest, RestartKeepsAccountsAndAdminPassword) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "\x93\xfa\x96\x7b", 1)), 0);
    ASSERT_EQ(Request(kAdminPw, Line("second-pw")), 1);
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
    const std::string files = ReadWholeFile(db_path()) + ReadWholeFile(db_path() + "-wal");
    ASSERT_FALSE(files.empty());
    for (const char* secret : {"account-pw-1234", "admin-pw-5678", kAdminPassword.data()}) {
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(files.find("$argon2id$"), std::string::npos);
    const auto hash = StoredHash("u1");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
}

TEST_F(ServerTest, DatabaseFilesAreForTheOwnerOnly) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "n", 0)), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((db_path() + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
}

TEST(Storage, NewDatabaseWithoutAdminPasswordIsRefusedAndNotCreated) {
    TempDir dir;
    const std::string path = dir.File("new.db");
    auto storage = Storage::Open(path, [] { return Result<std::string>(Error{"no password"}); });
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().message, "no password");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Storage, ForeignDatabaseIsRefused) {
    TempDir dir;
    const std::string path = dir.File("other.db");
    sqlite3* db = nullptr;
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
    EXPECT_FALSE(asked);
}

TEST(Storage, EveryChangeReachesTheNextList) {
    TempDir dir;
    auto opened = Storage::Open(dir.File("list.db"),
                                [] { return Result<std::string>(std::string("$argon2id$x")); });
    ASSERT_TRUE(opened.ok());
    Storage& st = **opened;
    auto value = [](auto result) {
        EXPECT_TRUE(result.ok());
        return *result;
    };
    auto ids = [&] {
        std::string out;
        auto list = st.List();
        EXPECT_TRUE(list.ok());
        for (const auto& a : *list)
            out += a.user_id + "/" + a.user_name + "/" + std::to_string(a.shared) + " ";
        return out;
    };
    EXPECT_EQ(ids(), "");
    ASSERT_EQ(value(st.Insert({"b", "h", "P-b", "nb", 0})), InsertOutcome::kInserted);
    EXPECT_EQ(ids(), "b/nb/0 ");
    auto held = st.List();  // a list already taken is not changed by what follows
    ASSERT_EQ(value(st.Insert({"a", "h", "P-a", "na", 1})), InsertOutcome::kInserted);
    EXPECT_EQ(ids(), "a/na/1 b/nb/0 ");
    ASSERT_EQ(value(st.Insert({"a", "h", "P-x", "other", 0})), InsertOutcome::kExists);
    EXPECT_EQ(ids(), "a/na/1 b/nb/0 ");
    ASSERT_TRUE(value(st.UpdateKeepingPassword("a", "P-a", "renamed", 0)));
    EXPECT_EQ(ids(), "a/renamed/0 b/nb/0 ");
    ASSERT_TRUE(value(st.Update("b", "h2", "nb2", 1)));
    EXPECT_EQ(ids(), "a/renamed/0 b/nb2/1 ");
    ASSERT_TRUE(value(st.Delete("a")));
    EXPECT_EQ(ids(), "b/nb2/1 ");
    ASSERT_FALSE(value(st.Delete("a")));
    EXPECT_EQ(ids(), "b/nb2/1 ");
    ASSERT_TRUE(held.ok());
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ((*held)[0].user_name, "nb");
}

// A database of `n` accounts, written and closed (so the whole table is in the main file).
void FillDatabase(const std::string& path, int n) {
    auto opened =
        Storage::Open(path, [] { return Result<std::string>(std::string("$argon2id$x")); });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    for (int i = 0; i < n; ++i) {
        const std::string id = "user" + std::to_string(100000 + i);
        ASSERT_TRUE((*opened)->Insert({id, "h", "P-" + id, std::string(40, 'n'), 0}).ok());
    }
}

// Overwrites one page of the file (4096 bytes) in the middle of the table with garbage.
void DamagePage(const std::string& path, int page) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page) * 4096);
    const std::string garbage(4096, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

TEST(Storage, DamagedDatabaseIsRefusedAtOpenNamingTheFile) {
    TempDir dir;
    const std::string path = dir.File("damaged.db");
    FillDatabase(path, 2000);
    DamagePage(path, static_cast<int>(std::filesystem::file_size(path) / 4096 / 2));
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
    ASSERT_EQ(sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 2000; ++i) {
        const std::string sql = "INSERT INTO accounts VALUES (CAST('zz" + std::to_string(i) +
                                "' AS BLOB), 'h', x'00', x'6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e', 0)";
        ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    DamagePage(path, static_cast<int>(std::filesystem::file_size(path) / 4096) - 3);

    // The list reads the whole table, unless a kept list answers it; the deletes then reach
    // the damaged page.
    std::string found = st.List().ok() ? "" : st.List().error().message;
    for (int i = 0; i < 2000 && found.empty(); ++i) {
        auto deleted = st.Delete("zz" + std::to_string(i));
        if (!deleted.ok())
            found = deleted.error().message;
    }
    EXPECT_NE(found.find(path + " is damaged"), std::string::npos) << found;
    EXPECT_TRUE(st.damaged());

    const auto before = ReadWholeFile(path) + ReadWholeFile(path + "-wal");
    auto insert = st.Insert({"new", "h", "P-new", "n", 0});
    ASSERT_FALSE(insert.ok());
    EXPECT_NE(insert.error().message.find("nothing is written"), std::string::npos);
    EXPECT_FALSE(st.Update("user100001", "h2", "n2", 1).ok());
    EXPECT_FALSE(st.Delete("user100002").ok());
    EXPECT_FALSE(st.SetAdminHash("$argon2id$y").ok());
    EXPECT_EQ(ReadWholeFile(path) + ReadWholeFile(path + "-wal"), before);
    sqlite3_close(other);
}

}  // namespace
}  // namespace tavrel::server::test
