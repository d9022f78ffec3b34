// The account database: one SQLite file in WAL mode with synchronous FULL, so a change that
// returned success is on disk. User IDs, placeholders and names are stored as BLOBs, exactly
// the bytes received; only argon2id hashes of passwords are stored.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "list_reply.h"
#include "status.h"
#include "thread_annotations.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel::server {

struct StoredAccount {
    std::string user_id;
    std::string placeholder;
    std::string user_name;
    std::int32_t shared = 0;
};

struct NewAccount {
    std::string user_id;
    std::string password_hash;
    std::string placeholder;
    std::string user_name;
    std::int32_t shared = 0;
};

enum class InsertOutcome { kInserted, kExists };

class Storage {
public:
    // Gives the administrator's first password hash; called only when the database is new.
    using AdminHashSource = std::function<Result<std::string>()>;

    // Opens the database, creating the file (mode 0600) and its schema when missing. Refuses a
    // file that cannot be written or fails the integrity check.
    static Result<std::unique_ptr<Storage>> Open(const std::string& path,
                                                 const AdminHashSource& initial_admin_hash);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    Result<InsertOutcome> Insert(const NewAccount& account);
    // Inserts the accounts in one transaction; an existing user ID is kExists for its entry.
    Result<std::vector<InsertOutcome>> InsertAll(const std::vector<NewAccount>& accounts);
    // The account's placeholder, or nullopt when there is no such account.
    Result<std::optional<std::string>> Placeholder(std::string_view user_id);
    // Changes name and flag, keeping the password; false when no account has this ID and
    // placeholder (it was deleted, or deleted and added again, meanwhile).
    Result<bool> UpdateKeepingPassword(std::string_view user_id, std::string_view placeholder,
                                       std::string_view user_name, std::int32_t shared);
    // Changes password hash, name and flag; false when there is no such account.
    Result<bool> Update(std::string_view user_id, const std::string& password_hash,
                        std::string_view user_name, std::int32_t shared);
    // False when there is no such account.
    Result<bool> Delete(std::string_view user_id);
    // Every account in the order of the user ID bytes, read from the table.
    Result<std::vector<StoredAccount>> List();
    // The list reply kept in memory, read from the table only when none is kept. Each change
    // above brings it up to date itself; a change by another program to the file (seen by
    // SQLite's data version) or a failed change makes it read the table again.
    Result<std::shared_ptr<const ListReply>> Reply();
    // After a change request that changed nothing here: takes in another program's change.
    void Reconcile();

    Result<std::string> AdminHash();
    Result<bool> SetAdminHash(const std::string& hash);

    // Whether the path still names the file that is open (same device and inode). When it
    // does not (the file was removed, or another moved over it), every change is refused, since
    // what is written to the open file would be gone at the next start, which opens what the
    // path holds; `notice` hears of it once each time it starts (and once when it ends).
    // Called before each change and, by the server, every few seconds.
    Status CheckFile();
    void SetNotice(std::function<void(const std::string&)> notice);

    // How long a write waits for the connection while others use it before it fails (2 s); set
    // before the first request.
    void SetWriteWait(std::chrono::milliseconds wait) { write_wait_ = wait; }

    const std::string& path() const { return path_; }
    // True once a statement found the file damaged; every change is refused from then on.
    bool damaged() const { return damaged_; }

private:
    Storage(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // The error of the last statement; marks the storage damaged when it says so.
    Error Fail(std::string_view what);
    Status RefuseIfDamaged() const;
    // RefuseIfDamaged, then CheckFile.
    Status RefuseChange() REQUIRES(mutex_);

    // The statements the storage runs, each prepared on first use and kept until it closes.
    enum class Statement {
        kDataVersion,
        kReadTable,
        kInsert,
        kPlaceholder,
        kUpdateKeepingPassword,
        kUpdate,
        kDelete,
        kAdminHash,
        kSetAdminHash,
        kCount
    };
    // The connection's prepared `statement`; nullptr when it does not prepare.
    sqlite3_stmt* Prepared(Statement statement) REQUIRES(mutex_);

    using ConnectionLock = ScopedLock<TimedMutex>;
    // Writes that cannot have the connection soon fail rather than queue behind one that
    // waits for another program's lock: true with mutex_ held, else Busy() tells why.
    bool LockForWrite() TRY_ACQUIRE(true, mutex_);
    Error Busy() const;
    Result<std::vector<StoredAccount>> ReadTable() REQUIRES(mutex_);
    Result<std::int64_t> DataVersion() REQUIRES(mutex_);
    // Applies `change` to the kept reply when nothing else wrote to the file since it was
    // made; otherwise (or with no change to apply) reads the table again.
    void KeepReplyCurrent(
        const std::function<std::shared_ptr<const ListReply>(const ListReply&)>& change)
        REQUIRES(mutex_);
    void RebuildReply() REQUIRES(mutex_);
    void Publish(std::shared_ptr<const ListReply> reply, std::int64_t version) REQUIRES(mutex_)
        EXCLUDES(reply_mutex_);

    sqlite3* const db_;
    const std::string path_;
    std::chrono::milliseconds write_wait_{2000};
    TimedMutex mutex_;  // one connection shared by all sessions
    std::atomic<bool> damaged_{false};
    // The open file's identity, taken at open; whether the path has named another since.
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;
    };
    static FileId IdOf(const std::string& path);
    FileId file_;
    // Our -wal and -shm files: left at the path of a file removed or replaced, SQLite would
    // lay our pages over whatever file is opened there next, so they go when we close.
    FileId wal_;
    FileId shm_;
    Mutex file_mutex_;
    bool file_gone_ GUARDED_BY(file_mutex_) = false;
    std::function<void(const std::string&)> notice_ GUARDED_BY(file_mutex_);
    std::array<sqlite3_stmt*, static_cast<std::size_t>(Statement::kCount)> statements_
        GUARDED_BY(mutex_){};
    // The kept list reply and the data version it matches; changed under mutex_ and
    // reply_mutex_ (Publish). Lists take it under reply_mutex_ alone, so they never wait for
    // a write.
    Mutex reply_mutex_;
    std::shared_ptr<const ListReply> reply_ GUARDED_BY(reply_mutex_);
    std::int64_t reply_version_ GUARDED_BY(reply_mutex_) = 0;
};

}  // namespace tavrel::server
