// What the requests do to the accounts: checks, hashing and placeholders over Storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hash_workers.h"
#include "log.h"
#include "passwords.h"
#include "status.h"
#include "storage.h"

namespace tavrel::server {

// The one account name that may log in, and so also a user ID nobody else may take.
inline constexpr std::string_view kAdminAccount = "admin";

enum class AddOutcome { kAdded, kTaken, kFailed };
enum class ChangeOutcome { kChanged, kNoSuchAccount, kFailed };

// An outcome plus, for kFailed, why (for the log; never holds a password).
template <typename T>
struct Reported {
    T outcome;
    std::string detail;
};
using AddResult = Reported<AddOutcome>;
using ChangeResult = Reported<ChangeOutcome>;

struct ImportRecord {
    std::string user_id;
    std::string password;
    std::string user_name;
    std::int32_t shared = 0;
};

struct ImportReport {
    int added = 0;
    int skipped = 0;  // existing or reserved user IDs
    int refused = 0;  // not stored: their hash worker failed
};

// How far an import is, for a progress line.
struct ImportProgress {
    std::size_t total = 0;
    std::size_t hashed = 0;
    std::size_t stored = 0;  // added or skipped
};
using ImportProgressSink = std::function<void(const ImportProgress&)>;

class Accounts {
public:
    Accounts(Storage& storage, const PasswordHasher& hasher) : storage_(storage), hasher_(hasher) {}

    AddResult Add(std::string_view user_id, std::string_view password, std::string_view user_name,
                  std::int32_t shared);
    // A password equal to the account's placeholder keeps the password.
    ChangeResult Modify(std::string_view user_id, std::string_view password,
                        std::string_view user_name, std::int32_t shared);
    ChangeResult Delete(std::string_view user_id);
    // The list reply, shared with every other session sending it.
    Result<std::shared_ptr<const ListReply>> List();

    // True for the administrator's password (the last verified one is checked in memory, the
    // others by their hash); an error when the stored hash cannot be read.
    Result<bool> VerifyAdmin(std::string_view password);
    ChangeResult ChangeAdminPassword(std::string_view new_password);

    // Whether the database path still names the open file (Storage::CheckFile); `notice`
    // hears when that changes.
    void WatchStorage(const LogSink& notice) { storage_.SetNotice(notice); }
    void CheckStorage() { (void)storage_.CheckFile(); }

    // Adds what is not there yet; stops at the first storage failure. Hashes on `threads`
    // threads at once (each hash takes the hash cost's memory) and stores in batches, one
    // transaction each; `progress` hears of each batch. Thread i hands its hashes to
    // `(*workers)[i]` where there is one: an account whose worker fails is refused (told to
    // `log`, which is called on this thread), and that thread hashes in this process from then
    // on.
    Result<ImportReport> Import(const std::vector<ImportRecord>& records, unsigned threads = 1,
                                const ImportProgressSink& progress = {},
                                std::vector<std::unique_ptr<HashWorker>>* workers = nullptr,
                                const LogSink& log = {});

private:
    Storage& storage_;
    const PasswordHasher& hasher_;
    AdminCredentialCache admin_cache_;
};

}  // namespace tavrel::server
