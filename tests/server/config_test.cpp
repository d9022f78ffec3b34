// Command-line settings, the first administrator password and the import file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "config.h"
#include "hash_workers.h"
#include "import_file.h"
#include "server_fixture.h"

namespace tavrel::server::test {
namespace {

// Taking the vector by value lets a test pass a braced list. The views refer to string literals,
// which outlive the call.
Result<Invocation> Parse(std::vector<std::string_view> args) {
    return ParseArgs(args);
}

TEST(Config, DefaultsAndEverySetting) {
    auto plain = Parse({"--db", "a.db"});
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain->action, Action::kRun);
    EXPECT_EQ(plain->config.db_path, "a.db");
    EXPECT_EQ(plain->config.listen_address, "127.0.0.1");
    EXPECT_EQ(plain->config.port, 0);
    EXPECT_EQ(plain->config.max_connections, 64);
    EXPECT_EQ(plain->config.connection_timeout, std::chrono::seconds(10));
    EXPECT_EQ(plain->config.login_delay, std::chrono::seconds(1));
    EXPECT_EQ(plain->config.login_delay_cap, std::chrono::seconds(15));
    EXPECT_EQ(plain->config.hash_cost, HashCost::kInteractive);
    // The default of -1 differs from an explicit 0, which the second half of the test sets, so the
    // two can be told apart.
    EXPECT_EQ(plain->config.hash_workers, -1);

    // Both spellings are mixed on purpose, `--name=value` in one argument and `--name value` in
    // two, so each has to work next to the other.
    auto all =
        Parse({"--db=b.db", "--listen", "::1", "--port", "7000", "--max-connections=3",
               "--connection-timeout-ms", "250", "--login-delay-ms=0", "--hash-cost", "moderate",
               "--admin-password-file", "pw.txt", "--import", "in.tsv", "--hash-workers=0"});
    ASSERT_TRUE(all.ok()) << all.error().message;
    const Config& c = all->config;
    EXPECT_EQ(c.db_path, "b.db");
    EXPECT_EQ(c.listen_address, "::1");
    EXPECT_EQ(c.port, 7000);
    EXPECT_EQ(c.max_connections, 3);
    EXPECT_EQ(c.connection_timeout, std::chrono::milliseconds(250));
    EXPECT_EQ(c.login_delay, std::chrono::milliseconds(0));
    EXPECT_EQ(c.hash_cost, HashCost::kModerate);
    EXPECT_EQ(c.admin_password_file, "pw.txt");
    EXPECT_EQ(c.import_file, "in.tsv");
    EXPECT_EQ(c.hash_workers, 0);

