// A server started in-process on a free loopback port, on a database in a fresh temporary
// directory, with the cheapest hash and no login delay unless a test sets them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "config.h"
#include "passwords.h"
#include "server.h"
#include "storage.h"
#include "support/leftovers.h"
#include "test_client.h"

namespace tavrel::server::test {

// A directory under TMPDIR, removed with everything in it on destruction.
// A fresh folder, removed with everything in it when the object goes, or by a watcher
// outside the process when the process dies first.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
    std::unique_ptr<testing_support::Leftovers> leftovers_;  // released after the removal
};

std::string ReadWholeFile(const std::string& path);

// The administrator password that a fixture's new database starts with.
inline constexpr std::string_view kAdminPassword = "first-admin-pw";

class ServerTest : public ::testing::Test {
protected:
    ServerTest();
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // Opens the database (creating it with kAdminPassword) and starts the server on config_.
    void Start();
    void Stop();

    std::uint16_t port() const { return server_->port(); }
    std::string db_path() const { return dir_.File("accounts.db"); }

    // One connection: login with `password`, then the code and the fields in two sends.
    std::optional<std::int32_t> Request(std::int32_t code, std::string_view fields,
                                        std::string_view password = kAdminPassword);
    std::optional<std::vector<Record>> List(std::string_view password = kAdminPassword);
    // The login status for this account name and password.
    std::optional<std::int32_t> LoginStatus(std::string_view account, std::string_view password,
                                            const char* source_ip = nullptr);

    // An account's password hash as stored, read with a connection of our own.
    std::optional<std::string> StoredHash(std::string_view user_id) const;

    std::vector<std::string> LogLines() const;

    TempDir dir_;
    Config config_;
    std::unique_ptr<PasswordHasher> hasher_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Server> server_;

private:
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
};

std::string AddFields(std::string_view id, std::string_view password, std::string_view name,
                      std::int32_t shared);

}  // namespace tavrel::server::test
