// Crashes: the server process is killed with SIGKILL at random moments while a client streams
// adds, modifies and deletes at it, then started again on the same file. After every restart
// the database passes PRAGMA integrity_check and holds every change whose success the client
// saw. The one request in flight at the kill may or may not have been done; it is the only
// thing allowed to be either way, and what the restarted server shows of it becomes the record.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

struct Value {
    std::string user_name;
    std::int32_t shared = 0;
    bool operator==(const Value&) const = default;
};
using State = std::map<std::string, Value>;

enum class Kind { kAdd, kModify, kDelete };

struct Change {
    Kind kind;
    std::string id;
    Value value;
};

// The client's record: what must be there, and the change that may be half-way.
struct Ledger {
    State state;
    std::optional<Change> in_flight;
};

constexpr int kIdPool = 48;
constexpr const char* kPassword = "crash-admin-pw";

// One request on a connection of its own; nullopt when it has no complete reply.
std::optional<std::int32_t> Send(std::uint16_t port, const Change& c) {
    TestClient client(port);
    if (!client.connected() || !client.Send(LoginBytes("admin", kPassword)))
        return std::nullopt;
    const auto login = ReadLoginStatus(client);
    if (!login || *login != 0)
        return std::nullopt;
    std::string fields;
    std::int32_t code = kDelete;
    switch (c.kind) {
        case Kind::kAdd:
            code = kAdd;
            fields = AddFields(c.id, "pw-" + c.id, c.value.user_name, c.value.shared);
            break;
        case Kind::kModify:
            code = kModify;
            fields = AddFields(c.id, "pw2-" + c.id, c.value.user_name, c.value.shared);
            break;
        case Kind::kDelete:
            fields = Line(c.id);
            break;
    }
    if (!client.Send(Int32(code)) || !client.Send(fields))
        return std::nullopt;
    return client.ReadInt32();
}

// Streams changes until a request fails (the server is gone) or `stop` is set.
class Streamer {
public:
    Streamer(Ledger& record, std::mt19937& rng) : record_(record), rng_(rng) {}

    void Run(std::uint16_t port, const std::atomic<bool>& stop) {
        for (int i = 0; i < 100'000 && !stop; ++i) {
            const Change c = Next(i);
            record_.in_flight = c;
            const auto reply = Send(port, c);
            if (!reply)
                return;  // in flight it stays: the kill came first
            const bool exists = record_.state.count(c.id) != 0;
            const std::int32_t expected =
                c.kind == Kind::kAdd ? (exists ? -3 : 0) : (exists ? 1 : 0);
            if (*reply != expected) {
                std::lock_guard lock(mutex_);
                faults_.push_back("reply " + std::to_string(*reply) + " to a change of " + c.id +
                                  ", expected " + std::to_string(expected));
            }
            if (exists && c.kind == Kind::kModify)
                record_.state[c.id] = c.value;
            else if (!exists && c.kind == Kind::kAdd)
                record_.state[c.id] = c.value;
            else if (exists && c.kind == Kind::kDelete)
                record_.state.erase(c.id);
            record_.in_flight.reset();
            {
                std::lock_guard lock(mutex_);
                ++acknowledged_;
            }
            acked_.notify_all();
        }
    }

    // Waits until `n` changes were acknowledged in all (or the safety timeout).
    void WaitForAcknowledged(int n) {
        std::unique_lock lock(mutex_);
        acked_.wait_for(lock, std::chrono::seconds(60), [&] { return acknowledged_ >= n; });
    }
    int acknowledged() {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }
    std::vector<std::string> faults() {
        std::lock_guard lock(mutex_);
        return faults_;
    }

private:
    // Mostly adds and modifies; deletes keep the pool from filling up.
    Change Next(int i) {
        const std::string id =
            "k" + std::to_string(std::uniform_int_distribution<int>(0, kIdPool - 1)(rng_));
        const Value v{"name-" + std::to_string(i) + "-\x93\xfa", static_cast<std::int32_t>(rng_())};
        const bool exists = record_.state.count(id) != 0;
        const int roll = std::uniform_int_distribution<int>(0, 9)(rng_);
        if (!exists)
            return {roll < 9 ? Kind::kAdd : Kind::kModify, id, v};
        if (roll < 6)
            return {Kind::kModify, id, v};
        return {roll < 8 ? Kind::kDelete : Kind::kAdd, id, v};
    }

    Ledger& record_;
    std::mt19937& rng_;
    std::mutex mutex_;
    std::condition_variable acked_;
    int acknowledged_ = 0;
    std::vector<std::string> faults_;
};

