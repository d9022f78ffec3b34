// Another program holding the database's write lock: writes fail with their failure reply
// instead of queueing behind each other, lists are answered from the kept reply meanwhile,
// and what that program wrote shows in the list after the next change request.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using Ms = std::chrono::milliseconds;

// Holds the server's waits for another program's lock as long as the test needs. SQLite's
// busy handler waits by sleeping through the connection's VFS, and its time-out is a count of
// those sleeps, not a clock: while the gate is shut, each such sleep waits for it to open, so a
// write stays at the lock however long the machine takes to ask for the list. Registered as
// the default VFS (a copy of the one there was, but for its sleep) for the gate's lifetime;
// every connection opened meanwhile must be closed before it ends.
class LockWaitGate {
public:
    LockWaitGate() : base_(sqlite3_vfs_find(nullptr)) {
        if (base_ == nullptr)
            return;
        shim_.vfs = *base_;
        shim_.vfs.zName = "lock-wait-gate";
        shim_.vfs.xSleep = &Sleep;
        shim_.gate = this;
        registered_ = sqlite3_vfs_register(&shim_.vfs, 1) == SQLITE_OK;
    }
    ~LockWaitGate() {
        Open();
        if (registered_)
            sqlite3_vfs_unregister(&shim_.vfs);
    }
    LockWaitGate(const LockWaitGate&) = delete;
    LockWaitGate& operator=(const LockWaitGate&) = delete;

    bool ok() const { return registered_; }
    void Shut() {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            shut_ = false;
        }
        changed_.notify_all();
    }
    // True once a sleep waits at the shut gate (false after `limit`, which only keeps a broken
    // server from hanging the test).
    bool AwaitHeld(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return held_ > 0; });
    }

private:
    struct Shim {
        sqlite3_vfs vfs;  // first: SQLite hands its address back to Sleep
        LockWaitGate* gate;
    };

    static int Sleep(sqlite3_vfs* vfs, int microseconds) {
        LockWaitGate& g = *reinterpret_cast<Shim*>(vfs)->gate;
        {
            std::unique_lock lock(g.mutex_);
            if (g.shut_) {
                ++g.held_;
                g.changed_.notify_all();
                g.changed_.wait(lock, [&] { return !g.shut_; });
            }
        }
        return g.base_->xSleep(g.base_, microseconds);
    }

    sqlite3_vfs* const base_;
    Shim shim_{};
    bool registered_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    int held_ = 0;
};

TEST(LockHolder, WritesFailListsGoOnAndTheOtherProgramsChangeShowsAfter) {
    const int writes = CountFromEnv("TAVREL_LOCK_WRITES", 3);
    LockWaitGate gate;  // before the rig, so that the server's connection is opened through it
    ASSERT_TRUE(gate.ok());
    Rig rig;
    ASSERT_TRUE(rig.ok());
    // Whatever way the test ends, no server thread stays held when the rig stops.
    struct Reopen {
        LockWaitGate& gate;
        ~Reopen() { gate.Open(); }
    } reopen{gate};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(rig.Request(kAdd, AddFields("u" + std::to_string(i), "pw", "n", 0)), 0);
    const auto before = rig.List();
    ASSERT_TRUE(before);

    sqlite3* holder = nullptr;
    const int opened = sqlite3_open(rig.db_path().c_str(), &holder);
    // Closed on every way out, before the rig and the gate go.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> close_holder(holder, &sqlite3_close);
    ASSERT_EQ(opened, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder,
                           "BEGIN IMMEDIATE; INSERT INTO accounts VALUES (CAST('other' AS BLOB), "
                           "'h', CAST('P' AS BLOB), CAST('from elsewhere' AS BLOB), 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Each kind of write, over and over, all at once, each on a connection of its own that
    // has sent its whole request before the list is asked for. The first to reach the other
    // program's lock is held waiting there until the list is in; the others wait for the
    // server's connection behind it.
    gate.Shut();
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::optional<std::int32_t>> replies(static_cast<std::size_t>(writes));
    std::vector<Ms> took(static_cast<std::size_t>(writes));
    std::mutex sent_mutex;
    std::condition_variable sent_changed;
    int sent = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < writes; ++i) {
        threads.emplace_back([&, i] {
            const std::string id = "u" + std::to_string(i % 5);
            const std::int32_t code = i % 3 == 0 ? kAdd : i % 3 == 1 ? kModify : kDelete;
            const std::string fields = i % 3 == 0
                                           ? AddFields("new" + std::to_string(i), "p", "n", 0)
                                       : i % 3 == 1 ? AddFields(id, "other-pw", "m", 1)
                                                    : Line(id);
            TestClient c(rig.port());
            const bool ok = c.Send(LoginBytes("admin", kRigPassword)) && ReadLoginStatus(c) == 0 &&
                            c.Send(Int32(code)) && c.Send(fields);
            {
                std::lock_guard lock(sent_mutex);
                ++sent;
            }
            sent_changed.notify_all();
            if (ok)
                replies[i] = c.ReadInt32();
            took[i] = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
        });
    }
    bool all_sent = false;
    {
        std::unique_lock lock(sent_mutex);
        all_sent =
            sent_changed.wait_for(lock, std::chrono::seconds(10), [&] { return sent == writes; });
    }
    const bool one_held = all_sent && gate.AwaitHeld(std::chrono::seconds(10));
    if (!one_held) {
        gate.Open();
        for (auto& t : threads)
            t.join();
        FAIL() << (all_sent ? "no write waited at the other program's lock"
                            : "the writes were not all sent within 10 s");
    }
    // A list that needed the server's connection would wait here as long as the write that
    // holds it: it could not come.
    const auto list_started = std::chrono::steady_clock::now();
    const auto during = rig.List();
    const auto list_ms =
        std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - list_started);
    gate.Open();
    for (auto& t : threads)
        t.join();

    // The list did not wait for the writes: it came, whole, while one of them still waited.
    EXPECT_EQ(during, before);
    Ms slowest{0};
    for (int i = 0; i < writes; ++i) {
        ASSERT_TRUE(replies[i]) << "write " << i << " got no reply";
        EXPECT_EQ(*replies[i], i % 3 == 0 ? -1 : 0) << "write " << i;
        slowest = std::max(slowest, took[i]);
    }

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(rig.List(), before);  // no change request since: still the kept reply
    ASSERT_EQ(rig.Request(kDelete, Line("nobody")), 0);
    const auto after = rig.List();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), before->size() + 1);
    EXPECT_EQ((*after)[0].user_id, "other");
    EXPECT_EQ((*after)[0].user_name, "from elsewhere");
    // The writes failed; nothing of them reached the file.
    EXPECT_EQ(std::vector<Record>(after->begin() + 1, after->end()), *before);

    Figure("lock holder: " + std::to_string(writes) +
           " writes while another program held the write lock: all failed with their failure "
           "reply, the slowest after " +
           std::to_string(slowest.count()) + " ms; a list answered whole in " +
           std::to_string(list_ms.count()) + " ms while one of them was held at the lock" +
           "; the other program's account listed after the next change request");
}

}  // namespace
}  // namespace tavrel::server::test
