// Secrets, on the real executable: after a session that uses every way a password reaches the
// server (first administrator password, import file, add, modify, administrator password
// change, wrong logins, a request cut short after its password), no password and no hash is in
// the log, no password is in the database, its WAL or its shared-memory file, and all three are
// readable by their owner only even under a umask that lets everyone read. The first password,
// given in the environment, leaves no trace in the process's environment once it runs; no
// password of a request stays in its memory, a request cut short included; it dumps no core.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

// Distinct enough that a match cannot be chance.
constexpr const char* kFirstAdmin = "Secret-first-admin-7Qz";
constexpr const char* kSecondAdmin = "Secret-second-admin-8Wx";
constexpr const char* kImported = "Secret-imported-3Kd";
constexpr const char* kAdded = "Secret-added-5Tn";
constexpr const char* kModified = "Secret-modified-6Yb";
constexpr const char* kTypedWrong = "Secret-typed-wrong-2Hm";
constexpr const char* kCutShort = "Secret-cut-short-9Pv";

std::optional<std::int32_t> Exchange(std::uint16_t port, const char* admin, std::int32_t code,
                                     const std::string& fields) {
    TestClient c(port);
    if (!c.Send(LoginBytes("admin", admin)) || ReadLoginStatus(c) != 0)
        return std::nullopt;
    if (!c.Send(Int32(code)) || !c.Send(fields))
        return std::nullopt;
    return c.ReadInt32();
}

bool Readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// True when a writable mapping of the process at `proc` (/proc/PID) holds `secret` (mappings
// over 1 GiB, the sanitizers' shadow memory, are left out).
bool MemoryHolds(const std::string& proc, std::string_view secret) {
    std::ifstream maps(proc + "/maps");
    const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0) << "cannot read the server's memory";
    std::string line;
    std::vector<char> chunk(1 << 20);
    bool found = false;
    while (!found && std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3 || perms[0] != 'r' ||
            perms[1] != 'w' || to - from > (1ull << 30))
            continue;
        std::string carry;
        for (unsigned long long at = from; at < to && !found; at += chunk.size()) {
            const ssize_t n =
                ::pread(mem, chunk.data(), std::min<unsigned long long>(chunk.size(), to - at),
                        static_cast<off_t>(at));
            if (n <= 0)
                break;
            std::string window = carry + std::string(chunk.data(), static_cast<std::size_t>(n));
            found = window.find(secret) != std::string::npos;
            carry = window.substr(window.size() - std::min(window.size(), secret.size()));
        }
    }
    ::close(mem);
    return found;
}

