// One connection: login, one request, its reply. Runs on the connection's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "accounts.h"
#include "fd_io.h"
#include "log.h"
#include "login_throttle.h"
#include "wire.h"

namespace tavrel::server {

struct SessionContext {
    Accounts& accounts;
    LoginThrottle& throttle;
    std::chrono::milliseconds connection_timeout;
    const LogSink& log;
    // Set by the server (the fuzz harness runs sessions without them): the ceiling on failed
    // logins, the log's limits, and whether the server is stopping.
    LoginGate* gate = nullptr;
    LogLimiter* limiter = nullptr;
    const std::atomic<bool>* stopping = nullptr;
};

struct Peer {
    std::string address;  // host part
    std::string label;    // address and port, for the log
    // Whom the login delay and the log's limits count: the address, except that every
    // loopback address (127.0.0.0/8, ::1) is one origin. Empty: the address.
    std::string origin = {};

    const std::string& key() const { return origin.empty() ? address : origin; }
};

// A connection as the server sees it while a session runs on it: which phase it is in, and
// whether the server has taken it back (evicted it) for a newer connection.
struct ConnectionState {
    enum class Phase { kLogin, kWaitingTurn, kVerifying, kRefused, kServing };
    std::atomic<Phase> phase{Phase::kLogin};
    std::atomic<bool> evicted{false};
    // Called when a login starts to wait for its turn (kWaitingTurn) or a refused one starts
    // its delay (kRefused): gives the connection's slot back. False when too many wait so
    // already; the wait is then not made.
    std::function<bool(Phase)> wait_without_slot;
    // Called when the wait for a turn that wait_without_slot allowed is over.
    std::function<void()> turn_wait_over;
};

class Session {
public:
    // fd: the connected non-blocking socket (not owned); stop_fd: readable once the server stops.
    Session(int fd, int stop_fd, Peer peer, const SessionContext& context,
            ConnectionState* state = nullptr);

    // Serves the connection and writes its log line; the caller closes the socket.
    void Run();

private:
    enum class Read { kOk, kEnded };

    void Serve();
    Read ReadLine(std::string& text, const char* what);
    Read ReadInt32(std::int32_t& value, const char* what);
    Read Fill(const char* what);
    bool Send(std::string_view bytes);
    bool Send(std::span<const std::string_view> parts);
    bool Login();
    void Request();
    void Reply(std::int32_t value);
    void Note(const std::string& text);
    void EnterPhase(ConnectionState::Phase phase);
    bool Evicted() const;
    // Waits for the server-wide turn of a password check; false if it gave up first (the peer
    // left, evicted, the server stopping, too many waiting).
    bool AwaitTurn();
    Clock::time_point LingerDeadline() const;

    Channel channel_;
    Peer peer_;
    const SessionContext& ctx_;
    Clock::time_point deadline_;
    WireReader reader_;
    std::string log_;
    ConnectionState* state_;
    bool logged_in_ = false;
    const char* kind_ = "ended before login";  // what the log's summary counts this as
};

}  // namespace tavrel::server
