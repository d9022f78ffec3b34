/*
 * Carries out account requests by checking the texts, hashing passwords and turning what storage
 * answers into outcomes. Each new account gets a placeholder beside its hash, and a Modify that
 * brings this placeholder back as the password keeps the hash. Add and Modify call Reconcile on
 * the refusals they decide themselves, because another program may have changed the file.
 * VerifyAdmin and ChangeAdminPassword share a cache of the verified password, kept in step by a
 * generation number. Import hashes on several threads while the calling thread alone stores the
 * results, in file order.
 */
#include "accounts.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "wire.h"

namespace tavrel::server {

namespace {

constexpr const char* kNotText = "a field holds NUL, CR or LF";

bool AllText(std::string_view a, std::string_view b, std::string_view c) {
    return IsLineText(a) && IsLineText(b) && IsLineText(c);
}

}  // namespace

// The cheap refusals come first, so only a request that passes them costs a hash. Whether the ID
// is taken is left to Insert itself: a separate look-up beforehand would leave a gap in which
// another add could take it.
AddResult Accounts::Add(std::string_view user_id, std::string_view password,
                        std::string_view user_name, std::int32_t shared) {
    // The administrator's name is answered as taken without a look at the table, so no ordinary
    // account gets it through here.
    if (user_id == kAdminAccount) {
        storage_.Reconcile();
        return {AddOutcome::kTaken, {}};
    }
    // No account could be named, modified or deleted through an empty line.
    if (user_id.empty()) {
        storage_.Reconcile();
        return {AddOutcome::kFailed, "empty user ID"};
    }
    // Such a text could not be sent back as a line, and would break every later list.
    if (!AllText(user_id, password, user_name)) {
        storage_.Reconcile();
        return {AddOutcome::kFailed, kNotText};
    }
    auto hash = hasher_.Hash(password);
    if (!hash) {
        storage_.Reconcile();
        return {AddOutcome::kFailed, hash.error().message};
    }
    NewAccount account{std::string(user_id), std::move(hash).value(), MakePlaceholder(),
                       std::string(user_name), shared};
    auto inserted = storage_.Insert(account);
    if (!inserted)
        return {AddOutcome::kFailed, inserted.error().message};
    if (*inserted == InsertOutcome::kExists)
        return {AddOutcome::kTaken, {}};
    return {AddOutcome::kAdded, {}};
}

ChangeResult Accounts::Modify(std::string_view user_id, std::string_view password,
                              std::string_view user_name, std::int32_t shared) {
    if (!AllText(user_id, password, user_name)) {
        storage_.Reconcile();
        return {ChangeOutcome::kFailed, kNotText};
    }
    // One look-up answers two questions: whether the account exists, and which text stands for its
    // unchanged password.
    auto placeholder = storage_.Placeholder(user_id);
    if (!placeholder)
        return {ChangeOutcome::kFailed, placeholder.error().message};
    if (!placeholder->has_value()) {
        // Nothing to change here; another program may have changed the file, though.
        storage_.Reconcile();
        return {ChangeOutcome::kNoSuchAccount, {}};
    }

    Result<bool> changed = false;
    // If the placeholder is P, a request with password P passes no new hash to storage; any other
    // text is hashed as a new password.
    if (password == **placeholder) {
        changed = storage_.UpdateKeepingPassword(user_id, **placeholder, user_name, shared);
    } else {
        auto hash = hasher_.Hash(password);
        if (!hash) {
            storage_.Reconcile();
            return {ChangeOutcome::kFailed, hash.error().message};
        }
        changed = storage_.Update(user_id, *hash, user_name, shared);
    }
    if (!changed)
        return {ChangeOutcome::kFailed, changed.error().message};
    // The update may still answer false although the look-up found the account; that too is
    // reported as no such account.
    return {*changed ? ChangeOutcome::kChanged : ChangeOutcome::kNoSuchAccount, {}};
}

ChangeResult Accounts::Delete(std::string_view user_id) {
    auto deleted = storage_.Delete(user_id);
    if (!deleted)
        return {ChangeOutcome::kFailed, deleted.error().message};
    return {*deleted ? ChangeOutcome::kChanged : ChangeOutcome::kNoSuchAccount, {}};
}

Result<std::shared_ptr<const ListReply>> Accounts::List() {
    return storage_.Reply();
}

Result<bool> Accounts::VerifyAdmin(std::string_view password) {
    if (admin_cache_.Matches(password))
        return true;
    // The number is taken before the stored hash is read. Taken after Verify, it could pair an old
    // password with the state that follows a change made meanwhile. Only a password that verified
    // is remembered; a wrong one goes through Verify each time.
    const std::uint64_t generation = admin_cache_.Generation();
    auto hash = storage_.AdminHash();
    if (!hash)
        return hash.error();
    if (!hasher_.Verify(*hash, password))
        return false;
    admin_cache_.Remember(password, generation);
    return true;
}

ChangeResult Accounts::ChangeAdminPassword(std::string_view new_password) {
    if (!IsLineText(new_password))
        return {ChangeOutcome::kFailed, kNotText};
    // Start-up refuses an empty first password; a change must not bring one in either.
    if (new_password.empty())
        return {ChangeOutcome::kFailed, "empty password"};
    auto hash = hasher_.Hash(new_password);
    if (!hash)
        return {ChangeOutcome::kFailed, hash.error().message};
    // The write comes before the invalidation. In the other order, a VerifyAdmin running between
    // the two could read the old hash and cache the old password again.
    auto changed = storage_.SetAdminHash(*hash);
    // Whatever happened on disk, the cached credential may no longer be the stored one.
    admin_cache_.Invalidate();
    if (!changed)
        return {ChangeOutcome::kFailed, changed.error().message};
    if (!*changed)
        return {ChangeOutcome::kFailed, "administrator record missing"};
    return {ChangeOutcome::kChanged, {}};
}

// Both sinks are called from the calling thread only. An error part way does not undo the batches
// stored before it; a second run skips those accounts as taken. `workers` may be null or hold
// fewer entries than there are threads.
Result<ImportReport> Accounts::Import(const std::vector<ImportRecord>& records, unsigned threads,
                                      const ImportProgressSink& progress,
                                      std::vector<std::unique_ptr<HashWorker>>* workers,
                                      const LogSink& log) {
    ImportReport report;
    // What is taken already costs no hash: the table's IDs, `admin`, and an ID seen earlier
    // in the file (the first one wins, as one add after another would have it).
    std::vector<const ImportRecord*> todo;
    {
        auto existing = storage_.List();
        if (!existing)
            return Error{"import: " + existing.error().message};
        std::unordered_set<std::string_view> taken;
        taken.reserve(existing->size() + records.size());
        for (const auto& a : *existing)
            taken.insert(a.user_id);
        taken.insert(kAdminAccount);
        for (const auto& r : records) {
            // This check precedes the one for taken IDs, so one unsendable text ends the import
            // before anything is hashed or stored, even in a record that would be skipped.
            if (!AllText(r.user_id, r.password, r.user_name))
                return Error{std::string("import: ") + kNotText};
            // With b in the table and a, b, a in the file, the first a is queued and the other two
            // are skipped.
            if (!taken.insert(r.user_id).second) {
                ++report.skipped;
                continue;
            }
            todo.push_back(&r);
        }
        // The strings viewed by `taken` live in `existing` and `records`; both outlive it.
    }

    ImportProgress shown{records.size(), 0, static_cast<std::size_t>(report.skipped)};
    if (progress)
        progress(shown);

    // Workers take records in order from a shared counter and mark each hash done; this
    // thread stores the finished front in batches while they go on.
    struct Slot {
        // A slot is written under the mutex by the one worker that drew its index, and not again
        // once `done` is set.
        std::string hash;
        bool done = false;
        // `failed` ends the whole import, while `refused` drops this one account.
        bool failed = false;
        bool refused = false;
    };
    std::vector<Slot> slots(todo.size());
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t next = 0;
    std::size_t finished_front = 0;  // slots [0, finished_front) are all done
    bool stop = false;
    std::vector<std::string> notes;  // log lines of the workers, written by this thread

    bool worker_failed = false;  // a worker ended by an exception (out of memory)
    auto work = [&](unsigned t) {
        // Thread t alone uses entry t, so the entry needs no lock. Threads beyond the end of the
        // list hash through hasher_, which must therefore bear calls from several threads at once.
        HashWorker* process =
            workers != nullptr && t < workers->size() ? (*workers)[t].get() : nullptr;
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(mutex);
                // `stop` is looked at only between hashes, so ending the pool waits for the hashes
                // under way.
                if (stop || next == slots.size())
                    return;
                i = next++;
            }
            bool refused = false;
            Result<std::string> hash = Error{};
            // Asked anew for each record: once the process has died, the thread carries on with
            // hasher_. The record it died on is refused, not tried again.
            if (process != nullptr && process->alive()) {
                hash = process->Hash(todo[i]->password, hasher_.ops_limit(),
                                     hasher_.memory_per_hash());
                refused = !hash;
            } else {
                hash = hasher_.Hash(todo[i]->password);
            }
            std::lock_guard lock(mutex);
            if (hash) {
                slots[i].hash = std::move(hash).value();
            } else if (refused) {
                slots[i].refused = true;
                notes.push_back(
                    "import: " + hash.error().message + "; an account is refused" +
                    (process->alive() ? "" : ", its thread hashes in this process now"));
            } else {
                slots[i].failed = true;
            }
            slots[i].done = true;
            // With slots 0, 1 and 3 done the front stands at 2; when slot 2 finishes it moves on
            // to 4.
            while (finished_front < slots.size() && slots[finished_front].done)
                ++finished_front;
            cv.notify_all();
        }
    };
    auto worker = [&](unsigned t) {
        // An exception leaving a thread's function would end the program, so it becomes a flag
        // that the storing thread wakes for.
        try {
            work(t);
        } catch (const std::exception&) {
            std::lock_guard lock(mutex);
            worker_failed = true;
            stop = true;
            cv.notify_all();
        }
    };
    // The workers stop and are joined on every way out of here, an exception's included;
    // they go before what they use.
    struct Pool {
        std::mutex& mutex;
        bool& stop;
        std::vector<std::jthread> threads;
        ~Pool() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            // The lock is released before the joins, since a worker needs it to mark its slot and
            // to see `stop`.
            threads.clear();  // each joins itself
        }
    } pool{mutex, stop, {}};
    // Asking for 8 threads with 3 slots gives 3, and asking for 0 gives 1. With no slots the
    // result is also 1, but the loop below then starts none.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(slots.size())));
    pool.threads.reserve(threads);
    for (unsigned t = 0; t < threads && !slots.empty(); ++t)
        pool.threads.emplace_back(worker, t);

    constexpr std::size_t kBatch = 512;
    std::size_t stored = 0;
    std::vector<NewAccount> batch;
    while (stored < slots.size()) {
        std::size_t ready;
        // With 1200 slots the targets are 512, 1024 and 1200.
        const std::size_t wanted = std::min(slots.size(), stored + kBatch);
        std::vector<std::string> lines;
        {
            std::unique_lock lock(mutex);
            cv.wait(lock,
                    [&] { return finished_front >= wanted || !notes.empty() || worker_failed; });
            if (worker_failed)
                return Error{"import: password hashing failed (out of memory?)"};
            lines.swap(notes);
            ready = std::min(finished_front, wanted);  // no batch beyond kBatch
            shown.hashed =
                std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.done; });
        }
        // The sink runs after the lock is released, so a slow log does not hold up the workers.
        for (const std::string& line : lines) {
            if (log)
                log(line);
        }
        // A wake-up for notes alone stores nothing and goes back to waiting for the full batch.
        if (ready < wanted)
            continue;
        batch.clear();
        // Slots below `ready` are finished and no worker touches them again, so they are read and
        // emptied without the mutex.
        for (std::size_t i = stored; i < ready; ++i) {
            if (slots[i].failed)
                return Error{"import: password hashing failed (out of memory?)"};
            if (slots[i].refused) {
                ++report.refused;
                continue;
            }
            const ImportRecord& r = *todo[i];
            batch.push_back(
                {r.user_id, std::move(slots[i].hash), MakePlaceholder(), r.user_name, r.shared});
        }
        auto outcomes = storage_.InsertAll(batch);
        if (!outcomes)
            return Error{"import: " + outcomes.error().message};
        // An ID added by someone else after the table was listed shows up here as not inserted and
        // counts as skipped.
        for (InsertOutcome o : *outcomes)
            ++(o == InsertOutcome::kInserted ? report.added : report.skipped);
        stored = ready;
        // Records skipped at the start count as stored: of 10 records with 3 skipped, the figure
        // starts at 3 and ends at 7 + 3 = 10.
        shown.stored = stored + static_cast<std::size_t>(records.size() - todo.size());
        if (progress)
            progress(shown);
    }
    return report;
}

}  // namespace tavrel::server
