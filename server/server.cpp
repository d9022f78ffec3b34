#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "sys_error.h"

namespace tavrel::server {

namespace {

// As long a queue of unaccepted connections as the system allows (net.core.somaxconn). Those
// beyond the cap are closed as fast as they come, but in a burst a short queue overflows, and
// the system then drops new connection attempts: the client tries again only after 1 s, 3 s,
// 7 s..., a wait that can exceed the connection timeout and keep an administrator out.
constexpr int kBacklog = SOMAXCONN;
constexpr std::chrono::milliseconds kAcceptRetryPause{100};
// How often the database path is compared with the open file while no change comes.
constexpr std::chrono::milliseconds kStorageCheckEvery{2000};
constexpr int kAcceptBatch = 64;

// Refused logins that may wait out their delay at once; beyond, a refusal is closed at once.
// The gate's rate times the longest delay keeps the number far lower in practice.
constexpr int kMaxWaitingRefusals = 512;
// Logins that may wait for their turn at once, without a slot; beyond, a login's turn is
// taken without it and it is closed.
constexpr int kMaxWaitingTurns = 512;
// Descriptors kept free beyond the connections': the database's journal files, a reply's
// passing needs, the hash workers' restarts.
constexpr long long kSpareDescriptors = 16;

// Descriptors this process has open.
long long OpenDescriptors() {
    long long n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n > 0 ? n - 1 : 0;  // the directory's own
}

// 127.0.0.0/8, ::1 and 127.0.0.0/8 mapped into IPv6: one machine, whatever address it uses.
bool IsLoopback(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
        return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
    }
    if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

// Host text and port of a socket address.
Peer DescribeAddress(const sockaddr_storage& ss, bool loopback_one_origin) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    bool v6 = false;
    if (ss.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
        ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
        port = ntohs(a.sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
        ::inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
        port = ntohs(a.sin6_port);
        v6 = true;
    }
    std::string label = v6 ? "[" + std::string(host) + "]" : std::string(host);
    label += ":" + std::to_string(port);
    return Peer{host, std::move(label), loopback_one_origin && IsLoopback(ss) ? "loopback" : ""};
}

}  // namespace

DescriptorPlan PlanDescriptors(int wanted, long long limit, long long in_use) {
    const long long budget = limit - in_use - kSpareDescriptors;
    const long long full = wanted + 2LL * kMaxWaitingTurns + kMaxWaitingRefusals;
    if (budget >= full)
        return {wanted, kMaxWaitingTurns, kMaxWaitingRefusals};
    // The waits get an eighth of what there is each (two descriptors a waiting turn), the
    // slots the rest.
    const auto turns = static_cast<int>(std::clamp<long long>(budget / 16, 0, kMaxWaitingTurns));
    const auto refusals =
        static_cast<int>(std::clamp<long long>(budget / 8, 0, kMaxWaitingRefusals));
    const long long slots = budget - 2LL * turns - refusals;
    if (slots < 1)
        return {};
    return {static_cast<int>(std::min<long long>(slots, wanted)), turns, refusals};
}

Server::Server(const Config& config, Accounts& accounts, LogSink log)
    : config_(config),
      log_(std::move(log)),
      limiter_(log_, config.log_limits),
      throttle_(config.login_delay, config.login_delay_cap),
      gate_(config.login_failures_per_second, &throttle_),
      context_{accounts,  throttle_, config.connection_timeout, log_, &gate_,
               &limiter_, &stopping_} {
    accounts.WatchStorage(log_);
}

Result<std::unique_ptr<Server>> Server::Start(const Config& config, Accounts& accounts,
                                              LogSink log) {
    std::unique_ptr<Server> server(new Server(config, accounts, std::move(log)));

    // Every connection's descriptors must fit under the limit, or a login would meet EMFILE.
    rlimit nofile{};
    if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
        const auto limit = static_cast<long long>(nofile.rlim_cur);
        const long long hard =
            nofile.rlim_max == RLIM_INFINITY ? limit : static_cast<long long>(nofile.rlim_max);
        // Two more to come: the stop descriptor and the listener.
        server->plan_ = PlanDescriptors(config.max_connections, limit, OpenDescriptors() + 2);
        if (server->plan_.max_connections < 1) {
            return Error{"too few file descriptors: the limit is " + std::to_string(limit) +
                         " (hard limit " + std::to_string(hard) +
                         "), not enough for one connection"};
        }
        if (server->plan_.max_connections < config.max_connections) {
            server->log_("--max-connections " + std::to_string(config.max_connections) +
                         " lowered to " + std::to_string(server->plan_.max_connections) +
                         ": the file descriptor limit is " + std::to_string(limit) +
                         " (hard limit " + std::to_string(hard) + ")");
        }
    } else {
        server->plan_ = {config.max_connections, kMaxWaitingTurns, kMaxWaitingRefusals};
    }

