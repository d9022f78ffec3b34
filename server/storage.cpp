// Storage over one SQLite connection: opening and checking the file, the statements, the
// kept list reply and each change. One room, since every part works under the one
// connection's lock (mutex_) and keeps the reply and the file checks current with it.
#include "storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <utility>

#include "sys_error.h"

namespace tavrel::server {

namespace {

// Must equal the user_version that kSchema sets: Open accepts a file that already holds tables
// only when its version is this one, so a new table layout has to raise both.
constexpr int kSchemaVersion = 1;
// How long a write waits for another program's lock on the file (and, write_wait_,
// for the connection while another request uses it): a write that cannot go ahead soon fails
// with its failure reply instead of making every request behind it wait too.
constexpr int kBusyTimeoutMs = 500;

// Open runs this inside one transaction, so a file holds both tables and version 1, or nothing.
// WITHOUT ROWID stores the accounts in user_id order, which is also the order the list is read in.
// The CHECK on id keeps the administrator to a single row.
constexpr const char* kSchema = R"sql(
CREATE TABLE accounts (
    user_id       BLOB    NOT NULL PRIMARY KEY,
    password_hash TEXT    NOT NULL,
    placeholder   BLOB    NOT NULL,
    user_name     BLOB    NOT NULL,
    shared        INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE admin (
    id            INTEGER PRIMARY KEY CHECK (id = 1),
    password_hash TEXT    NOT NULL
);
PRAGMA user_version = 1;
)sql";

// One use of a prepared statement: a statement of its own, finalized on scope exit, or one
// borrowed from the storage's cache, reset and cleared on scope exit for the next use.
class Stmt {
public:
    // A failed prepare stays in rc_, and each bind and Step after it does nothing but hand that
    // code on. A caller may therefore bind without looking and judge the whole use by what Step
    // returns.
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Prepared returns null when it cannot prepare; that becomes SQLITE_ERROR here, so that Step
    // reports a failure instead of running a null statement.
    explicit Stmt(sqlite3_stmt* borrowed)
        : stmt_(borrowed), rc_(borrowed ? SQLITE_OK : SQLITE_ERROR), borrowed_(true) {}
    ~Stmt() {
        if (!borrowed_) {
            sqlite3_finalize(stmt_);
        } else if (stmt_ != nullptr) {
            // Without the reset, a statement left at a row would keep its transaction open and
            // hold its place for the next borrower. Clearing the bindings drops the copied values,
            // a password hash among them.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool prepared() const { return rc_ == SQLITE_OK; }

    // Always a BLOB, also when empty (a null pointer would bind NULL instead).
    bool BindBlob(int index, std::string_view bytes) {
        if (!ok())
            return false;
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view need not outlive this
        // call.
        rc_ = bytes.empty()
                  ? sqlite3_bind_zeroblob(stmt_, index, 0)
                  : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return ok();
    }
    bool BindText(int index, std::string_view text) {
        if (!ok())
            return false;
        rc_ = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
        return ok();
    }
    bool BindInt(int index, std::int64_t value) {
        if (!ok())
            return false;
        rc_ = sqlite3_bind_int64(stmt_, index, value);
        return ok();
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        if (!ok())
            return rc_;
        const int rc = sqlite3_step(stmt_);
        // An error sticks: a later Step on the same Stmt returns it again without running
        // anything.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            rc_ = rc;
        return rc;
    }

    std::string Bytes(int column) const {
        const int n = sqlite3_column_bytes(stmt_, column);
        const void* p = sqlite3_column_blob(stmt_, column);
        if (n <= 0 || p == nullptr)
            return {};
        // Copied, because SQLite's pointer holds only until the next step or reset of the
        // statement.
        return std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    bool ok() const { return rc_ == SQLITE_OK; }

    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    bool borrowed_ = false;
};

// sqlite3_errmsg tells of the last call on the connection, so this has to run before any other
// statement does. A null db is what sqlite3_open_v2 leaves when it cannot allocate a connection.
Error DbError(sqlite3* db, const std::string& path, std::string_view what) {
    std::string msg = "database " + path + ": " + std::string(what) + ": ";
    msg += db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    return Error{std::move(msg)};
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool IsDamage(int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string DamageAdvice(const std::string& path) {
    return "database " + path +
           " is damaged; stop the server and restore the file from a backup (or salvage it "
           "with: sqlite3 " +
           path + " .recover)";
}

}  // namespace

// Builds the error from the connection's last result, so call it before a ROLLBACK or any other
// statement overwrites that. When the result means damage it also sets damaged_, after which
// RefuseIfDamaged turns away each later change; reads do not look at the flag.
Error Storage::Fail(std::string_view what) {
    const int rc = sqlite3_extended_errcode(db_);
    if (IsDamage(rc)) {
        damaged_ = true;
        return Error{DamageAdvice(path_) + ": " + std::string(what) + ": " + sqlite3_errmsg(db_) +
                     "; no more changes are written to it"};
    }
    return DbError(db_, path_, what);
}

Status Storage::RefuseIfDamaged() const {
    if (damaged_)
        return Error{DamageAdvice(path_) + "; the change was refused, nothing is written to it"};
    return {};
}

// Each change calls this with the connection lock held and before its first statement. The damage
// flag is looked at first, which spares the stat of the file.
Status Storage::RefuseChange() {
    if (Status refused = RefuseIfDamaged(); !refused)
        return refused;
    return CheckFile();
}

void Storage::SetNotice(std::function<void(const std::string&)> notice) {
    // CheckFile calls the notice while it holds this same lock, so the notice cannot be swapped in
    // the middle of a call.
    MutexLock lock(file_mutex_);
    notice_ = std::move(notice);
}

// Device and inode identify a file whatever its path. When stat fails, known stays false and errno
// is left as stat set it, which Open uses for its message.
Storage::FileId Storage::IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// SQLite goes on writing through its open descriptor after the file is moved or removed, so a
// change would succeed in a file the path no longer leads to. Comparing the path's present
// identity with the one taken in Open catches this before the change is made.
Status Storage::CheckFile() {
    struct stat st {};
    std::string why;
    if (::stat(path_.c_str(), &st) != 0) {
        why = errno == ENOENT ? "was removed" : "cannot be looked at (" + ErrnoText(errno) + ")";
    } else if (st.st_dev != file_.device || st.st_ino != file_.inode) {
        why = "was replaced by another file";
    }
    MutexLock lock(file_mutex_);
    const bool gone = !why.empty();
    // The notice goes out only when the state flips, while the error below is returned each time.
    // Three changes tried after a removal give three errors and one notice; a change that finds
    // the file back gives the second notice.
    if (gone != file_gone_) {
        file_gone_ = gone;
        if (notice_) {
            notice_(gone ? "database " + path_ + " " + why +
                               " while the server runs; every change is refused from now on; "
                               "restart the server to open what the path holds"
                         : "database " + path_ + " is the open file again; changes are accepted");
        }
    }
    if (gone) {
        return Error{"database " + path_ + " " + why +
                     " while the server runs; the change was refused (restart the server)"};
    }
    return {};
}

namespace {

// Opened for reading only (file or folder not writable), SQLite says so only at the first
// write: take the write lock once, so that such a file is refused at start.
bool CanWrite(sqlite3* db) {
    return sqlite3_db_readonly(db, "main") == 0 && Exec(db, "BEGIN IMMEDIATE") &&
           Exec(db, "COMMIT");
}

// The first problem PRAGMA integrity_check finds, or "ok".
std::string CheckIntegrity(sqlite3* db) {
    // One problem is enough, hence the limit of 1. If the check itself cannot run, SQLite's
    // message is returned; as it is not "ok", Open refuses the file in that case too.
    Stmt check(db, "PRAGMA integrity_check(1)");
    if (check.Step() != SQLITE_ROW)
        return sqlite3_errmsg(db);
    return check.Bytes(0);
}

}  // namespace

Result<std::unique_ptr<Storage>> Storage::Open(const std::string& path,
                                               const AdminHashSource& initial_admin_hash) {
    struct stat st {};
    // Only ENOENT counts as missing. Any other failure, such as a folder that may not be searched,
    // creates nothing and is left for sqlite3_open_v2 to report.
    const bool missing = ::stat(path.c_str(), &st) != 0 && errno == ENOENT;

    std::optional<std::string> admin_hash;
    if (missing) {
        // Learn the first password before anything is created, so a refusal leaves no file.
        auto hash = initial_admin_hash();
        if (!hash)
            return hash.error();
        admin_hash = std::move(hash).value();
        // Created here rather than by SQLite so that the file is private to its owner from the
        // first moment; SQLite gives the -wal and -shm files the same mode. O_EXCL makes this fail
        // if another process created the file since the stat above.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Error{"database " + path + ": cannot create: " + ErrnoText(errno)};
        }
        ::close(fd);
    }

    sqlite3* raw = nullptr;
    // SQLITE_OPEN_CREATE is left out, so a file that vanished meanwhile is an error and not a new
    // database. With NOMUTEX SQLite does not serialize calls on the connection, so mutex_ has to
    // cover each use of it.
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle gets its owner before rc is looked at: sqlite3_open_v2 can return one even when
    // it fails, and it must be closed all the same.
    std::unique_ptr<Storage> storage(new Storage(raw, path));
    if (rc != SQLITE_OK)
        return storage->Fail("cannot open");
    sqlite3* db = raw;

    // The identity of what was opened, to notice a file moved over it or removed later.
    storage->file_ = IdOf(path);
    if (!storage->file_.known)
        return Error{"database " + path + ": cannot be looked at: " + ErrnoText(errno)};
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Insert and InsertAll depend on this: without extended codes a duplicate user ID comes back
    // as plain SQLITE_CONSTRAINT, and they would report a failure instead of kExists.
    sqlite3_extended_result_codes(db, 1);
    {
        Stmt wal(db, "PRAGMA journal_mode = WAL");
        if (wal.Step() != SQLITE_ROW || wal.Bytes(0) != "wal") {
            if (IsDamage(sqlite3_extended_errcode(db)))
                return Error{DamageAdvice(path) + ": " + sqlite3_errmsg(db)};
            if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY ||
                sqlite3_db_readonly(db, "main") == 1) {
                return Error{"database " + path + ": cannot be written (" + sqlite3_errmsg(db) +
                             "); the server needs to write the file, its folder and its -wal "
                             "and -shm files: give the user it runs as write access to them"};
            }
            return storage->Fail("cannot switch to WAL mode");
        }
    }
    // In WAL mode FULL syncs the log at each commit, so a change that was reported as done
    // outlives a power cut; NORMAL could lose the latest ones.
    if (!Exec(db, "PRAGMA synchronous = FULL"))
        return storage->Fail("cannot set synchronous");
    if (!CanWrite(db)) {
        return Error{"database " + path + ": cannot be written (" + sqlite3_errmsg(db) +
                     "); the server needs to write the file, its folder and its -wal and -shm "
                     "files: give the user it runs as write access to them"};
    }
    // The write above made them; one connection keeps them for its whole life.
    storage->wal_ = IdOf(path + "-wal");
    // These two identities are for the destructor, which may remove only the journal files that
    // belong to this connection.
    storage->shm_ = IdOf(path + "-shm");
    if (const std::string integrity = CheckIntegrity(db); integrity != "ok")
        return Error{DamageAdvice(path) + ": " + integrity};

    int version = 0;
    std::int64_t objects = 0;
    {
        Stmt v(db, "PRAGMA user_version");
        if (v.Step() != SQLITE_ROW)
            return storage->Fail("cannot read schema version");
        version = static_cast<int>(v.Int(0));
        Stmt n(db, "SELECT count(*) FROM sqlite_schema");
        if (n.Step() != SQLITE_ROW)
            return storage->Fail("cannot read schema");
        objects = n.Int(0);
    }

    // Version 0 with no objects is a new file, or one left empty by a start that ended before its
    // commit. Version 0 with, say, 3 objects belongs to some other program and is refused below,
    // as is any version but 1.
    if (version == 0 && objects == 0) {
        // A new (or empty) database: schema and administrator in one transaction.
        if (!admin_hash) {
            // The file was there but empty, so the hash was not asked for above.
            auto hash = initial_admin_hash();
            if (!hash)
                return hash.error();
            admin_hash = std::move(hash).value();
        }
        if (!Exec(db, "BEGIN IMMEDIATE"))
            return storage->Fail("cannot begin");
        bool ok = Exec(db, kSchema);
        if (ok) {
            Stmt ins(db, "INSERT INTO admin (id, password_hash) VALUES (1, ?1)");
            ok = ins.BindText(1, *admin_hash) && ins.Step() == SQLITE_DONE;
        }
        if (!ok) {
            // The error is taken before the ROLLBACK, which would replace the connection's last
            // message with its own result.
            Error err = storage->Fail("cannot create schema");
            Exec(db, "ROLLBACK");
            return err;
        }
        if (!Exec(db, "COMMIT")) {
            Error err = storage->Fail("cannot commit schema");
            Exec(db, "ROLLBACK");
            return err;
        }
    } else if (version != kSchemaVersion) {
        return Error{"database " + path + ": not a tavrel-server database (schema version " +
                     std::to_string(version) + ")"};
    }
    return storage;
}

Storage::~Storage() {
    for (sqlite3_stmt* stmt : statements_)
        sqlite3_finalize(stmt);  // nothing for one never prepared
    const FileId now = IdOf(path_);
    // A -wal file left beside a different database would be taken for that database's own journal
    // by whoever opens it next.
    if (file_.known && (!now.known || now.device != file_.device || now.inode != file_.inode)) {
        // The path names another file now, or none: our journal must not meet it.
        for (const auto& [suffix, id] : {std::pair{"-wal", wal_}, std::pair{"-shm", shm_}}) {
            const std::string name = path_ + suffix;
            const FileId there = IdOf(name);
            // Removed only while the name still leads to the file seen in Open; a journal that
            // came with the new database has another inode and stays.
            if (id.known && there.known && there.device == id.device && there.inode == id.inode)
                ::unlink(name.c_str());
        }
    }
    sqlite3_close_v2(db_);
}

namespace {

// The text of each Storage::Statement, in its order.
constexpr const char* kStatementSql[] = {
    "PRAGMA data_version",
    "SELECT user_id, placeholder, user_name, shared FROM accounts ORDER BY user_id",
    "INSERT INTO accounts (user_id, password_hash, placeholder, user_name, shared) "
    "VALUES (?1, ?2, ?3, ?4, ?5)",
    "SELECT placeholder FROM accounts WHERE user_id = ?1",
    "UPDATE accounts SET user_name = ?3, shared = ?4 WHERE user_id = ?1 AND placeholder = ?2",
    "UPDATE accounts SET password_hash = ?2, user_name = ?3, shared = ?4 "
    "WHERE user_id = ?1 RETURNING placeholder",
    "DELETE FROM accounts WHERE user_id = ?1",
    "SELECT password_hash FROM admin WHERE id = 1",
    "UPDATE admin SET password_hash = ?1 WHERE id = 1",
};

}  // namespace

// Prepares a statement at its first use and keeps it until the destructor. A failure is not
// remembered, so the next call tries again. Lend each statement to one Stmt at a time, since the
// first to go out of scope resets it for both.
sqlite3_stmt* Storage::Prepared(Statement statement) {
    // This checks the count only, not the order: a new statement has to go at the same place in
    // the enum and in the array.
    static_assert(std::size(kStatementSql) == static_cast<std::size_t>(Statement::kCount));
    const auto index = static_cast<std::size_t>(statement);
    if (statements_[index] != nullptr)
        return statements_[index];
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, kStatementSql[index], -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    statements_[index] = stmt;
    return stmt;
}

// On true the connection lock is already held, and the caller must take it over at once with a
// ConnectionLock and kAdoptLock, or it is never released. On false nothing is held.
bool Storage::LockForWrite() {
    return mutex_.try_lock_for(write_wait_);
}

Error Storage::Busy() const {
    return Error{"database " + path_ + ": busy (another write is waiting for its lock)"};
}

// SQLite changes this number when another connection commits to the file, but not for commits made
// on this one. KeepReplyCurrent rests on that difference.
Result<std::int64_t> Storage::DataVersion() {
    Stmt s(Prepared(Statement::kDataVersion));
    if (s.Step() != SQLITE_ROW)
        return Fail("read data version");
    return s.Int(0);
}

Result<std::vector<StoredAccount>> Storage::ReadTable() {
    Stmt s(Prepared(Statement::kReadTable));
    std::vector<StoredAccount> rows;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        rows.push_back({s.Bytes(0), s.Bytes(1), s.Bytes(2), static_cast<std::int32_t>(s.Int(3))});
    if (rc != SQLITE_DONE)
        return Fail("list accounts");
    return rows;
}

// The reply and its version change together under one lock, so that KeepReplyCurrent cannot pair a
// reply with the version of another. A session still sending the old reply keeps it alive through
// its own pointer.
void Storage::Publish(std::shared_ptr<const ListReply> reply, std::int64_t version) {
    MutexLock lock(reply_mutex_);
    reply_ = std::move(reply);
    reply_version_ = version;
}

void Storage::RebuildReply() {
    // The version first: a commit by another program after it only causes one read too many.
    auto version = DataVersion();
    // A failed version read becomes the error of the rows, so one test covers both. If the version
    // read is 7 and another program commits before the table is read, the rows are kept as 7; the
    // next check finds 8 and reads the table again.
    auto rows = version ? ReadTable() : Result<std::vector<StoredAccount>>(version.error());
    if (!rows) {
        Publish(nullptr, 0);  // the next list reads the table, or fails on its own
        return;
    }
    Publish(ListReply::FromSorted(*rows), *version);
}

// Called with the connection lock held, once a change is over. The change function derives the new
// reply from the kept one; passing none forces a fresh read of the table, for when the outcome is
// unclear or many rows changed.
void Storage::KeepReplyCurrent(
    const std::function<std::shared_ptr<const ListReply>(const ListReply&)>& change) {
    std::shared_ptr<const ListReply> current;
    std::int64_t version = 0;
    {
        // Held just for the copy, so lists are still answered from the old reply while the new one
        // is built.
        MutexLock lock(reply_mutex_);
        current = reply_;
        version = reply_version_;
    }
    if (!current)
        return;  // none kept: the next list reads the table
    auto now = DataVersion();
    // With a reply kept at version 7 and 7 read now, only this connection's own change is missing,
    // and applying it to the kept reply is enough. If 8 is read, another program has committed
    // too, and only the table holds both changes.
    if (!now || *now != version || !change) {
        RebuildReply();
        return;
    }
    Publish(change(*current), version);
}

void Storage::Reconcile() {
    // Whoever holds the connection now is a change, and reconciles when it is done.
    if (!LockForWrite())
        return;
    ConnectionLock lock(mutex_, kAdoptLock);
    // Returns the reply unchanged, so the call has an effect only when the version has moved: then
    // the table is read again.
    KeepReplyCurrent([](const ListReply& r) { return r.shared_from_this(); });
}

Result<InsertOutcome> Storage::Insert(const NewAccount& a) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    Stmt s(Prepared(Statement::kInsert));
    if (!s.prepared()) {
        KeepReplyCurrent(nullptr);
        return Fail("insert");
    }
    // The results of the binds are not looked at, because Step returns the code of the first one
    // that failed.
    s.BindBlob(1, a.user_id);
    s.BindText(2, a.password_hash);
    s.BindBlob(3, a.placeholder);
    s.BindBlob(4, a.user_name);
    s.BindInt(5, a.shared);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) {
        // Outside an explicit transaction SQLITE_DONE means the row is committed, so the reply may
        // show it from here on.
        KeepReplyCurrent([&](const ListReply& r) {
            return r.WithAccount({a.user_id, a.placeholder, a.user_name, a.shared});
        });
        return InsertOutcome::kInserted;
    }
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        // Nothing was written, but the ID may be taken because another program added it; this call
        // notices that commit and reads the table again.
        KeepReplyCurrent([](const ListReply& r) { return r.shared_from_this(); });
        return InsertOutcome::kExists;
    }
    // The error is built first, since rebuilding the reply runs statements of its own on the
    // connection.
    Error err = Fail("insert");
    KeepReplyCurrent(nullptr);
    return err;
}

// Runs as one transaction: any real failure undoes the whole import. A duplicate is no failure, as
// it cancels only its own statement; if an ID occurs twice in the input, the first is kInserted
// and the second kExists. The outcomes stand in the order of the accounts.
Result<std::vector<InsertOutcome>> Storage::InsertAll(const std::vector<NewAccount>& accounts) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    std::vector<InsertOutcome> outcomes;
    outcomes.reserve(accounts.size());
    // The order matters: the message before the ROLLBACK replaces it, and the reply after the
    // ROLLBACK, so that it is not read from a half-done import.
    auto fail = [&](std::string_view what) REQUIRES(mutex_) {
        Error err = Fail(what);
        Exec(db_, "ROLLBACK");
        KeepReplyCurrent(nullptr);
        return err;
    };
    if (!Exec(db_, "BEGIN IMMEDIATE")) {
        Error err = Fail("begin import");
        KeepReplyCurrent(nullptr);
        return err;
    }
    for (const NewAccount& a : accounts) {
        // Borrowed anew in each round, so that its destructor resets the statement before the next
        // account is bound.
        Stmt s(Prepared(Statement::kInsert));
        if (!s.prepared())
            return fail("insert");
        s.BindBlob(1, a.user_id);
        s.BindText(2, a.password_hash);
        s.BindBlob(3, a.placeholder);
        s.BindBlob(4, a.user_name);
        s.BindInt(5, a.shared);
        const int rc = s.Step();
        if (rc == SQLITE_DONE)
            outcomes.push_back(InsertOutcome::kInserted);
        else if (rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            outcomes.push_back(InsertOutcome::kExists);
        else
            return fail("insert");
    }
    if (!Exec(db_, "COMMIT"))
        return fail("commit import");
    // Many accounts at once: one read of the table costs less than one copy per account.
    KeepReplyCurrent(nullptr);
    return outcomes;
}

// An empty optional means there is no such account, which differs from an account whose
// placeholder is an empty string.
Result<std::optional<std::string>> Storage::Placeholder(std::string_view user_id) {
    if (!LockForWrite())  // the read that starts a modify
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    Stmt s(Prepared(Statement::kPlaceholder));
    s.BindBlob(1, user_id);
    const int rc = s.Step();
    if (rc == SQLITE_ROW)
        return std::optional<std::string>(s.Bytes(0));
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    return Fail("read account");
}

// The statement matches the placeholder as well as the ID. If the account was deleted and added
// again with another placeholder since the caller read it, no row matches and the result is false.
Result<bool> Storage::UpdateKeepingPassword(std::string_view user_id, std::string_view placeholder,
                                            std::string_view user_name, std::int32_t shared) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    Stmt s(Prepared(Statement::kUpdateKeepingPassword));
    s.BindBlob(1, user_id);
    s.BindBlob(2, placeholder);
    s.BindBlob(3, user_name);
    s.BindInt(4, shared);
    if (s.Step() != SQLITE_DONE) {
        Error err = Fail("update account");
        KeepReplyCurrent(nullptr);
        return err;
    }
    // The ID is the primary key, so the count is 0 or 1. SQLite counts matched rows, so a row set
    // to the values it already had still gives true.
    const bool changed = sqlite3_changes(db_) == 1;
    KeepReplyCurrent([&](const ListReply& r) {
        if (!changed)
            return r.shared_from_this();
        return r.WithAccount(
            {std::string(user_id), std::string(placeholder), std::string(user_name), shared});
    });
    return changed;
}

