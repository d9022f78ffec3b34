// Load: many clients at once, each a stream of adds, modifies, deletes and lists over user IDs
// of its own, so that each client knows the exact reply every request must get. At the end the
// list holds every acknowledged change and nothing else, and every stored hash verifies the
// password that the last acknowledged change set.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

struct Account {
    std::string password;
    std::string user_name;
    std::int32_t shared = 0;
    std::string placeholder;  // as last listed; empty until then
};

struct ClientTally {
    int operations = 0;
    int changes = 0;  // acknowledged adds, modifies and deletes that changed something
    int lost = 0;     // requests without a complete reply
    int wrong = 0;    // replies or lists other than the client's own record says
    std::vector<std::string> first_faults;
    std::map<std::string, Account> accounts;  // what this client's IDs must hold now
};

class LoadClient {
public:
    LoadClient(const Rig& rig, int index, unsigned seed)
        : rig_(rig), prefix_("c" + std::to_string(index) + "-"), rng_(seed + index) {}

    void Run(int operations) {
        for (int i = 0; i < operations; ++i) {
            ++t_.operations;
            Step(i);
        }
    }
    ClientTally& tally() { return t_; }

private:
    // Few IDs per client, so that duplicates, misses and deletes of what exists all happen.
    static constexpr int kIdsPerClient = 6;

    void Fault(const std::string& what) {
        ++t_.wrong;
        if (t_.first_faults.size() < 5)
            t_.first_faults.push_back(prefix_ + ": " + what);
    }
    void Check(const std::optional<std::int32_t>& reply, std::int32_t expected,
               const std::string& what) {
        if (!reply) {
            ++t_.lost;
            Fault(what + ": no reply");
        } else if (*reply != expected) {
            Fault(what + ": reply " + std::to_string(*reply) + ", expected " +
                  std::to_string(expected));
        }
    }

    void Step(int i) {
        const std::string id = prefix_ + std::to_string(std::uniform_int_distribution<int>(
                                             0, kIdsPerClient - 1)(rng_));
        auto it = t_.accounts.find(id);
        const bool exists = it != t_.accounts.end();
        const std::string name = "\x8e\x52" + std::to_string(i);  // CP932 bytes
        const auto shared = static_cast<std::int32_t>(rng_());
        const std::string password = "pw-" + std::to_string(rng_());
        switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
            case 0:
            case 1:
            case 2: {
                const auto reply = rig_.Request(kAdd, AddFields(id, password, name, shared));
                Check(reply, exists ? -3 : 0, "add " + id);
                if (!exists && reply == 0) {
                    t_.accounts[id] = {password, name, shared, {}};
                    ++t_.changes;
                }
                break;
            }
            case 3:
            case 4: {
                const auto reply = rig_.Request(kModify, AddFields(id, password, name, shared));
                Check(reply, exists ? 1 : 0, "modify " + id);
                if (exists && reply == 1) {
                    it->second.password = password;
                    it->second.user_name = name;
                    it->second.shared = shared;
                    ++t_.changes;
                }
                break;
            }
            case 5: {
                // The client's own way to change the name only: send the placeholder back.
                if (!exists || it->second.placeholder.empty())
                    break;
                const auto reply =
                    rig_.Request(kModify, AddFields(id, it->second.placeholder, name, shared));
                Check(reply, 1, "modify keeping the password " + id);
                if (reply == 1) {
                    it->second.user_name = name;
                    it->second.shared = shared;
                    ++t_.changes;
                }
                break;
            }
            case 6:
            case 7: {
                const auto reply = rig_.Request(kDelete, Line(id));
                Check(reply, exists ? 1 : 0, "delete " + id);
                if (exists && reply == 1) {
                    t_.accounts.erase(it);
                    ++t_.changes;
                }
                break;
            }
            default:
                CheckList();
                break;
        }
    }

    // Others change only their own IDs: this client's part of any list is exactly its record.
    void CheckList() {
        const auto list = rig_.List();
        if (!list) {
            ++t_.lost;
            Fault("list: no reply");
            return;
        }
        std::size_t mine = 0;
        for (const Record& r : *list) {
            if (r.user_id.rfind(prefix_, 0) != 0)
                continue;
            ++mine;
            auto it = t_.accounts.find(r.user_id);
            if (it == t_.accounts.end()) {
                Fault("list holds " + r.user_id + ", which is not there");
                continue;
            }
            if (r.user_name != it->second.user_name || r.shared != it->second.shared)
                Fault("list holds an old state of " + r.user_id);
            if (r.password == it->second.password)
                Fault("list sends the password of " + r.user_id);
            it->second.placeholder = r.password;
        }
        if (mine != t_.accounts.size())
            Fault("list lacks accounts of this client");
    }

    const Rig& rig_;
    std::string prefix_;
    std::mt19937 rng_;
    ClientTally t_;
};