    server->stop_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!server->stop_fd_.valid())
        return Error{"eventfd: " + ErrnoText(errno)};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port_text = std::to_string(config.port);
    const int gai = ::getaddrinfo(config.listen_address.c_str(), port_text.c_str(), &hints, &found);
    if (gai != 0) {
        return Error{"--listen " + config.listen_address + ": " + ::gai_strerror(gai)};
    }
    std::string last_error = "no address to bind to";
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             ai->ai_protocol));
        if (!fd.valid()) {
            last_error = ErrnoText(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 ||
            ::listen(fd.get(), kBacklog) != 0) {
            last_error = ErrnoText(errno);
            continue;
        }
        server->listen_fd_ = std::move(fd);
        break;
    }
    ::freeaddrinfo(found);
    if (!server->listen_fd_.valid()) {
        return Error{"--listen " + config.listen_address + " --port " + port_text + ": " +
                     last_error};
    }

    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(server->listen_fd_.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        return Error{"getsockname: " + ErrnoText(errno)};
    }
    const Peer self = DescribeAddress(bound, true);
    server->endpoint_ = self.label;
    server->port_ = static_cast<std::uint16_t>(
        bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                                    : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port));

    try {
        server->accept_thread_ = std::thread([s = server.get()] { s->AcceptLoop(); });
    } catch (const std::system_error& e) {
        return Error{std::string("cannot start the accept thread: ") + e.what()};
    }
    return server;
}

Server::~Server() {
    Stop();
    context_.accounts.WatchStorage({});
}

void Server::Stop() {
    std::call_once(stop_once_, [this] {
        stopping_ = true;
        const std::uint64_t one = 1;
        // The descriptor stays readable from now on: every poll on it returns at once.
        while (::write(stop_fd_.get(), &one, sizeof one) < 0 &&
               SysErrorFromErrno(errno) == SysError::kInterrupted) {
        }
        if (accept_thread_.joinable())
            accept_thread_.join();
    });
}

void Server::AcceptLoop() {
    Channel waiter(-1, stop_fd_.get());
    auto next_storage_check = Clock::now() + kStorageCheckEvery;
    for (;;) {
        pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
        // Wakes up to write the log's summary when its interval ends, and to look at the
        // database file every few seconds.
        if (const auto now = Clock::now(); now >= next_storage_check) {
            context_.accounts.CheckStorage();
            next_storage_check = now + kStorageCheckEvery;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_storage_check - Clock::now());
        if (const auto pending = limiter_.Flush())
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*pending));
        const int timeout = static_cast<int>(std::max<long long>(0, wait.count()));
        const int n = ::poll(fds, 2, timeout);
        if (n < 0) {
            if (SysErrorFromErrno(errno) == SysError::kInterrupted)
                continue;
            log_("listener: poll failed: " + ErrnoText(errno));
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        Reap(false);
        if (n == 0)
            continue;
        // Takes what is queued, a batch at a time, so that a flood of connections costs one
        // poll per batch and a correct login waits in the queue as little as may be.
        bool stop = false;
        for (int i = 0; i < kAcceptBatch && !stop; ++i) {
            const AcceptOutcome outcome = AcceptOne(waiter);
            stop = outcome == AcceptOutcome::kStop;
            if (outcome != AcceptOutcome::kAccepted)
                break;
        }
        if (stop)
            break;
    }
    listen_fd_.reset();  // new connections are refused from here on
    Reap(true);
    limiter_.Flush(Clock::time_point::max());  // what was counted but not yet summed up
}

