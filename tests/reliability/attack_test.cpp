// Attacks from this machine: a flood of wrong logins, slow connections that keep coming back,
// guesses from many loopback addresses. Under each, the administrator gets in, guesses keep to
// the server-wide ceiling, and the log grows by no more than its fixed budget. The sizes are
// small here; scripts/reliability.sh runs them at full size and collects the figures.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A real server's settings: the default delays and ceiling; the hash cost from
// TAVREL_ATTACK_HASH_COST (min here, interactive at full size).
Config AttackConfig(int cap) {
    Config c;
    c.max_connections = cap;
    const char* cost = std::getenv("TAVREL_ATTACK_HASH_COST");
    c.hash_cost =
        cost && std::string(cost) == "interactive" ? HashCost::kInteractive : HashCost::kMin;
    return c;
}

long long Ms(SteadyClock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

// Waits until `fd` is readable or `ms` passed; true when readable.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Closes with a reset, as a guesser in a hurry does: no TIME_WAIT is left behind on this side,
// so hundreds of thousands of connections do not use up the loopback's ports.
void CloseAbruptly(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// One worker's stream of wrong logins from `source_ip`: each waits 20 ms for its refusal and
// closes, never waiting out a delay.
void WrongLogins(const Rig& rig, const std::atomic<bool>& stop, std::atomic<long long>& sent,
                 const char* source_ip) {
    const std::string wrong = LoginBytes("admin", "wrong-password");
    while (!stop) {
        const int fd = ConnectRaw(rig.port(), source_ip);
        if (fd < 0)
            continue;
        if (::send(fd, wrong.data(), wrong.size(), MSG_NOSIGNAL) > 0)
            ++sent;
        Readable(fd, 20);
        CloseAbruptly(fd);
    }
}

// The administrator's command as the client makes it: connect, log in, list. A connection
// closed before the login reply (no slot) is tried again at once. Returns how long it took
// until the list had arrived, or nullopt after the safety limit.
std::atomic<long long> g_admin_attempts{0};

std::optional<milliseconds> AdminGetsIn(std::uint16_t port, const char* source_ip = nullptr,
                                        std::string_view password = kRigPassword) {
    const auto start = SteadyClock::now();
    while (SteadyClock::now() - start < std::chrono::seconds(30)) {
        const int fd = ConnectRaw(port, source_ip);
        if (fd < 0)
            continue;
        ++g_admin_attempts;
        const std::string login = LoginBytes("admin", password) + Int32(kList);
        bool listed = false;
        if (::send(fd, login.data(), login.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(login.size())) {
            std::string got;
            char buf[4096];
            ssize_t n;
            while (Readable(fd, 30000) && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                got.append(buf, static_cast<std::size_t>(n));
            listed = got.size() >= 20 && got.substr(0, 4) == Int32(0);
        }
        ::close(fd);
        if (listed)
            return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    }
    return std::nullopt;
}

// Runs `attack` on `workers` threads until told to stop, while the administrator makes
// `admin_runs` commands one after another; returns their times, sorted.
std::vector<long long> AdminUnderAttack(const Rig& rig, int workers, int admin_runs,
                                        const std::function<void(const std::atomic<bool>&)>& attack,
                                        milliseconds warm_up, const char* admin_ip = nullptr) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([&] { attack(stop); });
    std::this_thread::sleep_for(warm_up);
    std::vector<long long> times;
    for (int i = 0; i < admin_runs; ++i) {
        const auto t = AdminGetsIn(rig.port(), admin_ip);
        EXPECT_TRUE(t.has_value()) << "the administrator was kept out, run " << i;
        times.push_back(t ? t->count() : 30000);
        std::this_thread::sleep_for(milliseconds(100));
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    std::sort(times.begin(), times.end());
    return times;
}

// Lines written for connections that did not log in, against the log's budget: per interval
// the lines in full plus one summary per origin (one origin here).
void ExpectLogWithinBudget(const std::vector<std::string>& log, const Config& config,
                           SteadyClock::duration attack, std::ostringstream& fig) {
    std::size_t bytes = 0, admin = 0;
    for (const auto& line : log) {
        bytes += line.size() + 1;
        admin += line.find("login=accepted") != std::string::npos ? 1 : 0;
    }
    const auto intervals = attack / config.log_limits.interval + 2;
    const auto budget = static_cast<std::size_t>(intervals) *
                        static_cast<std::size_t>(config.log_limits.lines_in_all + 1);
    EXPECT_LE(log.size() - admin, budget) << "the log grew beyond its budget";
    const double seconds = std::chrono::duration<double>(attack).count();
    fig << " log_lines=" << log.size()
        << " log_bytes_per_s=" << static_cast<long long>(bytes / seconds);
}

void AdminFigures(std::ostringstream& fig, const std::vector<long long>& times) {
    fig << " admin_runs=" << times.size() << " admin_connections=" << g_admin_attempts.exchange(0)
        << " admin_median_ms=" << times[times.size() / 2] << " admin_worst_ms=" << times.back();
}

TEST(Attack, WrongLoginFloodLeavesTheAdministratorIn) {
    const int workers = CountFromEnv("TAVREL_FLOOD_WORKERS", 16);
    const int runs = CountFromEnv("TAVREL_FLOOD_ADMIN_RUNS", 8);
    const Config config = AttackConfig(64);
    Rig rig(config);
    ASSERT_TRUE(rig.ok());
    // The administrator logged in once before the attack began, as after any start.
    ASSERT_TRUE(AdminGetsIn(rig.port()).has_value());

    std::atomic<long long> sent{0};
    const auto start = SteadyClock::now();
    // Each worker sends a wrong login, waits 20 ms for the refusal, and goes on: the
    // refusals' delays are never waited out.
    const auto times = AdminUnderAttack(
        rig, workers, runs,
        [&](const std::atomic<bool>& stop) { WrongLogins(rig, stop, sent, nullptr); },
        milliseconds(500));
    const auto attack = SteadyClock::now() - start;
    rig.Stop();

    std::ostringstream fig;
    fig << "flood workers=" << workers << " wrong_logins_sent=" << sent.load()
        << " seconds=" << Ms(attack) / 1000.0;
    AdminFigures(fig, times);
    ExpectLogWithinBudget(rig.Log(), config, attack, fig);
    Figure(fig.str());
}

TEST(Attack, SlowConnectionsComingBackLeaveTheAdministratorIn) {
    const int cap = CountFromEnv("TAVREL_SLOW_CAP", 16);
    const int slow = CountFromEnv("TAVREL_SLOW_CLIENTS", 3 * cap);
    const int runs = CountFromEnv("TAVREL_FLOOD_ADMIN_RUNS", 8);
    Config config = AttackConfig(cap);
    config.connection_timeout = milliseconds(CountFromEnv("TAVREL_SLOW_TIMEOUT_MS", 2000));
    Rig rig(config);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(AdminGetsIn(rig.port()).has_value());

    // Each worker keeps one connection that sends a byte of its account name every 20 ms,
    // and opens a new one as soon as the server closes it.
    std::atomic<long long> opened{0};
    const auto start = SteadyClock::now();
    const auto times = AdminUnderAttack(
        rig, slow, runs,
        [&](const std::atomic<bool>& stop) {
            while (!stop) {
                const int fd = ConnectRaw(rig.port());
                if (fd < 0)
                    continue;
                ++opened;
                char c;
                while (!stop && !Readable(fd, 20) && ::send(fd, "a", 1, MSG_NOSIGNAL) == 1) {
                }
                while (!stop && Readable(fd, 0) && ::recv(fd, &c, 1, MSG_DONTWAIT) > 0) {
                }
                ::close(fd);
            }
        },
        milliseconds(500));
    const auto attack = SteadyClock::now() - start;
    rig.Stop();

    std::ostringstream fig;
    fig << "slow connections=" << slow << " cap=" << cap
        << " timeout_ms=" << config.connection_timeout.count() << " opened=" << opened.load()
        << " seconds=" << Ms(attack) / 1000.0;
    AdminFigures(fig, times);
    ExpectLogWithinBudget(rig.Log(), config, attack, fig);
    Figure(fig.str());
}

TEST(Attack, GuessesFromManyLoopbackAddressesKeepToTheCeiling) {
    const int workers = CountFromEnv("TAVREL_GUESS_WORKERS", 8);
    const int seconds = CountFromEnv("TAVREL_GUESS_SECONDS", 3);
    Config config = AttackConfig(64);
    // Without the delays (TAVREL_GUESS_DELAY_MS, 0 here) the ceiling alone bounds the rate.
    const char* delay = std::getenv("TAVREL_GUESS_DELAY_MS");
    config.login_delay = milliseconds(delay ? std::atoi(delay) : 0);
    Rig rig(config);
    ASSERT_TRUE(rig.ok());

    // Each guess from a fresh 127.x.y.z address, each worker waiting for its refusal.
    std::atomic<long long> refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937 random(static_cast<unsigned>(w) + 1);
            while (!stop) {
                const std::string ip = "127." + std::to_string(random() % 256) + "." +
                                       std::to_string(random() % 256) + "." +
                                       std::to_string(1 + random() % 254);
                if (rig.LoginStatus("admin", "guess-" + std::to_string(random()), ip.c_str()) == -1)
                    ++refused;
            }
        });
    }
    const auto start = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long in_time = refused.load();
    const auto took = SteadyClock::now() - start;
    stop = true;
    rig.Stop();  // ends the refusals still waiting
    for (auto& t : threads)
        t.join();

    const double rate = static_cast<double>(in_time) / std::chrono::duration<double>(took).count();
    // The ceiling plus the tokens saved up before the attack.
    const double ceiling = config.login_failures_per_second +
                           config.login_failures_per_second / std::max(1.0, 1.0 * seconds);
    EXPECT_LE(rate, ceiling + 0.5);
    std::ostringstream fig;
    fig << "guesses from many loopback addresses workers=" << workers << " seconds=" << seconds
        << " refusals=" << in_time << " per_second=" << rate
        << " ceiling=" << config.login_failures_per_second
        << " delay_ms=" << config.login_delay.count();
    Figure(fig.str());
}

// Turns go first to origins without recent failures: an administrator on another machine than
// the flood's (two loopback addresses told apart here) waits for the next turn at most.
TEST(Attack, AdministratorFromACleanOriginGoesFirstUnderAFloodFromAnother) {
    const int workers = CountFromEnv("TAVREL_FLOOD_WORKERS", 16);
    const int runs = CountFromEnv("TAVREL_FLOOD_ADMIN_RUNS", 8);
    Config config = AttackConfig(64);
    config.loopback_one_origin = false;
    Rig rig(config);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(AdminGetsIn(rig.port(), "127.0.0.1").has_value());

    std::atomic<long long> sent{0};
    const auto start = SteadyClock::now();
    const auto times = AdminUnderAttack(
        rig, workers, runs,
        [&](const std::atomic<bool>& stop) { WrongLogins(rig, stop, sent, "127.0.0.2"); },
        milliseconds(500), "127.0.0.1");
    const auto attack = SteadyClock::now() - start;
    rig.Stop();

    EXPECT_LE(times[times.size() / 2], 2000) << "median";
    EXPECT_LE(times.back(), 5000) << "worst";
    std::ostringstream fig;
    fig << "flood from another origin workers=" << workers << " wrong_logins_sent=" << sent.load()
        << " seconds=" << Ms(attack) / 1000.0;
    AdminFigures(fig, times);
    Figure(fig.str());
}

// Guesses per second in every state of the credential cache, from one origin and from many:
// workers that wait for each refusal get no more than the ceiling; a prober that sends the
// right password and gives up after 30 ms, as a guesser that closes early would, is let in
// only when its turn comes within that time.
struct GuessCase {
    const char* name;
    enum class State { kFresh, kRemembered, kChanged } state;
    bool many_origins;
};

void PrintTo(const GuessCase& c, std::ostream* os) {
    *os << c.name;
}

class Guesses : public ::testing::TestWithParam<GuessCase> {};

TEST_P(Guesses, KeepToTheCeilingInEveryState) {
    const GuessCase& c = GetParam();
    const int workers = CountFromEnv("TAVREL_GUESS_WORKERS", 8);
    const int seconds = CountFromEnv("TAVREL_GUESS_STATE_SECONDS", 2);
    Config config = AttackConfig(64);
    const char* delay = std::getenv("TAVREL_GUESS_DELAY_MS");
    config.login_delay = milliseconds(delay ? std::atoi(delay) : 0);
    config.loopback_one_origin = !c.many_origins;
    Rig rig(config);
    ASSERT_TRUE(rig.ok());
    std::string password(kRigPassword);
    if (c.state != GuessCase::State::kFresh) {
        ASSERT_TRUE(AdminGetsIn(rig.port()).has_value());
    }
    if (c.state == GuessCase::State::kChanged) {
        ASSERT_EQ(rig.Request(kAdminPw, Line("changed-admin-pw")), 1);
        password = "changed-admin-pw";
    }

    std::atomic<long long> refused{0}, probes{0}, probes_in{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto address = [&](std::mt19937& random) {
        return c.many_origins
                   ? "127." + std::to_string(random() % 256) + "." +
                         std::to_string(random() % 256) + "." + std::to_string(1 + random() % 254)
                   : std::string("127.0.0.1");
    };
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937 random(static_cast<unsigned>(w) + 1);
            while (!stop) {
                const std::string ip = address(random);
                if (rig.LoginStatus("admin", "guess-" + std::to_string(random()), ip.c_str()) == -1)
                    ++refused;
            }
        });
    }
    threads.emplace_back([&] {
        std::mt19937 random(99);
        const std::string right = LoginBytes("admin", password);
        while (!stop) {
            const std::string ip = address(random);
            const int fd = ConnectRaw(rig.port(), ip.c_str());
            if (fd < 0)
                continue;
            ++probes;
            if (::send(fd, right.data(), right.size(), MSG_NOSIGNAL) > 0 && Readable(fd, 30)) {
                char status[4];
                if (::recv(fd, status, sizeof status, MSG_WAITALL) == 4 && status[3] == 0 &&
                    status[0] == 0)
                    ++probes_in;
            }
            CloseAbruptly(fd);
        }
    });
    const auto start = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long in_time = refused.load();
    const auto took = SteadyClock::now() - start;
    stop = true;
    rig.Stop();
    for (auto& t : threads)
        t.join();

    const double rate = static_cast<double>(in_time) / std::chrono::duration<double>(took).count();
    const double ceiling = config.login_failures_per_second +
                           config.login_failures_per_second / std::max(1.0, 1.0 * seconds);
    EXPECT_LE(rate, ceiling + 0.5);
    std::ostringstream fig;
    fig << "guesses state=" << c.name << " workers=" << workers << " seconds=" << seconds
        << " refusals=" << in_time << " per_second=" << rate
        << " ceiling=" << config.login_failures_per_second
        << " delay_ms=" << config.login_delay.count() << " early_closing_probes=" << probes.load()
        << " let_in=" << probes_in.load();
    Figure(fig.str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Guesses,
    ::testing::Values(GuessCase{"FreshOneOrigin", GuessCase::State::kFresh, false},
                      GuessCase{"FreshManyOrigins", GuessCase::State::kFresh, true},
                      GuessCase{"RememberedOneOrigin", GuessCase::State::kRemembered, false},
                      GuessCase{"RememberedManyOrigins", GuessCase::State::kRemembered, true},
                      GuessCase{"ChangedOneOrigin", GuessCase::State::kChanged, false},
                      GuessCase{"ChangedManyOrigins", GuessCase::State::kChanged, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::server::test
