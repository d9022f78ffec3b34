// A scripted Tavrel server on loopback for the main window's tests. Each accepted
// connection plays the next session of the script: it reads the login, answers it, reads
// one request (its fields by code), sends the scripted reply and records every byte the
// client sent until it closed (or resets the connection right after the reply). A connection beyond
// the script is recorded and closed.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/packet_peer.h"

namespace admin_test {

using testing_support::Int32;
using testing_support::Line;
using testing_support::LoginReply;

struct Session {
    std::int32_t loginStatus = 0;  // negative: refused, no request follows
    std::string reply;             // sent after the request has been read
    // When set, only reply[0, holdAt) is sent; the rest follows Release().
    std::size_t holdAt = std::string::npos;
    bool endAfterReply = false;    // ends the stream after the reply
    bool resetAfterReply = false;  // resets the connection after the reply
};

// One session that logs in and answers with `reply`.
inline Session Answer(std::string reply) {
    return Session{0, std::move(reply)};
}
inline Session RefuseLogin() {
    return Session{-1, {}};
}

struct Record {
    std::string userId, password, userName;
    std::int32_t shared = 0;
};

// The reply to a list request.
inline std::string ListReply(const std::vector<Record>& records) {
    std::string out = Int32(static_cast<std::int32_t>(records.size()));
    for (const auto& r : records)
        out += Line(r.userId) + Line(r.password) + Line(r.userName) + Int32(r.shared);
    return out;
}

// What the client sends for a login with `password`.
inline std::string LoginBytes(const std::string& password) {
    return Line("admin") + Line(password);
}

class FakeServer {
public:
    // Each wait for the client gives up after this long, so a faulty client fails the test
    // instead of hanging it.
    static constexpr int kPatienceMs = 20000;

    FakeServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("fake server: cannot listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeServer() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;  // a held reply must not keep the thread
            m_changed.notify_all();
        }
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_listen);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }

    // Appends sessions to the script, played in the order of connection.
    void Script(std::vector<Session> sessions) {
        std::lock_guard lock(m_mutex);
        for (auto& s : sessions)
            m_script.push_back(std::move(s));
    }

    // The bytes of every connection so far, once the server is back waiting for the next
    // one (every connection the client made has been answered and has ended by then).
    std::vector<std::string> Connections() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_idle; });
        return m_received;
    }
    // Sessions of the script not played yet.
    std::size_t Unplayed() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_idle; });
        return m_script.size();
    }

    // True while a session holds back the rest of its reply.
    bool Holding() {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    // Lets a holding session send the rest of its reply.
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // Waits until `fd` is readable; false on stop or after the patience has run out.
    bool WaitReadable(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        int n = ::poll(p, 2, kPatienceMs);
        return n > 0 && (p[1].revents & POLLIN) == 0;
    }

    // Reads exactly `n` bytes into `seen` (appending); false when the stream ended first.
    bool ReadExact(int fd, std::string& seen, std::size_t n) {
        char buf[4096];
        while (n > 0) {
            if (!WaitReadable(fd))
                return false;
            ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            seen.append(buf, static_cast<std::size_t>(got));
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool ReadLine(int fd, std::string& seen) {
        const std::size_t start = seen.size();
        do {
            if (!ReadExact(fd, seen, 1))
                return false;
        } while (seen.size() - start < 2 || seen.compare(seen.size() - 2, 2, "\r\n") != 0);
        return true;
    }
    bool ReadInt32(int fd, std::string& seen, std::int32_t& value) {
        if (!ReadExact(fd, seen, 4))
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(seen.data() + seen.size() - 4);
        value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                          (static_cast<std::uint32_t>(b[3]) << 24));
        return true;
    }
    void SendAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads the request's fields after its code; false when the stream ended.
    bool ReadRequest(int fd, std::string& seen) {
        std::int32_t code = 0;
        if (!ReadInt32(fd, seen, code))
            return false;
        std::int32_t shared = 0;
        switch (code) {
            case 8:
            case 10:
                return ReadLine(fd, seen) && ReadLine(fd, seen) && ReadLine(fd, seen) &&
                       ReadInt32(fd, seen, shared);
            case 7:
            case 9:
                return ReadLine(fd, seen);
            default:
                return true;
        }
    }

    void Play(int fd, const Session& s, std::string& seen) {
        if (!ReadLine(fd, seen) || !ReadLine(fd, seen))
            return;
        SendAll(fd, LoginReply(s.loginStatus));
        if (s.loginStatus >= 0 && ReadRequest(fd, seen)) {
            if (s.holdAt < s.reply.size()) {
                // Holding before the first part leaves, so a client that has read it all
                // always finds the server holding.
                {
                    std::lock_guard lock(m_mutex);
                    m_holding = true;
                }
                SendAll(fd, s.reply.substr(0, s.holdAt));
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_released; });
                m_holding = false;
                m_released = false;
                lock.unlock();
                SendAll(fd, s.reply.substr(s.holdAt));
            } else {
                SendAll(fd, s.reply);
            }
        }
        if (s.resetAfterReply) {
            // The close that follows sends a reset instead of an orderly end.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return;
        }
        if (s.endAfterReply)
            ::shutdown(fd, SHUT_WR);
        // Whatever else the client sends, until it closes.
        char buf[4096];
        while (WaitReadable(fd)) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }

    void Run() {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                m_idle = true;
                m_changed.notify_all();
            }
            if (!WaitReadable(m_listen))
                return;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Session s;
            bool scripted = false;
            {
                std::lock_guard lock(m_mutex);
                m_idle = false;
                if (!m_script.empty()) {
                    s = std::move(m_script.front());
                    m_script.pop_front();
                    scripted = true;
                }
            }
            std::string seen;
            if (scripted)
                Play(fd, s, seen);
            ::close(fd);
            std::lock_guard lock(m_mutex);
            m_received.push_back(scripted ? seen : "<unscripted connection>");
        }
    }

    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Session> m_script;
    std::vector<std::string> m_received;
    bool m_idle = false;
    bool m_holding = false;
    bool m_released = false;
    std::thread m_thread;
};

}  // namespace admin_test