// Compares what the server lists with the record; the change in flight may be either way,
// and what the server shows of it becomes the record. Returns the faults.
std::vector<std::string> Reconcile(const std::vector<Record>& listed, Ledger& record,
                                   bool& in_flight_done) {
    State seen;
    for (const Record& r : listed)
        seen[r.user_id] = {r.user_name, r.shared};
    State after = record.state;
    if (record.in_flight) {
        const Change& c = *record.in_flight;
        const bool exists = after.count(c.id) != 0;
        if (c.kind == Kind::kDelete && exists)
            after.erase(c.id);
        else if (c.kind != Kind::kDelete && (c.kind == Kind::kAdd) != exists)
            after[c.id] = c.value;
    }
    std::vector<std::string> faults;
    in_flight_done = false;
    if (seen == record.state) {
        // The change in flight was not done (or changed nothing).
    } else if (seen == after) {
        in_flight_done = true;
    } else {
        for (const auto& [id, v] : record.state) {
            const auto it = seen.find(id);
            const bool in_flight = record.in_flight && record.in_flight->id == id;
            if (!in_flight && (it == seen.end() || !(it->second == v)))
                faults.push_back("acknowledged change of " + id + " is lost");
        }
        for (const auto& [id, v] : seen) {
            const bool in_flight = record.in_flight && record.in_flight->id == id;
            if (!in_flight && !record.state.count(id))
                faults.push_back(id + " is there but was never acknowledged");
        }
        if (faults.empty())
            faults.push_back("the change in flight is neither done nor undone");
    }
    record.state = seen;
    record.in_flight.reset();
    return faults;
}

TEST(Crash, KilledServerKeepsEveryAcknowledgedChange) {
    const int iterations = CountFromEnv("TAVREL_CRASH_ITERATIONS", 10);
    std::mt19937 rng(SeedFromEnv("Crash"));
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string db = dir.File("accounts.db");
    const std::vector<std::string> args = {"--db",
                                           db,
                                           "--port",
                                           "0",
                                           "--hash-cost",
                                           "min",
                                           "--login-delay-ms",
                                           "0",
                                           "--connection-timeout-ms",
                                           "5000"};

    Ledger record;
    int total_acknowledged = 0, in_flight_done = 0, in_flight_undone = 0, checked = 0, lost = 0;
    for (int iter = 0; iter < iterations; ++iter) {
        SCOPED_TRACE("iteration " + std::to_string(iter));
        ServerProcess server(args, iter == 0 ? kPassword : nullptr, dir.File("server.log"));
        ASSERT_TRUE(server.ready()) << "the server did not start; see its log";

        // What came through the previous kill.
        ASSERT_EQ(IntegrityCheck(db), "ok");
        {
            TestClient c(server.port());
            ASSERT_TRUE(c.Send(LoginBytes("admin", kPassword)));
            ASSERT_EQ(ReadLoginStatus(c), 0);
            ASSERT_TRUE(c.Send(Int32(kList)));
            const auto listed = ReadList(c);
            ASSERT_TRUE(listed);
            const bool had_in_flight = record.in_flight.has_value();
            bool done = false;
            for (const auto& f : Reconcile(*listed, record, done)) {
                ++lost;
                ADD_FAILURE() << f;
            }
            if (had_in_flight)
                ++(done ? in_flight_done : in_flight_undone);
            checked += static_cast<int>(listed->size());
        }

        // A stream of changes, killed after a few acknowledgements plus a random moment.
        Streamer streamer(record, rng);
        std::atomic<bool> stop{false};
        const int acks_first = std::uniform_int_distribution<int>(0, 4)(rng);
        const auto jitter =
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(rng));
        std::thread client([&] { streamer.Run(server.port(), stop); });
        streamer.WaitForAcknowledged(acks_first);
        // Not waiting for anything: the random delay picks the moment of the kill.
        std::this_thread::sleep_for(jitter);
        server.Signal(SIGKILL);
        EXPECT_EQ(server.Wait(), 128 + SIGKILL);
        stop = true;
        client.join();
        for (const auto& f : streamer.faults())
            ADD_FAILURE() << f;
        total_acknowledged += streamer.acknowledged();
        if (HasFailure())
            break;
    }

    // A last start: the final state must match as well.
    {
        ServerProcess server(args, nullptr, dir.File("server.log"));
        ASSERT_TRUE(server.ready());
        ASSERT_EQ(IntegrityCheck(db), "ok");
        TestClient c(server.port());
        ASSERT_TRUE(c.Send(LoginBytes("admin", kPassword)));
        ASSERT_EQ(ReadLoginStatus(c), 0);
        ASSERT_TRUE(c.Send(Int32(kList)));
        const auto listed = ReadList(c);
        ASSERT_TRUE(listed);
        bool done = false;
        for (const auto& f : Reconcile(*listed, record, done)) {
            ++lost;
            ADD_FAILURE() << f;
        }
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(), 0);
    }

    std::ostringstream fig;
    fig << "crash kills=" << iterations << " acknowledged_changes=" << total_acknowledged
        << " in_flight_done=" << in_flight_done << " in_flight_undone=" << in_flight_undone
        << " accounts_checked=" << checked << " lost=" << lost;
    Figure(fig.str());
}

}  // namespace
}  // namespace tavrel::server::test