void Server::ReleaseSlot(Connection& c) {
    if (c.holds_slot.exchange(false))
        --active_;
}

bool Server::EvictOne() {
    using Phase = ConnectionState::Phase;
    // The oldest still reading its login: a client that sends its login at once is rarely
    // the oldest for long. Logins waiting for their turn hold no slot.
    Connection* victim = nullptr;
    for (auto& conn : connections_) {  // oldest first
        Connection& c = *conn;
        if (!c.done && !c.state.evicted && c.holds_slot && c.state.phase == Phase::kLogin) {
            victim = &c;
            break;
        }
    }
    if (victim == nullptr)
        return false;
    victim->state.evicted = true;
    ReleaseSlot(*victim);
    {
        std::lock_guard lock(victim->fd_mutex);
        if (victim->fd_open)
            ::shutdown(victim->fd, SHUT_RDWR);  // wakes its read at once
    }
    return true;
}

Server::AcceptOutcome Server::AcceptOne(Channel& waiter) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int fd = ::accept4(listen_fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const SysError kind = SysErrorFromErrno(err);
        if (kind == SysError::kInterrupted || kind == SysError::kWouldBlock ||
            kind == SysError::kAborted || kind == SysError::kPeerGone) {
            return AcceptOutcome::kNone;
        }
        // Out of descriptors or worse: pause instead of spinning on a ready socket.
        limiter_.Limited("listener", "accept failed", "listener: accept failed: " + ErrnoText(err));
        return waiter.Pause(kAcceptRetryPause) == IoStatus::kStopped ? AcceptOutcome::kStop
                                                                     : AcceptOutcome::kNone;
    }
    Peer peer = DescribeAddress(ss, config_.loopback_one_origin);
    if (active_.load() >= plan_.max_connections && !EvictOne()) {
        limiter_.Limited(peer.key(), "too many connections",
                         peer.label + " refused=too many connections");
        ::close(fd);
        return AcceptOutcome::kAccepted;
    }
    Launch(fd, std::move(peer));
    return AcceptOutcome::kAccepted;
}

void Server::Launch(int fd, Peer peer) {
    auto conn = std::make_unique<Connection>();
    Connection* c = conn.get();
    c->fd = fd;
    c->state.wait_without_slot = [this, c](ConnectionState::Phase phase) {
        ReleaseSlot(*c);
        const bool turn = phase == ConnectionState::Phase::kWaitingTurn;
        std::atomic<int>& count = turn ? waiting_turns_ : waiting_;
        const int most = turn ? plan_.waiting_turns : plan_.waiting_refusals;
        if (++count > most) {
            --count;
            return false;
        }
        (turn ? c->waits_turn : c->waits_refused) = true;
        return true;
    };
    c->state.turn_wait_over = [this, c] {
        if (c->waits_turn) {
            --waiting_turns_;
            c->waits_turn = false;
        }
    };
    ++active_;
    try {
        c->thread = std::thread([this, c, peer = std::move(peer)]() mutable {
            Session session(c->fd, stop_fd_.get(), std::move(peer), context_, &c->state);
            session.Run();
            // Free the slot before the peer can see the close, so that a client which saw us
            // close finds the slot free.
            ReleaseSlot(*c);
            if (c->waits_refused)
                --waiting_;
            if (c->waits_turn)
                --waiting_turns_;
            {
                std::lock_guard lock(c->fd_mutex);
                ::close(c->fd);
                c->fd_open = false;
            }
            c->done = true;
        });
    } catch (const std::system_error& e) {
        ReleaseSlot(*c);
        ::close(fd);
        log_(std::string("listener: cannot start a connection thread: ") + e.what());
        return;
    }
    connections_.push_back(std::move(conn));
}

void Server::Reap(bool all) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tavrel::server
