// The administrator password, once replaced, leaves nothing of itself in the process's
// memory: not in the setting it was held in, nor in the login lines that carried it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "support/net.h"
#include "support/packet_peer.h"
#include "support/recording_presenter.h"
#include "support/system.h"

namespace net = testing_support::net;
using testing_support::Int32;
using testing_support::LoginReply;

namespace {

// A text of `n` letters drawn at run time, so that no literal of it exists, and its form
// each byte plus one (what the memory scan looks for).
std::string RandomLetters(std::size_t n) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + pick() % 26);
    return text;
}
std::string Masked(const std::string& text) {
    std::string masked = text;
    for (char& c : masked)
        ++c;
    return masked;
}

// A server of its own that keeps nothing of what it reads (the tests' scripted server
// records every byte): each connection is logged in, its request code and `lines` lines
// read, and answered with `reply`; the bytes read one at a time into a byte that is cleared.
class ForgetfulServer {
public:
    explicit ForgetfulServer(std::vector<std::pair<std::size_t, std::string>> requests)
        : m_thread([this, requests] {
              for (const auto& [lines, reply] : requests) {
                  net::Handle h = net::kNone;
                  for (int i = 0; i < 50 && h == net::kNone; ++i)
                      h = m_listener.Accept(100);
                  if (h == net::kNone)
                      return;
                  Skip(h, 0, 2);
                  net::SendAll(h, LoginReply(0));
                  Skip(h, 4, lines);
                  net::SendAll(h, reply);
                  char b[1];
                  while (net::Receive(h, b, 1, 5000) > 0) {
                  }
                  platform::WipeBytes(b, sizeof b);
                  net::Close(h);
              }
          }) {}
    ~ForgetfulServer() { m_thread.join(); }
    int port() const { return m_listener.port(); }

private:
    // Reads `bytes` bytes, then `lines` lines.
    static void Skip(net::Handle h, std::size_t bytes, std::size_t lines) {
        char b[1] = {};
        for (std::size_t left = bytes; left > 0 && net::Receive(h, b, 1, 5000) == 1; --left) {
        }
        for (std::size_t left = lines; left > 0 && net::Receive(h, b, 1, 5000) == 1;)
            left -= b[0] == '\n';
        platform::WipeBytes(b, sizeof b);
    }

    net::Listener m_listener;
    std::thread m_thread;
};

TEST(AdminPassword, TheReplacedOneLeavesNoCopyBehind) {
    testing_support::RecordingPresenter boxes;
    // The change (its code, then the new password's line), then the list of the next login.
    ForgetfulServer server({{1, Int32(1)}, {0, Int32(0)}});
    g_strServer = "127.0.0.1";
    g_nPort = server.port();
    // Longer than a string holds in place, so the replacement decides where its bytes go.
    std::string previous = RandomLetters(40);
    g_strAdminPassword.Wipe();
    g_strAdminPassword.Assign(previous);
    // Its second half: a shorter password written over it in place leaves that, and so
    // does a block freed and reused in its first bytes.
    const std::string needle = Masked(previous.substr(20));
    platform::WipeBytes(previous.data(), previous.size());
    ASSERT_EQ(testing_support::CountInWritableMemory(needle), 1) << "the scan finds the setting";

    EXPECT_TRUE(platform::Guarded([] {
        CAdminSocket s;
        ASSERT_EQ(s.ConnectToServer(), 1);
        ASSERT_EQ(s.Login(), 1);
        ASSERT_EQ(s.RequestChangeAdminPassword(CString("short")), 1);
        s.Close();
        // The next connection logs in with the new one.
        ASSERT_EQ(s.ConnectToServer(), 1);
        ASSERT_EQ(s.Login(), 1);
        s.RequestUserList();
    }));
    EXPECT_EQ(g_strAdminPassword.bytes(), "short");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    EXPECT_EQ(testing_support::CountInWritableMemory(needle), 0);
    g_strAdminPassword.Wipe();
}

}  // namespace
