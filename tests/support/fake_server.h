// The scripted Tavrel server on loopback of the client tests, on every platform. It accepts
// connections one after another and runs the next queued script on each (then the script
// for every other connection, if one is set), with the server's side of the connection:
// a raw wire client that reads exactly what a script asks for and records every byte it
// read. Scripts are free to misbehave (hostile servers); Play(sessions) queues the scripts
// of well-behaved sessions (login, one request, the reply), which the window tests check
// byte for byte.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/net.h"
#include "support/packet_peer.h"

namespace testing_support {

struct Session;

// What a waiting script shares with its server: a reply held back until the test releases
// it, and the end of the server.
struct ServerState {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    bool stopping = false;
};

// The server's side of one connection.
class Conn {
public:
    // Each wait for the client gives up after this long, so a faulty client fails its test
    // instead of hanging it.
    static constexpr int kPatienceMs = 20000;

    Conn(net::Handle h, ServerState& state) : m_h(h), m_state(state) {}

    // Sends all bytes; false when the client has gone.
    bool Send(const std::string& bytes) const { return net::SendAll(m_h, bytes); }
    // Sends bytes[0, at), waits until the test calls Release() (Holding() is true from
    // before the first byte leaves), then sends the rest.
    void SendHeld(const std::string& bytes, std::size_t at) const;
    // Reads exactly n bytes; fewer when the client closed (or the patience ran out) first.
    std::string Read(std::size_t n) const;
    // Reads through the next CR LF (or to the client's end).
    std::string ReadLine() const;
    // Reads an int32; false when its 4 bytes did not arrive.
    bool ReadInt32(std::int32_t& value) const;
    // Receives up to n bytes into `buffer`: >0 bytes, 0 when the client closed, -1 after
    // the patience. Recorded like the rest.
    int Receive(char* buffer, std::size_t n) const;
    // Reads whatever the client still sends, until it closes.
    void WaitForClose() const;
    // Ends the stream after what was sent; the client reads its end.
    void EndStream() const { net::ShutdownWrite(m_h); }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() const { net::ResetOnClose(m_h); }

    // Every byte read from the client so far.
    const std::string& received() const { return m_received; }

private:
    net::Handle m_h;
    ServerState& m_state;
    mutable std::string m_received;
};

class FakeServer {
public:
    using Script = std::function<void(const Conn&)>;

    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_listener.port(); }

    // Queues the script for the next connection.
    void Expect(Script script);
    // Queues the scripts of `sessions` (Play below), played in the order of connection.
    void Play(std::vector<Session> sessions);
    // The script of every connection beyond the queued ones; without one such a connection
    // is closed at once and recorded as "<unscripted connection>".
    void OtherwiseRun(Script script);

    // Connections accepted so far.
    int connections() const { return m_connections; }
    // The bytes each connection's script read, once the server is back waiting for the next
    // connection (every connection the client made has been answered and has ended by then).
    std::vector<std::string> Connections();
    // Queued scripts not run yet.
    std::size_t Unplayed();

    // True while a script holds back the rest of its reply (Conn::SendHeld).
    bool Holding();
    // Lets a holding script send the rest of its reply.
    void Release();

private:
    void Run();

    net::Listener m_listener;  // before the thread that accepts on it
    ServerState m_state;
    std::atomic<int> m_connections{0};
    std::deque<Script> m_scripts;  // the rest under m_state.mutex
    Script m_otherwise;
    std::vector<std::string> m_received;
    net::Handle m_current = net::kNone;
    bool m_idle = false;
    std::thread m_thread;
};

// ---- Tavrel sessions ----

// One session: the login read and answered; after an accepted one, one request read (its
// fields by its code) and answered with `reply`; then every byte the client sends until it
// closes.
struct Session {
    std::int32_t loginStatus = 0;  // negative: refused, no request follows
    std::string reply;             // sent after the request has been read
    // When set, only reply[0, holdAt) is sent; the rest follows FakeServer::Release().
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

// The script of `session`.
FakeServer::Script Play(Session session);

struct Record {
    std::string userId, password, userName;  // code page 932
    std::int32_t shared = 0;
};

// The reply to a list request.
std::string ListReply(const std::vector<Record>& records);
// What the client sends for a login with `password`.
std::string LoginBytes(const std::string& password);
// A server's answer to every session: the login accepted, a list request answered with
// `records`, any other request with 0.
FakeServer::Script ServeRecords(std::vector<Record> records);

}  // namespace testing_support
