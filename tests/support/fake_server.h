// A scripted TCP server on loopback for client tests: it accepts connections one after
// another and runs the next script on each, with the connected socket.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// The server's side of one connection.
class Conn {
public:
    explicit Conn(int fd) : m_fd(fd) {}
    int fd() const { return m_fd; }
    // Sends all bytes; false when the client has gone.
    bool Send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads exactly n bytes (within 5 s); empty when the client closed first.
    std::string Read(std::size_t n) const {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            ssize_t r = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }
    // Reads up to and including the next LF.
    std::string ReadLine() const {
        std::string out;
        while (out.empty() || out.back() != '\n') {
            std::string c = Read(1);
            if (c.empty())
                break;
            out += c;
        }
        return out;
    }
    // Waits until the client closes (or 5 s pass).
    void WaitForClose() const {
        char buf[256];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return;
            ssize_t r = ::recv(m_fd, buf, sizeof buf, 0);
            if (r == 0 || (r < 0 && errno != EINTR))
                return;
        }
    }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() const {
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }

private:
    int m_fd;
};

class FakeServer {
public:
    using Script = std::function<void(const Conn&)>;

    FakeServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Loop(); });
    }
    ~FakeServer() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }
    // Queues the script for the next connection.
    void Expect(Script script) {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
    }
    int connections() const { return m_connections; }

private:
    void Loop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Script script;
            {
                std::lock_guard lock(m_mutex);
                if (!m_scripts.empty()) {
                    script = std::move(m_scripts.front());
                    m_scripts.pop_front();
                }
            }
            if (script)
                script(Conn(fd));
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::deque<Script> m_scripts;
    std::thread m_thread;
};

}  // namespace testing_support
