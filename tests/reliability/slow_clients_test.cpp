// Slow and silent clients: more connections than the server takes, half of them silent, half
// sending one byte at a time of a line that never ends. Each one beyond the cap takes the slot
// of the oldest, which is closed at once; the last ones are closed at the connection deadline
// even though they keep sending. Every one is closed by the server, and the administrator gets
// in.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Pace of the dripping clients, and their safety limit: a server that never closes them fails
// the test after this long instead of hanging it.
constexpr milliseconds kDripEvery{20};
constexpr auto kSafetyLimit = std::chrono::seconds(60);

struct Slow {
    int fd = -1;
    bool drips = false;
    bool closed_by_server = false;
    std::size_t bytes_sent = 0;
    SteadyClock::time_point opened;
    SteadyClock::time_point closed;
};

// Drives every slow client until the server has closed each: the silent ones only wait; the
// dripping ones send a byte whenever kDripEvery passed without the server closing them.
void DriveUntilClosed(std::vector<Slow>& slow) {
    const auto give_up = SteadyClock::now() + kSafetyLimit;
    std::size_t open = slow.size();
    while (open > 0 && SteadyClock::now() < give_up) {
        std::vector<pollfd> fds;
        std::vector<Slow*> owners;
        for (auto& s : slow) {
            if (s.closed_by_server)
                continue;
            fds.push_back({s.fd, POLLIN, 0});
            owners.push_back(&s);
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(kDripEvery.count()));
        if (n < 0 && errno != EINTR)
            return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Slow& s = *owners[i];
            if (fds[i].revents != 0) {
                char c;
                const ssize_t r = ::recv(s.fd, &c, 1, 0);
                if (r <= 0) {  // end of stream or reset: the server closed it
                    s.closed_by_server = true;
                    s.closed = SteadyClock::now();
                    --open;
                }
                continue;  // a byte would be a reply, which no partial login gets
            }
            if (n == 0 && s.drips) {
                const char byte = 'a';
                if (::send(s.fd, &byte, 1, MSG_NOSIGNAL) == 1)
                    ++s.bytes_sent;
            }
        }
    }
}

TEST(SlowClients, AreEvictedOrClosedByTheDeadlineAndLetTheAdministratorIn) {
    const int cap = CountFromEnv("TAVREL_SLOW_CAP", 16);
    const int count = CountFromEnv("TAVREL_SLOW_CLIENTS", 3 * cap);
    Config config = RigConfig();
    config.max_connections = cap;
    config.connection_timeout = milliseconds(CountFromEnv("TAVREL_SLOW_GRACE_MS", 500));
    Rig rig(config);
    ASSERT_TRUE(rig.ok());

    std::vector<Slow> slow(static_cast<std::size_t>(count));
    const auto start = SteadyClock::now();
    for (std::size_t i = 0; i < slow.size(); ++i) {
        slow[i].fd = ConnectRaw(rig.port());
        ASSERT_GE(slow[i].fd, 0);
        slow[i].drips = i % 2 == 1;
        slow[i].opened = SteadyClock::now();
    }
    const auto all_open = SteadyClock::now();
    DriveUntilClosed(slow);

    std::size_t closed = 0, dripped = 0;
    milliseconds longest{0};
    for (const auto& s : slow) {
        closed += s.closed_by_server ? 1 : 0;
        dripped += s.bytes_sent;
        if (s.closed_by_server) {
            longest =
                std::max(longest, std::chrono::duration_cast<milliseconds>(s.closed - s.opened));
        }
        ::close(s.fd);
    }
    ASSERT_EQ(closed, slow.size()) << "the server left slow clients open";

    // Every slot is free again: the administrator gets in on the first try.
    EXPECT_EQ(rig.List(), std::optional<std::vector<Record>>(std::vector<Record>{}));
    const auto admin_in = SteadyClock::now();
    // The ones that got a slot held it at least for the deadline (it is the deadline that
    // closed them), never more than that plus scheduling: see the figure below.
    EXPECT_GE(longest, config.connection_timeout);

    rig.Stop();
    const auto log = rig.Log();
    const std::size_t timed_out = CountHolding(log, "ended=timed out(reading account name)");
    const std::size_t refused = CountHolding(log, "ended=evicted(reading account name)");
    EXPECT_EQ(timed_out + refused, slow.size());
    EXPECT_EQ(timed_out, static_cast<std::size_t>(std::min(cap, count)));
    EXPECT_EQ(CountHolding(log, "request=list"), 1u);
    EXPECT_EQ(log.size(), slow.size() + 1);  // one line per connection

    std::ostringstream fig;
    fig << "slow clients=" << count << " cap=" << cap
        << " grace_ms=" << config.connection_timeout.count() << " closed=" << closed
        << " timed_out=" << timed_out << " evicted=" << refused << " bytes_dripped=" << dripped
        << " opening_ms=" << std::chrono::duration_cast<milliseconds>(all_open - start).count()
        << " longest_open_ms=" << longest.count() << " admin_kept_out_ms="
        << std::chrono::duration_cast<milliseconds>(admin_in - all_open).count();
    Figure(fig.str());
}

}  // namespace
}  // namespace tavrel::server::test