Result<bool> Storage::Update(std::string_view user_id, const std::string& password_hash,
                             std::string_view user_name, std::int32_t shared) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    Stmt s(Prepared(Statement::kUpdate));
    s.BindBlob(1, user_id);
    s.BindText(2, password_hash);
    s.BindBlob(3, user_name);
    s.BindInt(4, shared);
    int rc = s.Step();
    std::optional<std::string> placeholder;
    // RETURNING hands back the stored placeholder, which the caller did not pass but the list
    // entry needs. The second Step runs the statement to its end, which commits it; with no
    // matching row the first Step is already SQLITE_DONE and the result is false.
    if (rc == SQLITE_ROW) {
        placeholder = s.Bytes(0);
        rc = s.Step();
    }
    if (rc != SQLITE_DONE) {
        Error err = Fail("update account");
        KeepReplyCurrent(nullptr);
        return err;
    }
    KeepReplyCurrent([&](const ListReply& r) {
        if (!placeholder)
            return r.shared_from_this();
        return r.WithAccount({std::string(user_id), *placeholder, std::string(user_name), shared});
    });
    return placeholder.has_value();
}

Result<bool> Storage::Delete(std::string_view user_id) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    Stmt s(Prepared(Statement::kDelete));
    s.BindBlob(1, user_id);
    if (s.Step() != SQLITE_DONE) {
        Error err = Fail("delete account");
        KeepReplyCurrent(nullptr);
        return err;
    }
    // A count of 0 means no account had this ID: the kept reply stays as it is and the caller gets
    // false, not an error.
    const bool deleted = sqlite3_changes(db_) == 1;
    KeepReplyCurrent(
        [&](const ListReply& r) { return deleted ? r.Without(user_id) : r.shared_from_this(); });
    return deleted;
}

