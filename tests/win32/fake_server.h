// A Tavrel server on loopback for the Win32 window tests: every connection logs in and, to a
// list request, gets the scripted accounts; any other request is read and answered with
// status 0. Portable sockets (tests/support/net.h), one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/net.h"
#include "support/packet_peer.h"

namespace win32_test {

struct Account {
    std::string userId, password, userName;  // code page 932
    std::int32_t shared = 0;
};

// One thread, started by the constructor and joined by the destructor, accepts and serves
// connections one after another, so a second client waits until the first session ends. The thread
// works through `this`, hence no copies.
class FakeServer {
public:
    explicit FakeServer(std::vector<Account> accounts) : m_accounts(std::move(accounts)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeServer() {
        // Run looks at the flag only between connections, so the join waits for a session still
        // being served.
        m_stop = true;
        m_thread.join();
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_listener.port(); }
    int sessions() const { return m_sessions; }

private:
    static constexpr int kPatienceMs = 10000;

    // Grows `in` to at least `n` bytes. One receive may bring more than asked; the surplus stays
    // in `in` for the next reader.
    bool Read(testing_support::net::Handle h, std::string& in, std::size_t n) {
        char buffer[4096];
        while (in.size() < n) {
            const int got = testing_support::net::Receive(h, buffer, sizeof buffer, kPatienceMs);
            if (got <= 0)
                return false;
            in.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Takes one "\r\n"-ended line off the front of `in`.
    bool ReadLine(testing_support::net::Handle h, std::string& in) {
        for (;;) {
            if (auto end = in.find("\r\n"); end != std::string::npos) {
                in.erase(0, end + 2);
                return true;
            }
            // Asking for one byte more than is held forces a new receive. With "ab\r" held, 4
            // bytes are requested, and the search from the front then finds a "\r\n" split between
            // two receives.
            if (!Read(h, in, in.size() + 1))
                return false;
        }
    }
    bool ReadInt32(testing_support::net::Handle h, std::string& in, std::int32_t& v) {
        if (!Read(h, in, 4))
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(in.data());
        // Least significant byte first: 0B 00 00 00 gives 11. The top byte is widened to unsigned
        // before the shift, since 0x80 or more would not fit a signed int.
        v = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                      (static_cast<std::uint32_t>(b[3]) << 24));
        in.erase(0, 4);
        return true;
    }

    void Serve(testing_support::net::Handle h) {
        using testing_support::Int32;
        using testing_support::Line;
        std::string in;
        // Both lines are dropped unchecked, so any login succeeds.
        if (!ReadLine(h, in) || !ReadLine(h, in))
            return;
        testing_support::net::SendAll(h, testing_support::LoginReply(0));
        std::int32_t code = 0;
        if (!ReadInt32(h, in, code))
            return;
        if (code == 11) {
            std::string out = Int32(static_cast<std::int32_t>(m_accounts.size()));
            for (const Account& a : m_accounts)
                out += Line(a.userId) + Line(a.password) + Line(a.userName) + Int32(a.shared);
            testing_support::net::SendAll(h, out);
        } else {
            // Sent on the code alone; whatever follows it in the request is drained below.
            testing_support::net::SendAll(h, Int32(0));
        }
        // Reads until the client closes or a receive fails: closing a socket with unread input can
        // reset the connection and lose the reply.
        char rest[256];
        while (testing_support::net::Receive(h, rest, sizeof rest, kPatienceMs) > 0) {
        }
    }

    void Run() {
        while (!m_stop) {
            testing_support::net::Handle h = m_listener.Accept(100);
            if (h == testing_support::net::kNone)
                continue;
            // Counted on accept, before the login, so a connection that breaks off early counts
            // too.
            ++m_sessions;
            Serve(h);
            testing_support::net::Close(h);
        }
    }

    std::vector<Account> m_accounts;
    testing_support::net::Listener m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sessions{0};
    std::thread m_thread;
};

}  // namespace win32_test
