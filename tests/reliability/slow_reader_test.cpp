// A reader that takes a long list slowly, far beyond the connection timeout, gets all of it:
// the server judges its sends by progress. The sizes are small here; scripts/reliability.sh
// sends a million accounts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The rows are written into the database behind the running server, then a raw socket asks for the
// list and drains it at a fixed rate. Both the byte count and the elapsed time are checked: a full
// list read too fast would prove nothing about the timeout.
TEST(SlowReader, GetsTheWholeListAtItsOwnPace) {
    const int accounts = CountFromEnv("TAVREL_SLOW_READER_ACCOUNTS", 10000);
    const int kibs = CountFromEnv("TAVREL_SLOW_READER_KIBS", 256);
    Config config = RigConfig();
    config.connection_timeout = milliseconds(CountFromEnv("TAVREL_SLOW_READER_TIMEOUT_MS", 500));
    Rig rig(config);
    ASSERT_TRUE(rig.ok());

    // Written by a program of our own; the next change request takes them in.
    std::size_t expected = 4;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(rig.db_path().c_str(), &db), SQLITE_OK);
        // The server works on the same database file, so a lock it holds is waited for up to 5 s
        // instead of failing the insert.
        sqlite3_busy_timeout(db, 5000);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO accounts (user_id, password_hash, placeholder, user_name, "
                           "shared) VALUES (?1, 'h', ?2, ?3, 0)",
                           -1, &ins, nullptr);
        for (int i = 0; i < accounts; ++i) {
            // Starting at 1000000 keeps the IDs at one width.
            const std::string id = "user" + std::to_string(1000000 + i);
            const std::string placeholder = "placeholder-" + std::to_string(1000 + i % 9000);
            const std::string name = "name of user number " + std::to_string(i);
            sqlite3_bind_blob(ins, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 2, placeholder.data(), static_cast<int>(placeholder.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
            sqlite3_reset(ins);
            // Two extra bytes for each of the three strings and four for the number. Account 0
            // gives 11 + 16 + 21 + 6 + 4 = 58.
            expected += id.size() + placeholder.size() + name.size() + 3 * 2 + 4;
        }
        // sqlite3_close refuses to close a connection that still has an unfinalized statement.
        sqlite3_finalize(ins);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_EQ(rig.Request(kDelete, Line("nobody")), 0);

    const int fd = ConnectRaw(rig.port());
    ASSERT_GE(fd, 0);
    const int small = 64 * 1024;  // as a slow link's window, not the loopback's megabytes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = LoginBytes("admin", kRigPassword) + Int32(kList);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // The login reply is taken off first, so that `total` counts the list alone.
    const auto login = ReadExactFrom(fd, 16);
    ASSERT_TRUE(login);
    ASSERT_EQ(login->substr(0, 4), Int32(0));

    // Reads at `kibs` KiB/s: a slice each 20 ms.
    const std::size_t slice = static_cast<std::size_t>(kibs) * 1024 / 50;
    // At 256 KiB/s a slice is 5242 bytes. At least one byte is needed, since a recv of length zero
    // returns 0 and would look like the end.
    std::string buf(std::max<std::size_t>(slice, 1), '\0');
    std::size_t total = 0;
    const auto start = SteadyClock::now();
    auto next = start;
    for (;;) {
        std::this_thread::sleep_until(next);
        // Counted from the schedule, not from the time of waking, so a late wake-up doesn't lower
        // the rate.
        next += milliseconds(20);
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    ::close(fd);
    EXPECT_EQ(total, expected) << "the list was cut";
    // With the 500 ms default the read has to last over 1 s; 10000 accounts are about 609 kB, some
    // 2.3 s at 256 KiB/s.
    EXPECT_GT(seconds, 2.0 * static_cast<double>(config.connection_timeout.count()) / 1000)
        << "the reader was not slow enough to show it";

    std::ostringstream fig;
    fig << "slow reader accounts=" << accounts << " bytes=" << total << " of " << expected
        << " kib_per_s=" << kibs << " seconds=" << seconds
        << " timeout_ms=" << config.connection_timeout.count();
    Figure(fig.str());
}

}  // namespace
}  // namespace tavrel::server::test