    // Neither needs `--db`, although an empty command line is an error that names it.
    EXPECT_EQ(Parse({"--help"})->action, Action::kHelp);
    EXPECT_EQ(Parse({"--version"})->action, Action::kVersion);
}

// The help shows the defaults the settings have, from the one place they are written.
TEST(Config, TheHelpShowsTheDefaults) {
    const Config d;
    const std::string help = UsageText();
    // Built from a default Config, so changing a default without the help following it fails here.
    // The cap is held in milliseconds and shown in seconds: 15000 / 1000 gives "up to 15 s
    // (default 1000)".
    const std::string shown[] = {
        "(default " + d.listen_address + ")",
        "(default " + std::to_string(d.port) + ")",
        "(default " + std::to_string(d.max_connections) + "; lowered",
        "(default " + std::to_string(d.connection_timeout.count()) + ")",
        "up to " + std::to_string(d.login_delay_cap.count() / 1000) + " s (default " +
            std::to_string(d.login_delay.count()) + ")",
        "further password checks wait (default " + std::to_string(d.login_failures_per_second) +
            ")",
        "(default interactive)",
    };
    for (const std::string& text : shown)
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    for (const std::string_view line : {std::string_view("--db PATH"), std::string_view("--help")})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

TEST(Config, ErrorsNameTheSetting) {
    // The cases after the first two pass `--db a`, so that a missing database can't be the error
    // that is found. Each then has one thing wrong: a value just out of range (65536 for a port),
    // a number with text after it, an unknown word, an empty value, an unknown option or a stray
    // argument.
    const struct {
        std::vector<std::string_view> args;
        const char* named;
    } cases[] = {
        {{}, "--db"},
        {{"--db"}, "--db"},
        {{"--db", "a", "--port", "65536"}, "--port"},
        {{"--db", "a", "--port", "12x"}, "--port"},
        {{"--db", "a", "--port", "-1"}, "--port"},
        {{"--db", "a", "--max-connections", "0"}, "--max-connections"},
        {{"--db", "a", "--connection-timeout-ms", "0"}, "--connection-timeout-ms"},
        {{"--db", "a", "--hash-cost", "cheap"}, "--hash-cost"},
        {{"--db", "a", "--hash-workers", "65"}, "--hash-workers"},
        {{"--db", "a", "--listen", ""}, "--listen"},
        {{"--db", "a", "--frobnicate"}, "--frobnicate"},
        {{"--db", "a", "stray"}, "stray"},
    };
    for (const auto& c : cases) {
        auto r = ParseArgs(c.args);
        // Stops the test on an unexpected success, because the next line reads the error.
        ASSERT_FALSE(r.ok()) << c.named;
        EXPECT_NE(r.error().message.find(c.named), std::string::npos) << r.error().message;
    }
}

// Three outcomes are kept apart: no source at all is a success without a value, one source yields
// the password, and an unusable or doubled source is an error. A null pointer stands for a
// variable that isn't set, an empty string for one that is set to nothing, and the latter is
// refused.
TEST(Config, InitialAdminPasswordFromEnvironmentOrFile) {
    TempDir dir;
    Config c;
    EXPECT_FALSE(LoadInitialAdminPassword(c, nullptr)->has_value());
    EXPECT_EQ(LoadInitialAdminPassword(c, "from env")->value(), "from env");
    EXPECT_FALSE(LoadInitialAdminPassword(c, "").ok());

    const std::string file = dir.File("pw");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Binary mode keeps the CR LF as written; the load has to strip both
    // characters.
    std::ofstream(file, std::ios::binary) << "from file\r\n";
    c.admin_password_file = file;
    EXPECT_EQ(LoadInitialAdminPassword(c, nullptr)->value(), "from file");
    // The file is still configured here, so there are two sources. Neither takes precedence: the
    // call fails and its message names the variable.
    auto both = LoadInitialAdminPassword(c, "from env");
    ASSERT_FALSE(both.ok());
    EXPECT_NE(both.error().message.find(kAdminPasswordEnv), std::string::npos);

    // Opening the stream again truncates the file. A line end is accepted only at the end of the
    // password, so a second line makes the file an error rather than part of the password.
    std::ofstream(file, std::ios::binary) << "two\nlines\n";
    EXPECT_FALSE(LoadInitialAdminPassword(c, nullptr).ok());
    c.admin_password_file = dir.File("missing");
    auto missing = LoadInitialAdminPassword(c, nullptr);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("--admin-password-file"), std::string::npos);
}

// Makes records whose fields all follow from the number, so a test can work out the expected
// password from the ID alone: 7 gives w007, pw-w007, "name w007" and shared 1. The zero padding
// keeps text order equal to number order for up to 1000 records.
std::vector<ImportRecord> NumberedRecords(int n) {
    std::vector<ImportRecord> records;
    for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "w%03d", i);
        records.push_back({id, std::string("pw-") + id, std::string("name ") + id, i % 2});
    }
    return records;
}

// Hashed in worker processes (the server's executable), the accounts are stored in file
// order with hashes that the server's own login check accepts; the workers end with the pool.
TEST_F(ServerTest, ImportThroughHashWorkersStoresVerifiableHashesInFileOrder) {
    auto workers = SpawnHashWorkers(TAVREL_SERVER_BIN, 3);
    ASSERT_TRUE(workers.ok()) << workers.error().message;
    // The process IDs are copied out now because clearing the vector below destroys the objects
    // that know them.
    std::vector<pid_t> pids;
    for (const auto& w : *workers)
        pids.push_back(w->pid());
    // 40 numbered records, a repeated w007 and one with an empty password make 42: 41 are added
    // and the repeat is skipped.
    auto records = NumberedRecords(40);
    records.push_back({"w007", "other", "second w007", 0});
    records.push_back({"wempty", "", "", 0});  // an empty password is hashed too
    auto report = accounts_->Import(records, 3, {}, &*workers);
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report->added, 41);
    EXPECT_EQ(report->skipped, 1);
    EXPECT_EQ(report->refused, 0);
    for (const auto& w : *workers)
        EXPECT_TRUE(w->alive());
    workers->clear();
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not waited for still exists in this sense, so -1 shows that the workers were reaped
    // as well as ended.
    for (pid_t pid : pids)
        EXPECT_EQ(::kill(pid, 0), -1) << "worker " << pid << " still there";

    const auto list = List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 41u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ((*list)[static_cast<std::size_t>(i)].user_id, records[i].user_id);
    EXPECT_EQ((*list)[7].user_name, "name w007");
    for (const auto& r : records) {
        // The repeat was skipped, so its password was not stored; w007 is checked through its
        // first record.
        if (r.user_name == "second w007")
            continue;
        const auto hash = StoredHash(r.user_id);
        ASSERT_TRUE(hash) << r.user_id;
        EXPECT_TRUE(hasher_->Verify(*hash, r.password)) << r.user_id;
        // Without this a hash check that accepts everything would pass the test.
        EXPECT_FALSE(hasher_->Verify(*hash, r.password + "x")) << r.user_id;
    }
}

