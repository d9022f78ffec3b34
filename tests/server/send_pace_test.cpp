// Replies judged by progress: a reader that takes a long list slowly gets all of it, however
// long it takes beyond the connection timeout; one that takes nothing is dropped.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "server_fixture.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

class SendPace : public ServerTest {
protected:
    void SetUp() override {
        config_.connection_timeout = milliseconds(300);
        Start();
        // More than the socket buffers hold (4 MiB on the server's side at most here).
        std::vector<NewAccount> batch;
        for (int i = 0; i < kAccounts; ++i) {
            batch.push_back({"user" + std::to_string(100000 + i), "h", "placeholder-1234",
                             "name of user " + std::to_string(i), i % 2});
        }
        ASSERT_TRUE(storage_->InsertAll(batch));
    }

    // Logs in and asks for the list, with a small receive buffer, as a slow link has it.
    void AskForList(TestClient& client) {
        const int small = 64 * 1024;
        ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(client.Send(LoginBytes("admin", kAdminPassword)));
        ASSERT_EQ(ReadLoginStatus(client), 0);
        ASSERT_TRUE(client.Send(Int32(kList)));
    }

    static constexpr int kAccounts = 100000;
};

TEST_F(SendPace, SlowReaderGetsTheWholeListLongAfterTheTimeout) {
    TestClient client(port());
    AskForList(client);
    // 16 KiB each 10 ms at most (1.6 MB/s): the 5 MB list takes many times the 300 ms window.
    std::size_t total = 0;
    std::string buf(16 * 1024, '\0');
    const auto t0 = SteadyClock::now();
    for (;;) {
        const ssize_t n = ::recv(client.fd(), buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(milliseconds(10));
    }
    const auto took = SteadyClock::now() - t0;
    EXPECT_GT(took, milliseconds(600)) << "the test's reader was not slow enough to show it";
    const auto& reply = storage_->Reply();
    ASSERT_TRUE(reply);
    std::size_t expected = 0;
    for (const auto part : (*reply)->parts())
        expected += part.size();
    EXPECT_EQ(total, expected) << "the list was cut";
}

TEST_F(SendPace, ReaderThatTakesNothingIsDroppedAfterAWindow) {
    TestClient client(port());
    AskForList(client);
    const auto t0 = SteadyClock::now();
    std::vector<std::string> log;
    auto dropped = [&] {
        log = LogLines();
        return std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("ended=timed out(sending)") != std::string::npos;
        });
    };
    // A window after the socket buffers are full (under a second here); the limit only keeps
    // a server that never drops it from hanging the test.
    while (!dropped() && SteadyClock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(dropped());
}

}  // namespace
}  // namespace tavrel::server::test
