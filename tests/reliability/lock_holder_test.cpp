// Another program holding the database's write lock: writes fail with their failure reply
// instead of queueing behind each other, lists are answered from the kept reply meanwhile,
// and what that program wrote shows in the list after the next change request.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using Ms = std::chrono::milliseconds;

// True once `connections` connections to `port` are open on the server's side and it has
// read everything sent on each (their receive queues in /proc/net/tcp are empty).
bool ServerHasReadAll(std::uint16_t port, int connections) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the header
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, ":%04X", port);
    int open = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = queues.find(':');
        if (state != "01" || !local.ends_with(local_port) || colon == std::string::npos)
            continue;  // not an established connection of the server's
        if (std::stoul(queues.substr(colon + 1), nullptr, 16) != 0)
            return false;
        ++open;
    }
    return open >= connections;
}

// One run on a fresh server; `ran` stays false when this thread was held up until a write had
// failed already, before the list could be asked for while they all waited.
void WritesUnderAHeldLock(int writes, bool& ran) {
    Rig rig;
    ASSERT_TRUE(rig.ok());
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(rig.Request(kAdd, AddFields("u" + std::to_string(i), "pw", "n", 0)), 0);
    const auto before = rig.List();
    ASSERT_TRUE(before);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(rig.db_path().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder,
                           "BEGIN IMMEDIATE; INSERT INTO accounts VALUES (CAST('other' AS BLOB), "
                           "'h', CAST('P' AS BLOB), CAST('from elsewhere' AS BLOB), 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Each kind of write, over and over, all at once, each on a connection of its own that
    // has sent its whole request before the list is asked for.
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> replied{0};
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
            ++replied;
        });
    }
    // Every write has sent its request, and the server has read each one: they are at the
    // lock now (each then waits at least the busy timeout). A write answered already has
    // closed its connection.
    bool all_read = false;
    {
        std::unique_lock lock(sent_mutex);
        if (sent_changed.wait_for(lock, std::chrono::seconds(10), [&] { return sent == writes; })) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            lock.unlock();
            while (!(all_read = ServerHasReadAll(rig.port(), writes - replied.load())) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(Ms(1));
        }
    }
    if (!all_read) {
        for (auto& t : threads)
            t.join();
        FAIL() << "the writes were not all sent and read within 10 s";
    }
    if (replied.load() > 0) {
        for (auto& t : threads)
            t.join();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        return;
    }
    ran = true;
    const auto list_started = std::chrono::steady_clock::now();
    const auto during = rig.List();
    const auto list_ms =
        std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - list_started);
    const int replied_before_list = replied.load();
    for (auto& t : threads)
        t.join();

    // The list did not wait for the writes: it came, whole, while they still waited.
    EXPECT_EQ(during, before);
    EXPECT_EQ(replied_before_list, 0);
    Ms slowest{0};
    for (int i = 0; i < writes; ++i) {
        ASSERT_TRUE(replies[i]) << "write " << i << " got no reply";
        EXPECT_EQ(*replies[i], i % 3 == 0 ? -1 : 0) << "write " << i;
        slowest = std::max(slowest, took[i]);
    }

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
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
           std::to_string(slowest.count()) + " ms; a list meanwhile answered whole in " +
           std::to_string(list_ms.count()) +
           " ms; the other program's account listed after the next change request");
}

TEST(LockHolder, WritesFailListsGoOnAndTheOtherProgramsChangeShowsAfter) {
    const int writes = CountFromEnv("TAVREL_LOCK_WRITES", 3);
    // The first write fails its wait for the lock 500 ms after the server read it; a busy
    // machine may hold this thread up longer than that, and then the run shows nothing.
    bool ran = false;
    for (int attempt = 0; attempt < 5 && !ran && !::testing::Test::HasFailure(); ++attempt)
        WritesUnderAHeldLock(writes, ran);
    EXPECT_TRUE(ran) << "no run asked for the list before a write had failed";
}

}  // namespace
}  // namespace tavrel::server::test