// A worker that dies costs the account it was given, with a log line; the import goes on
// hashing in this process and finishes.
TEST_F(ServerTest, ImportRefusesTheAccountOfAWorkerThatDiesAndFinishes) {
    // A single worker and a single thread make it certain which account is lost.
    auto workers = SpawnHashWorkers(TAVREL_SERVER_BIN, 1);
    ASSERT_TRUE(workers.ok()) << workers.error().message;
    const pid_t pid = (*workers)[0]->pid();
    const auto records = NumberedRecords(20);
    std::vector<std::string> logged;
    bool killed = false;
    auto report = accounts_->Import(
        records, 1,
        [&](const ImportProgress&) {
            // The sink is first called at the start of the import, before an account is stored, so
            // the worker dies with the first record. The flag is set only when the signal was
            // sent, and keeps later calls from sending it again.
            if (!killed)
                killed = ::kill(pid, SIGKILL) == 0;
        },
        &*workers, [&](const std::string& line) { logged.push_back(line); });
    ASSERT_TRUE(killed);
    ASSERT_TRUE(report.ok()) << report.error().message;
    // The lost account is counted as refused, not as skipped, and isn't tried again in this
    // process: 1 refused and 19 added make up the 20.
    EXPECT_EQ(report->refused, 1);
    EXPECT_EQ(report->added, 19);
    EXPECT_FALSE((*workers)[0]->alive());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ended by signal 9"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("refused"), std::string::npos) << logged[0];

    const auto list = List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 19u);
    EXPECT_EQ((*list)[0].user_id, "w001");  // the first was in the worker's hands
    for (const auto& a : *list) {
        const auto hash = StoredHash(a.user_id);
        ASSERT_TRUE(hash) << a.user_id;
        EXPECT_TRUE(hasher_->Verify(*hash, "pw-" + a.user_id)) << a.user_id;
    }
}