TEST(Secrets, NeitherLoggedNorStoredInTheClearAndTheFilesAreTheOwnersOnly) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string db = dir.File("accounts.db");
    const std::string import = dir.File("import.tsv");
    const std::string log_path = dir.File("server.log");
    std::ofstream(import, std::ios::binary) << "imp1\t" << kImported << "\tImported\t0\n";

    const mode_t old_mask = ::umask(0);  // the child inherits it: files would be 0666
    ServerProcess server({"--db", db, "--port", "0", "--hash-cost", "min", "--login-delay-ms", "0",
                          "--import", import},
                         kFirstAdmin, log_path);
    ::umask(old_mask);
    ASSERT_TRUE(server.ready());
    const std::uint16_t port = server.port();
    // The first password came in the environment; the running process no longer shows it.
    // The server is not dumpable: only a reader allowed to trace it may look (root, as the
    // test suite runs in CI; server.ServerProcess.AdministratorVariableLeavesNoTrace checks
    // the environment of a dumpable server anywhere).
    const std::string proc = "/proc/" + std::to_string(server.pid());
    if (Readable(proc + "/environ")) {
        const std::string environment = ReadWholeFile(proc + "/environ");
        EXPECT_NE(environment.find("PATH="), std::string::npos) << "cannot read the environment";
        EXPECT_EQ(environment.find(kFirstAdmin), std::string::npos) << "environment shows it";
        EXPECT_EQ(environment.find("TAVREL_ADMIN_PASSWORD="), std::string::npos)
            << "the variable's name and length are still there";
    } else {
        std::cout << "note: " << proc << "/environ is not readable here: not checked\n";
    }
    // No core file, soft or hard limit.
    const std::string limits = ReadWholeFile(proc + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max core file size +0 +0 )"))) << limits;

    EXPECT_EQ(Exchange(port, kFirstAdmin, kAdd, AddFields("u1", kAdded, "n", 1)), 0);
    EXPECT_EQ(Exchange(port, kFirstAdmin, kModify, AddFields("imp1", kModified, "m", 0)), 1);
    {
        // A wrong password, and the right one under another account name.
        TestClient wrong(port);
        ASSERT_TRUE(wrong.Send(LoginBytes("admin", kTypedWrong)));
        EXPECT_EQ(ReadLoginStatus(wrong), -1);
        TestClient other(port);
        ASSERT_TRUE(other.Send(LoginBytes("root", kFirstAdmin)));
        EXPECT_EQ(ReadLoginStatus(other), -1);
    }
    {
        // An add cut short after its password: the session ends with the password read.
        TestClient c(port);
        ASSERT_TRUE(c.Send(LoginBytes("admin", kFirstAdmin)));
        ASSERT_EQ(ReadLoginStatus(c), 0);
        ASSERT_TRUE(c.Send(Int32(kAdd) + Line("u2") + Line(kCutShort)));
    }
    EXPECT_EQ(Exchange(port, kFirstAdmin, kAdminPw, Line(kSecondAdmin)), 1);
    // None of the passwords that came in requests is left in the server's memory, once the
    // session of the add cut short has ended.
    for (int i = 0; i < 500 && ReadWholeFile(log_path).find("ended=closed by peer(reading user "
                                                            "name)") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Readable(proc + "/mem")) {
        for (const char* pw : {kAdded, kModified, kTypedWrong, kCutShort, kImported})
            EXPECT_FALSE(MemoryHolds(proc, pw)) << "memory holds " << pw;
    } else {
        std::cout << "note: " << proc << "/mem is not readable here: not checked\n";
    }
    std::vector<Record> listed;
    {
        TestClient c(port);
        ASSERT_TRUE(c.Send(LoginBytes("admin", kSecondAdmin)));
        ASSERT_EQ(ReadLoginStatus(c), 0);
        ASSERT_TRUE(c.Send(Int32(kList)));
        auto list = ReadList(c);
        ASSERT_TRUE(list && list->size() == 2);
        listed = *list;
    }

    // The files while the server runs, WAL and shared memory included.
    std::string stored;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((db + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "accounts.db" << suffix;
        stored += ReadWholeFile(db + suffix);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    stored += ReadWholeFile(db);  // after the checkpoint of a clean stop
    const std::string log = ReadWholeFile(log_path);
    ASSERT_NE(log.find("import: 1 added"), std::string::npos) << log;
    ASSERT_NE(log.find("login=refused"), std::string::npos) << log;

    const char* passwords[] = {kFirstAdmin, kSecondAdmin, kImported, kAdded,
                               kModified,   kTypedWrong,  kCutShort};
    for (const char* pw : passwords) {
        EXPECT_EQ(log.find(pw), std::string::npos) << "log holds " << pw;
        EXPECT_EQ(stored.find(pw), std::string::npos) << "database holds " << pw;
    }
    EXPECT_EQ(log.find("$argon2"), std::string::npos) << "log holds a hash";
    for (const Record& r : listed) {
        EXPECT_EQ(log.find(r.password), std::string::npos) << "log holds a placeholder";
        EXPECT_EQ(log.find(r.user_id), std::string::npos) << "log holds a user ID";
    }
    EXPECT_NE(stored.find("$argon2id$"), std::string::npos) << "hashes are what is stored";
}

}  // namespace
}  // namespace tavrel::server::test