TEST(Load, EveryAcknowledgedChangeIsThereAndNothingElse) {
    const int clients = CountFromEnv("TAVREL_LOAD_CLIENTS", 32);
    const int operations = CountFromEnv("TAVREL_LOAD_OPERATIONS", 50);
    const unsigned seed = SeedFromEnv("Load");
    Config config = RigConfig();
    // A client may open its next connection while the server still lingers on its last one.
    config.max_connections = 4 * clients;
    Rig rig(config);
    ASSERT_TRUE(rig.ok());
    // Writers of every client at once on a busy machine may wait past the server's 2 s for
    // the connection, which refuses a write honestly; what is checked here is that no
    // acknowledged change is lost.
    rig.SetWriteWait(std::chrono::seconds(20));  // within the clients' 30 s

    std::vector<std::unique_ptr<LoadClient>> load;
    for (int c = 0; c < clients; ++c)
        load.push_back(std::make_unique<LoadClient>(rig, c, seed));
    std::vector<std::thread> threads;
    for (auto& client : load)
        threads.emplace_back([&client, operations] { client->Run(operations); });
    for (auto& t : threads)
        t.join();

    int total = 0, changes = 0, lost = 0, wrong = 0;
    std::map<std::string, Account> expected;
    for (auto& client : load) {
        ClientTally& t = client->tally();
        total += t.operations;
        changes += t.changes;
        lost += t.lost;
        wrong += t.wrong;
        for (const auto& f : t.first_faults)
            ADD_FAILURE() << f;
        expected.insert(t.accounts.begin(), t.accounts.end());
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrong, 0);
    if (lost > 0) {
        for (const auto& line : rig.Log()) {
            if (line.find("refused=") != std::string::npos ||
                line.find("ended=") != std::string::npos)
                ADD_FAILURE() << "server: " << line;
        }
    }

    // Every acknowledged change is there, and nothing else is.
    const auto list = rig.List();
    ASSERT_TRUE(list);
    std::set<std::string> seen;
    int missing_or_stale = 0;
    for (const Record& r : *list) {
        seen.insert(r.user_id);
        const auto it = expected.find(r.user_id);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected account " << r.user_id;
            continue;
        }
        EXPECT_EQ(r.user_name, it->second.user_name) << r.user_id;
        EXPECT_EQ(r.shared, it->second.shared) << r.user_id;
        const auto hash = rig.StoredHash(r.user_id);
        ASSERT_TRUE(hash) << r.user_id;
        const PasswordHasher verifier(HashCost::kMin);
        if (!verifier.Verify(*hash, it->second.password)) {
            ++missing_or_stale;
            ADD_FAILURE() << "stored hash of " << r.user_id << " is not of its last password";
        }
    }
    for (const auto& [id, account] : expected) {
        if (!seen.count(id)) {
            ++missing_or_stale;
            ADD_FAILURE() << "acknowledged account " << id << " is missing";
        }
    }
    EXPECT_EQ(list->size(), expected.size());

    std::ostringstream fig;
    fig << "load clients=" << clients << " operations=" << total << " changes=" << changes
        << " lost=" << lost << " wrong=" << wrong << " final_accounts=" << list->size()
        << " missing_or_stale=" << missing_or_stale;
    Figure(fig.str());
    RecordProperty("operations", total);
}

}  // namespace
}  // namespace tavrel::server::test