// Requests from many threads at once hash on the pool's workers and store hashes the login
// check accepts. A worker that dies is told to the log and left out; with none left the
// requests hash in this process, and none of them fails.
TEST_F(ServerTest, RequestsHashOnSharedWorkersAndOutliveThem) {
    auto workers = SpawnHashWorkers(TAVREL_SERVER_BIN, 2);
    ASSERT_TRUE(workers.ok()) << workers.error().message;
    // Read before the workers are moved into the pool, after which this vector no longer gives
    // access to them.
    const pid_t first = (*workers)[0]->pid(), second = (*workers)[1]->pid();
    std::vector<std::string> logged;
    std::mutex log_mutex;
    // The pool takes the workers over and may report from whichever request notices a death, so
    // the callback guards the vector with a lock.
    HashPool pool(std::move(workers).value(), [&](const std::string& line) {
        std::lock_guard lock(log_mutex);
        logged.push_back(line);
    });
    // The hasher gets a pointer to a pool that lives only in this test, while the hasher belongs
    // to the fixture. It has to be detached again before the pool is destroyed.
    hasher_->UseWorkers(&pool);
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        // `t` is captured by copy, since the loop goes on changing it while the threads run. Six
        // threads with three requests each put 18 adds on two workers, so requests have to share
        // them.
        clients.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const std::string id = "c" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(Request(kAdd, AddFields(id, "pw-" + id, "n", 0)), 0) << id;
            }
        });
    }
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(pool.alive(), 2u);
    EXPECT_TRUE(logged.empty());

    // The two deaths are staged apart: after the first kill one worker is left to hash, after the
    // second none is, and an add has to succeed in both states.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    EXPECT_EQ(Request(kAdd, AddFields("after1", "pw-after1", "n", 0)), 0);
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    EXPECT_EQ(Request(kAdd, AddFields("after2", "pw-after2", "n", 0)), 0);
    EXPECT_EQ(Request(kAdd, AddFields("after3", "pw-after3", "n", 0)), 0);
    // The expected answer is 1 here, not the 0 of an add. That the new password took effect is
    // shown by the check of its hash at the end.
    EXPECT_EQ(Request(kModify, AddFields("after3", "pw-changed", "m", 1)), 1);
    // Detached before the counts are read and before `pool` goes out of scope, so the fixture's
    // hasher is not left with a dangling pointer.
    hasher_->UseWorkers(nullptr);
    // Each worker's end is noticed by the request it was given (the first one after the kill,
    // or the next one of the same worker): one line each, naming the signal.
    EXPECT_EQ(pool.alive(), 0u);
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged)
        EXPECT_NE(line.find("ended by signal 9"), std::string::npos) << line;

    for (int t = 0; t < 6; ++t) {
        for (int i = 0; i < 3; ++i) {
            const std::string id = "c" + std::to_string(t) + "_" + std::to_string(i);
            const auto hash = StoredHash(id);
            ASSERT_TRUE(hash) << id;
            EXPECT_TRUE(hasher_->Verify(*hash, "pw-" + id)) << id;
        }
    }
    // after3 is left out because its password was changed; it is checked by itself below.
    for (const char* id : {"after1", "after2"}) {
        const auto hash = StoredHash(id);
        ASSERT_TRUE(hash) << id;
        EXPECT_TRUE(hasher_->Verify(*hash, std::string("pw-") + id)) << id;
    }
    const auto changed = StoredHash("after3");
    ASSERT_TRUE(changed);
    EXPECT_TRUE(hasher_->Verify(*changed, "pw-changed"));
}

// What cannot be started as a worker, or does not greet as one, is an error: the caller
// hashes on threads instead.
TEST(HashWorkers, ProgramsThatAreNotWorkersAreRefusedAtStart) {
    // The first path can't be executed at all. The second starts but exits at once without a word,
    // so it fails only at the greeting.
    for (const char* exe : {"/nonexistent/tavrel-server", "/bin/true"}) {
        auto workers = SpawnHashWorkers(exe, 2);
        EXPECT_FALSE(workers.ok()) << exe;
    }
}

TEST(ImportFile, RecordsAreRawBytes) {
    // CP932 "山田" and a CR LF line end; empty lines are skipped.
    auto r = ParseImport("u1\tp1\t\x8e\x52\x93\x63\t1\r\n\nu2\t\t\t-5\n", "f");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].user_id, "u1");
    EXPECT_EQ((*r)[0].password, "p1");
    EXPECT_EQ((*r)[0].user_name, "\x8e\x52\x93\x63");
    EXPECT_EQ((*r)[0].shared, 1);
    EXPECT_EQ((*r)[1].password, "");
    EXPECT_EQ((*r)[1].shared, -5);
}

TEST(ImportFile, MalformedLinesNameFileAndLine) {
    // In order: a field too few, a field too many on the second line, a word for the number, no
    // number, a CR inside a field, and a number beyond 32 bits (the largest signed one is
    // 2147483647).
    for (const char* content :
         {"u1\tp\tn\n", "ok\tp\tn\t0\nu1\tp\tn\t0\textra\n", "u1\tp\tn\tyes\n", "u1\tp\tn\t\n",
          "u\r1\tp\tn\t0\n", "u1\tp\tn\t99999999999\n"}) {
        auto r = ParseImport(content, "samples.tsv");
        ASSERT_FALSE(r.ok()) << content;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.error().message.rfind("samples.tsv:", 0), 0u) << r.error().message;
    }
}

TEST_F(ServerTest, ImportAddsNewAccountsAndSkipsTakenIds) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "kept", 0)), 0);
    // Two of the three are skipped: u1 is already stored and keeps its old name, and admin is
    // refused as an ID even though no such account was added. It doesn't appear in the list
    // either, which leaves u1 and u2.
    auto report = accounts_->Import({{"u1", "x", "replaced?", 1},
                                     {"admin", "x", "reserved", 0},
                                     {"u2", "pw2", "\x97\xe9\x96\xd8", 1}});
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report->added, 1);
    EXPECT_EQ(report->skipped, 2);
    const auto list = List();
    // The size is looked at only if there is a list, as && stops at the first false operand.
    ASSERT_TRUE(list && list->size() == 2);
    EXPECT_EQ((*list)[0].user_name, "kept");
    EXPECT_EQ((*list)[1].user_name, "\x97\xe9\x96\xd8");
    EXPECT_EQ((*list)[1].shared, 1);
}

