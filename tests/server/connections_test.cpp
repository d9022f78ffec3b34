// Several clients, the connection cap, the connection deadline and stopping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fd_io.h"
#include "server_fixture.h"

namespace tavrel::server::test {
namespace {

TEST_F(ServerTest, OthersAreServedWhileClientsStaySilent) {
    Stop();
    config_.connection_timeout = std::chrono::hours(1);
    Start();
    TestClient silent(port());
    TestClient half(port());  // sends its login, never its request
    ASSERT_TRUE(half.Send(LoginBytes("admin", kAdminPassword)));
    ASSERT_EQ(ReadLoginStatus(half), 0);

    // Both are still connected and waited for while these are served.
    EXPECT_EQ(Request(kAdd, AddFields("u1", "pw", "n", 0)), 0);
    EXPECT_TRUE(List().has_value());
}

TEST_F(ServerTest, SilentClientsAreDroppedAndFreeTheirSlots) {
    Stop();
    config_.max_connections = 2;
    config_.connection_timeout = std::chrono::milliseconds(1000);
    Start();
    TestClient silent(port());
    TestClient half(port());
    ASSERT_TRUE(half.Send(LoginBytes("admin", kAdminPassword)));
    ASSERT_EQ(ReadLoginStatus(half), 0);
    EXPECT_TRUE(silent.ReadsEnd());
    EXPECT_TRUE(half.ReadsEnd());
    // A slot is freed before the close that its client sees.
    EXPECT_TRUE(List().has_value());
    EXPECT_TRUE(List().has_value());
}

TEST_F(ServerTest, ConnectionBeyondTheCapIsClosedAtOnce) {
    Stop();
    config_.max_connections = 1;
    Start();
    TestClient first(port());
    ASSERT_TRUE(first.Send(LoginBytes("admin", kAdminPassword)));
    ASSERT_EQ(ReadLoginStatus(first), 0);  // its session holds the only slot

    TestClient second(port());
    second.Send(LoginBytes("admin", kAdminPassword));
    EXPECT_TRUE(second.ReadsEnd());  // not a byte of a login reply

    ASSERT_TRUE(first.Send(Int32(kList)));
    EXPECT_TRUE(ReadList(first).has_value());
}

TEST_F(ServerTest, RefusalDelayHoldsUpNoAcceptedLogin) {
    Stop();
    config_.login_delay = std::chrono::seconds(60);  // far beyond the client's safety timeout
    Start();
    TestClient refused(port(), "127.0.0.2");
    ASSERT_TRUE(refused.Send(LoginBytes("admin", "wrong")));
    // Accepted logins, from another address and from the refused one, are not delayed.
    EXPECT_EQ(LoginStatus("admin", kAdminPassword), 0);
    EXPECT_EQ(LoginStatus("admin", kAdminPassword, "127.0.0.2"), 0);
    EXPECT_TRUE(List().has_value());
    Stop();  // ends the refusal's wait: closed without a reply
    EXPECT_TRUE(refused.ReadsEnd());
}

TEST_F(ServerTest, StopEndsWaitingConnections) {
    Stop();
    config_.connection_timeout = std::chrono::hours(1);
    config_.login_delay = std::chrono::seconds(60);
    Start();
    TestClient silent(port());
    TestClient refused(port());
    ASSERT_TRUE(refused.Send(LoginBytes("admin", "wrong")));  // now in its refusal delay
    TestClient logged_in(port());
    ASSERT_TRUE(logged_in.Send(LoginBytes("admin", kAdminPassword)));
    ASSERT_EQ(ReadLoginStatus(logged_in), 0);
    Stop();  // returns once every session has ended
    EXPECT_TRUE(silent.ReadsEnd());
    EXPECT_TRUE(logged_in.ReadsEnd());
    EXPECT_TRUE(refused.ReadsEnd());
}

// A reply in many parts, empty ones among them, through a socket whose buffer takes a few
// kilobytes at a time: the peer reads exactly the parts joined, across the partial sends.
TEST(Channel, PartsArriveAsOneStreamAcrossPartialSends) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    UniqueFd ours(fds[0]), theirs(fds[1]);
    const int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);

    std::vector<std::string> texts;
    std::string joined;
    for (int i = 0; i < 300; ++i) {
        texts.push_back(i % 7 == 0 ? std::string()
                                   : std::string(1 + (i * 613) % 5000, char('a' + i % 26)));
        joined += texts.back();
    }
    const std::vector<std::string_view> parts(texts.begin(), texts.end());
    std::string got;
    std::thread reader([&] {
        char buf[1500];
        for (ssize_t n; (n = ::read(theirs.get(), buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
    });
    Channel channel(ours.get(), -1);
    const IoResult r = channel.WriteAll(parts, Clock::now() + std::chrono::seconds(20));
    ::shutdown(ours.get(), SHUT_WR);
    reader.join();
    EXPECT_EQ(r.status, IoStatus::kOk);
    EXPECT_EQ(r.bytes, joined.size());
    EXPECT_EQ(got, joined);
}

}  // namespace
}  // namespace tavrel::server::test