// Reads the table itself, not the kept reply, and waits for the connection without the time limit
// that the changes have.
Result<std::vector<StoredAccount>> Storage::List() {
    ConnectionLock lock(mutex_);
    return ReadTable();
}

// A kept reply is returned without touching the connection, so a slow change does not hold up
// lists. The first lock is released before the connection's is taken: changes take mutex_ and then
// reply_mutex_, and the opposite order here could deadlock with them.
Result<std::shared_ptr<const ListReply>> Storage::Reply() {
    {
        MutexLock lock(reply_mutex_);
        if (reply_)
            return reply_;
    }
    ConnectionLock lock(mutex_);
    {
        MutexLock again(reply_mutex_);
        if (reply_)
            return reply_;  // made while this one waited
    }
    auto version = DataVersion();
    if (!version)
        return version.error();
    auto rows = ReadTable();
    if (!rows)
        return rows.error();
    // Published only after both reads succeeded; after a failure nothing is kept and the next call
    // tries afresh.
    auto reply = ListReply::FromSorted(*rows);
    Publish(reply, *version);
    return reply;
}

Result<std::string> Storage::AdminHash() {
    ConnectionLock lock(mutex_);
    Stmt s(Prepared(Statement::kAdminHash));
    const int rc = s.Step();
    if (rc == SQLITE_ROW)
        return s.Bytes(0);
    if (rc == SQLITE_DONE)
        return Error{"database " + path_ + ": administrator record missing"};
    return Fail("read administrator");
}

Result<bool> Storage::SetAdminHash(const std::string& hash) {
    if (!LockForWrite())
        return Busy();
    ConnectionLock lock(mutex_, kAdoptLock);
    if (Status refused = RefuseChange(); !refused)
        return refused.error();
    Stmt s(Prepared(Statement::kSetAdminHash));
    s.BindText(1, hash);
    if (s.Step() != SQLITE_DONE)
        return Fail("change administrator password");
    // False means the administrator row is absent. The list reply holds nothing of this table, so
    // it is left alone.
    return sqlite3_changes(db_) == 1;
}

}  // namespace tavrel::server