// An exception from the caller's sink while the hashing threads run leaves through Import
// like any other: the threads stop and are joined, what was stored stays, and the next
// import runs.
TEST_F(ServerTest, ImportThatThrowsWhileItsThreadsHashStopsThemAndPassesTheException) {
    std::vector<ImportRecord> records;
    // Far more records than one batch holds, so that work is left when the sink throws.
    for (int i = 0; i < 1200; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "t%04d", i);
        records.push_back({id, "pw", "name", 0});
    }
    int calls = 0;
    const auto throwing = [&calls](const ImportProgress&) {
        // The first call comes at the start with nothing stored; the second follows the first
        // batch.
        if (++calls == 2)  // after the first batch, while the rest is being hashed
            throw std::runtime_error("sink failed");
    };
    EXPECT_THROW((void)accounts_->Import(records, 6, throwing), std::runtime_error);
    const auto stored = List();
    ASSERT_TRUE(stored);
    // The lower bound is the batch stored before the throw; the upper one shows that the import
    // really was cut short.
    EXPECT_GE(stored->size(), 512u);
    EXPECT_LT(stored->size(), records.size());

    // The same records again: those stored before the throw are skipped and the rest added. Had
    // just 512 been stored, this would be 512 skipped and 688 added, and the sum is 1200 either
    // way.
    auto again = accounts_->Import(records, 6);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(static_cast<std::size_t>(again->added + again->skipped), records.size());
    const auto all = List();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), records.size());
}

// Hashed on several threads and stored in several batches, the outcome is that of one add
// after another in file order: the first of two equal IDs wins, taken IDs cost no hash.
TEST_F(ServerTest, ImportOnManyThreadsKeepsFileOrderAndReportsProgress) {
    ASSERT_EQ(Request(kAdd, AddFields("u1", "pw", "kept", 0)), 0);
    std::vector<ImportRecord> records;
    for (int i = 0; i < 1200; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "i%04d", i);
        records.push_back({id, std::string("pw-") + id, std::string("name ") + id, i % 2});
    }
    // Two records that must not be stored, one repeating an ID from the file and one taken before
    // the import. Together with the 1200 they make the total of 1202.
    records.push_back({"i0005", "other", "second i0005", 0});
    records.push_back({"u1", "x", "replaced?", 1});
    std::vector<ImportProgress> seen;
    auto report =
        accounts_->Import(records, 6, [&](const ImportProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report->added, 1200);
    EXPECT_EQ(report->skipped, 2);

    ASSERT_GE(seen.size(), 3u);  // the start and at least two batches
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].stored, seen[i - 1].stored);
        // `stored` also counts records that are passed over, which are never hashed. There are two
        // of them, so `hashed` may trail by at most 2, as at the end: 1200 against 1202.
        EXPECT_GE(seen[i].hashed, seen[i].stored - 2);
    }
    EXPECT_EQ(seen.back().total, records.size());
    EXPECT_EQ(seen.back().stored, records.size());
    EXPECT_EQ(seen.back().hashed, 1200u);

    const auto list = List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1201u);
    EXPECT_EQ((*list)[5].user_id, "i0005");
    EXPECT_EQ((*list)[5].user_name, "name i0005");
    // u1 was added before the import yet stands last, so the list is ordered by ID and not by time
    // of insertion.
    EXPECT_EQ((*list)[1200].user_name, "kept");
    // A hasher apart from the server's: the stored hash alone has to be enough to check the
    // password.
    PasswordHasher verifier(HashCost::kMin);
    // The first, a middle and the last record, and i0005, whose hash must match its first password
    // and not "other".
    for (const char* id : {"i0000", "i0005", "i0777", "i1199"}) {
        const auto hash = StoredHash(id);
        ASSERT_TRUE(hash) << id;
        EXPECT_TRUE(verifier.Verify(*hash, std::string("pw-") + id)) << id;
    }
}

}  // namespace
}  // namespace tavrel::server::test
