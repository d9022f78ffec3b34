/*
 * Runs a whole server inside the test process and talks to it over real connections. Start builds
 * the parts in order of dependency (hasher, storage, accounts, server). Stop takes down the last
 * three in reverse and leaves the directory, the config and the captured log, so a test can call
 * Stop and Start again on the same file. The request helpers open a new connection per call and
 * give nullopt when a step of the exchange fails.
 */
#include "server_fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrel::server::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/tavrel-server-test-XXXXXX";
    // mkdtemp fills in the X's inside templ, so path_ is set only afterwards. On failure path_
    // stays empty, which Start asserts on and the destructor skips.
    if (::mkdtemp(templ.data()) != nullptr) {
        path_ = templ;
        leftovers_ = std::make_unique<testing_support::Leftovers>("rm -rf -- \"$1\"",
                                                                  std::vector<std::string>{path_});
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a caller that needs content has to
    // check for it.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string AddFields(std::string_view id, std::string_view password, std::string_view name,
                      std::int32_t shared) {
    return Line(id) + Line(password) + Line(name) + Int32(shared);
}

ServerTest::ServerTest() {
    config_.hash_cost = HashCost::kMin;
    config_.login_delay = std::chrono::milliseconds(0);
    config_.login_failures_per_second = 10000;
    // 1 << 30 is 1073741824 lines, far more than a test logs, so neither limit comes into play.
    config_.log_limits.lines_per_origin = config_.log_limits.lines_in_all = 1 << 30;
    config_.connection_timeout = std::chrono::seconds(20);
}

void ServerTest::Start() {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(InitCrypto());
    hasher_ = std::make_unique<PasswordHasher>(config_.hash_cost);
    // The callback hashes through hasher_, which therefore has to exist before the open.
    auto storage = Storage::Open(db_path(), [this] { return hasher_->Hash(kAdminPassword); });
    ASSERT_TRUE(storage.ok()) << storage.error().message;
    storage_ = std::move(storage).value();
    accounts_ = std::make_unique<Accounts>(*storage_, *hasher_);
    auto server = Server::Start(config_, *accounts_, [this](const std::string& line) {
        std::lock_guard lock(log_mutex_);
        log_.push_back(line);
    });
    ASSERT_TRUE(server.ok()) << server.error().message;
    server_ = std::move(server).value();
}

void ServerTest::Stop() {
    if (server_)
        server_->Stop();
    // The server was given a reference to *accounts_, and that one to *storage_, so each goes
    // before what it refers to.
    server_.reset();
    accounts_.reset();
    storage_.reset();
}

std::optional<std::int32_t> ServerTest::Request(std::int32_t code, std::string_view fields,
                                                std::string_view password) {
    TestClient c(port());
    if (!c.Send(LoginBytes("admin", password)))
        return std::nullopt;
    const auto login = ReadLoginReply(c);
    if (!login || login->status < 0)
        return std::nullopt;
    if (!c.Send(Int32(code)))
        return std::nullopt;
    if (!fields.empty() && !c.Send(fields))
        return std::nullopt;
    auto reply = c.ReadInt32();
    if (reply && !c.ReadsEnd())
        return std::nullopt;  // nothing may follow the reply
    return reply;
}

std::optional<std::vector<Record>> ServerTest::List(std::string_view password) {
    TestClient c(port());
    if (!c.Send(LoginBytes("admin", password)))
        return std::nullopt;
    const auto login = ReadLoginReply(c);
    if (!login || login->status < 0)
        return std::nullopt;
    if (!c.Send(Int32(kList)))
        return std::nullopt;
    auto list = ReadList(c);
    if (list && !c.ReadsEnd())
        return std::nullopt;
    return list;
}

std::optional<std::int32_t> ServerTest::LoginStatus(std::string_view account,
                                                    std::string_view password,
                                                    const char* source_ip) {
    TestClient c(port(), source_ip);
    if (!c.Send(LoginBytes(account, password)))
        return std::nullopt;
    const auto login = ReadLoginReply(c);
    if (!login)
        return std::nullopt;
    // A refused login comes back as its negative status here, while Request and List turn it into
    // nullopt.
    return login->status;
}

std::optional<std::string> ServerTest::StoredHash(std::string_view user_id) const {
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT password_hash FROM accounts WHERE user_id = ?1", -1, &st,
                           nullptr);
        // Bound as a blob because SQLite does not treat a text value as equal to a blob with the
        // same bytes.
        sqlite3_bind_blob(st, 1, user_id.data(), static_cast<int>(user_id.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    // Closed also after a failed open, since SQLite may hand out a handle even then; a null handle
    // is a no-op.
    sqlite3_close(db);
    return out;
}

std::vector<std::string> ServerTest::LogLines() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

}  // namespace tavrel::server::test
