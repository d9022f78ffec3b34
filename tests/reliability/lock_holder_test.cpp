// Another program holding the database's write lock: writes fail with their failure reply
// instead of queueing behind each other, lists are answered from the kept reply meanwhile,
// and what that program wrote shows in the list after the next change request.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using Ms = std::chrono::milliseconds;

TEST(LockHolder, WritesFailListsGoOnAndTheOtherProgramsChangeShowsAfter) {
    const int writes = CountFromEnv("TAVREL_LOCK_WRITES", 3);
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

    // Each kind of write, over and over, all at once.
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> replied{0};
    std::vector<std::optional<std::int32_t>> replies(static_cast<std::size_t>(writes));
    std::vector<Ms> took(static_cast<std::size_t>(writes));
    std::vector<std::thread> threads;
    for (int i = 0; i < writes; ++i) {
        threads.emplace_back([&, i] {
            const std::string id = "u" + std::to_string(i % 5);
            switch (i % 3) {
                case 0:
                    replies[i] =
                        rig.Request(kAdd, AddFields("new" + std::to_string(i), "p", "n", 0));
                    break;
                case 1:
                    replies[i] = rig.Request(kModify, AddFields(id, "other-pw", "m", 1));
                    break;
                default:
                    replies[i] = rig.Request(kDelete, Line(id));
                    break;
            }
            took[i] = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
            ++replied;
        });
    }
    // Give the writes time to reach the lock (each then waits at least the busy timeout).
    std::this_thread::sleep_for(Ms(100));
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

}  // namespace
}  // namespace tavrel::server::test
