// The listener: accepts connections, runs each on a thread of its own up to a cap, and stops
// on request, waking every waiting connection at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "accounts.h"
#include "config.h"
#include "fd_io.h"
#include "log.h"
#include "login_throttle.h"
#include "session.h"
#include "status.h"

namespace tavrel::server {

// How many connections of each kind fit in the descriptors a process may open.
struct DescriptorPlan {
    int max_connections = 0;   // holding a slot: one descriptor each
    int waiting_turns = 0;     // waiting for their turn without a slot: two each
    int waiting_refusals = 0;  // refused, waiting out their delay without a slot: one each
};
// The plan for `wanted` connections under a limit of `limit` descriptors, `in_use` of them
// open already: as wanted when they fit, else every kind scaled down to fit; a plan of no
// connection when not even one fits.
DescriptorPlan PlanDescriptors(int wanted, long long limit, long long in_use);

class Server {
public:
    // Binds config.listen_address:config.port and starts accepting. A connection beyond
    // config.max_connections takes the slot of one that has not sent its login yet (see
    // EvictOne); if there is none, it is closed at once, without a byte. Logins waiting for
    // their turn and refused logins waiting out their delay hold no slot.
    static Result<std::unique_ptr<Server>> Start(const Config& config, Accounts& accounts,
                                                 LogSink log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Stops accepting, ends every connection and waits for their threads. Idempotent.
    void Stop();

    std::uint16_t port() const { return port_; }
    // "ADDR:PORT", with an IPv6 address in brackets.
    const std::string& endpoint() const { return endpoint_; }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
        ConnectionState state;
        int fd = -1;
        std::mutex fd_mutex;  // the socket is shut down by the evictor, closed by its thread
        bool fd_open = true;
        std::atomic<bool> holds_slot{true};
        bool waits_refused = false;  // its thread only
        bool waits_turn = false;     // its thread only
    };

    Server(const Config& config, Accounts& accounts, LogSink log);
    enum class AcceptOutcome { kAccepted, kNone, kStop };
    void AcceptLoop();
    // Accepts one queued connection, if there is one, and starts it or turns it away.
    AcceptOutcome AcceptOne(Channel& waiter);
    void Launch(int fd, Peer peer);
    void Reap(bool all);
    void ReleaseSlot(Connection& c);
    // Takes back the slot of the oldest connection that has not sent its login yet; false when
    // there is none.
    bool EvictOne();

    Config config_;
    LogSink log_;
    LogLimiter limiter_;
    LoginThrottle throttle_;
    LoginGate gate_;
    std::atomic<bool> stopping_{false};
    SessionContext context_;
    UniqueFd listen_fd_;
    UniqueFd stop_fd_;
    std::uint16_t port_ = 0;
    std::string endpoint_;
    DescriptorPlan plan_;
    std::atomic<int> active_{0};         // connections holding a slot
    std::atomic<int> waiting_{0};        // refused logins waiting out their delay, without a slot
    std::atomic<int> waiting_turns_{0};  // logins waiting for their turn, without a slot
    std::list<std::unique_ptr<Connection>> connections_;  // touched by the accept thread only
    std::thread accept_thread_;
    std::once_flag stop_once_;
};

}  // namespace tavrel::server
