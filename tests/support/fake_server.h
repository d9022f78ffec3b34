// A scripted TCP server on loopback for client tests: it accepts connections one after
// another and runs the next script on each, with the connected socket.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/net.h"

namespace testing_support {

// The server's side of one connection.
class Conn {
public:
    explicit Conn(net::Handle h) : m_h(h) {}
    // Sends all bytes; false when the client has gone.
    bool Send(const std::string& bytes) const { return net::SendAll(m_h, bytes); }
    // Reads exactly n bytes (within 5 s); empty when the client closed first.
    std::string Read(std::size_t n) const {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            int r = net::Receive(m_h, buf, std::min(sizeof buf, n - out.size()), 5000);
            if (r <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }
    // Receives up to n bytes into `buffer` (within 5 s): >0 bytes, 0 when the client
    // closed, -1 on time-out.
    int Receive(char* buffer, std::size_t n) const { return net::Receive(m_h, buffer, n, 5000); }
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
        while (net::Receive(m_h, buf, sizeof buf, 5000) > 0) {
        }
    }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() const { net::ResetOnClose(m_h); }

private:
    net::Handle m_h;
};

class FakeServer {
public:
    using Script = std::function<void(const Conn&)>;

    FakeServer() : m_thread([this] { Loop(); }) {}
    ~FakeServer() {
        m_stop = true;
        m_thread.join();
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_listener.port(); }
    // Queues the script for the next connection.
    void Expect(Script script) {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
    }
    int connections() const { return m_connections; }

private:
    void Loop() {
        while (!m_stop) {
            net::Handle h = m_listener.Accept(100);
            if (h == net::kNone)
                continue;
            ++m_connections;
            Script script;
            {
                std::lock_guard lock(m_mutex);
                if (!m_scripts.empty()) {
                    script = std::move(m_scripts.front());
                    m_scripts.pop_front();
                }
            }
            if (script)
                script(Conn(h));
            net::Close(h);
        }
    }

    net::Listener m_listener;  // before the thread that accepts on it
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::deque<Script> m_scripts;
    std::thread m_thread;
};

}  // namespace testing_support
