// The tavrel-server executable: its ready line, signals, exit codes and the import option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "server_command.h"
#include "server_fixture.h"
#include "support/leftovers.h"
#include "test_client.h"

// Runs the server executable as a child process and checks what an operator sees of it: the ready
// line, the log, exit codes, and the effect of signals, files and descriptor limits. Child starts
// it with both outputs on pipes. A test reads the first line to learn the port, talks to the
// server through TestClient, sends a signal, waits for the exit and then reads standard error.
// RunToExit serves the starts that must be refused under another user, and writes standard error
// to a file instead. One test calls PlanDescriptors directly, without a process.
extern char** environ;

namespace tavrel::server::test {
namespace {

// The limit holds for each wait on a pipe, not for a whole read, so a child that keeps writing can
// take longer in total.
constexpr int kSafetyTimeoutMs = 60'000;

// The server in a process group of its own, which the watcher of leftovers kills should the
// test process die before the destructor runs.
class Child {
public:
    // Runs the server with these arguments; the administrator variable is set only if given.
    // With `nofile`, the child starts under that descriptor limit.
    Child(const std::vector<std::string>& args, const char* admin_password,
          const rlimit* nofile = nullptr) {
        // Built ahead of the fork, because allocating memory is not allowed between fork and exec
        // in a threaded process. It stays in scope until the child has started, since argv and
        // envp are taken from it.
        const ServerCommand command(args, admin_password);

        // Close-on-exec keeps the pipe ends out of other processes started by this one. A stray
        // copy of a write end would keep the reader from ever seeing the end of the output. If a
        // pipe cannot be made, pid_ stays -1 and started() is false.
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        // posix_spawn has no attribute for a resource limit, so a child with a limit has to be
        // forked and set it on itself before the exec.
        if (nofile != nullptr) {
            // Only calls that are safe between fork and exec in a threaded process.
            pid_ = ::fork();
            if (pid_ == 0) {
                // The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2
                // survive the exec while the pipe ends close. A step that fails ends in
                // _exit(127), which skips the exit handlers and stream buffers inherited from the
                // test process. started() is true even then; the failure shows as exit status 127.
                if (::setpgid(0, 0) == 0 && ::setrlimit(RLIMIT_NOFILE, nofile) == 0 &&
                    ::dup2(out[1], 1) == 1 && ::dup2(err[1], 2) == 2) {
                    ::execve(command.argv()[0], command.argv(), command.envp());
                }
                ::_exit(127);
            }
            // The group must exist before anything signals it, and the parent cannot know whether
            // the child has got that far. Once the child has done the exec this call fails, which
            // does no harm: the child has set its group by then.
            if (pid_ > 0)
                ::setpgid(pid_, pid_);  // either side may run first
        } else {
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
            posix_spawn_file_actions_adddup2(&fa, err[1], 2);
            posix_spawnattr_t attr;
            posix_spawnattr_init(&attr);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            // Group 0 means a new group whose id is the child's own pid, the same result as
            // setpgid(0, 0) in the other branch.
            posix_spawnattr_setpgroup(&attr, 0);
            // An error comes back as the return value, and the pid is then unspecified, so it is
            // put back to -1 for started() and the destructor.
            if (::posix_spawn(&pid_, command.argv()[0], &fa, &attr, command.argv(),
                              command.envp()) != 0)
                pid_ = -1;
            posix_spawnattr_destroy(&attr);
            posix_spawn_file_actions_destroy(&fa);
        }
        // The minus sign makes kill address the process group with that id, which works because
        // the child leads a group named after its own pid.
        if (pid_ > 0)
            leftovers_ = std::make_unique<testing_support::Leftovers>(
                "kill -KILL \"-$1\"", std::vector<std::string>{std::to_string(pid_)});
        ::close(out[1]);
        ::close(err[1]);
        // Only the read ends are kept. The parent's write ends had to be closed first, or reading
        // would not reach the end of the stream after the child's exit.
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        // Positive only if no test code has waited for the child, as when an ASSERT returned
        // early. The kill comes before Wait, which has no time limit of its own.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            ::close(out_);
        if (err_ >= 0)
            ::close(err_);
    }

    // Turns false again after Wait, which resets pid_.
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The first line on standard output, without its LF.
    std::string FirstLine() {
        std::string line;
        char c;
        // Reads one byte at a time so that nothing beyond the LF is taken from the pipe. It also
        // stops at the end of the stream or at the timeout, and so returns an empty string for a
        // child that exits without printing.
        while (Readable(out_) && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Standard error up to its end (the child has exited or closed it).
    std::string Stderr() {
        std::string text;
        char buf[4096];
        ssize_t n;
        // On a server that is still running this blocks until the timeout, as its standard error
        // stays open. After Wait it still works: the pipe keeps what was written until it is read.
        while (Readable(err_) && (n = ::read(err_, buf, sizeof buf)) > 0)
            text.append(buf, n);
        return text;
    }
    // Valid only between a successful start and Wait, while pid_ names the child.
    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit status, or -1 if the child did not exit normally.
    int Wait() {
        int status = 0;
        // A signal caught by the test process can interrupt the wait, which is then simply
        // repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the pid may be given to another process, so both the destructor's kill and
        // the watcher have to be called off here.
        pid_ = -1;
        leftovers_.reset();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        // A closed write end also counts as ready, so the read that follows returns 0 and ends the
        // caller's loop. Zero (timeout) and an error both give false.
        return ::poll(&p, 1, kSafetyTimeoutMs) > 0;
    }

    // Positive exactly while there is a child that has not been reaped.
    pid_t pid_ = -1;
    std::unique_ptr<testing_support::Leftovers> leftovers_;
    int out_ = -1;
    int err_ = -1;
};

TEST(ServerProcess, ServesImportedAccountsAndStopsCleanlyOnSignals) {
    TempDir dir;
    const std::string db = dir.File("a.db");
    // Each line holds user id, password, user name and shared flag, separated by tabs.
    const std::string samples = dir.File("samples.tsv");
    // User names in code page 932: 山田太郎, 佐藤花子 (shared).
    std::ofstream(samples, std::ios::binary)
        << "yamada\tpw-1\t\x8e\x52\x93\x63\x91\xbe\x98\x59\t0\n"
           "sato\tpw-2\t\x8d\xb2\x93\xa1\x89\xd4\x8e\x71\t1\n";
    int run = 0;
    // The three runs share one database. The first imports both accounts; the later ones find them
    // there and must skip them, which the import line in the log shows.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
        SCOPED_TRACE(name);
        // Port 0 lets the system choose a free port, so the real one has to be taken from the
        // ready line.
        Child child({"--db", db, "--port", "0", "--hash-cost", "min", "--import", samples},
                    "process-admin-pw");
        ASSERT_TRUE(child.started());
        const std::string ready = child.FirstLine();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(ready, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
            << ready;
        const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));

        TestClient c(port);
        ASSERT_TRUE(c.Send(LoginBytes("admin", "process-admin-pw")));
        ASSERT_EQ(ReadLoginStatus(c), 0);
        ASSERT_TRUE(c.Send(Int32(kList)));
        const auto list = ReadList(c);
        ASSERT_TRUE(list && list->size() == 2);
        // The file names yamada first, but the list is expected with sato first.
        EXPECT_EQ((*list)[0].user_id, "sato");
        EXPECT_EQ((*list)[0].user_name, "\x8d\xb2\x93\xa1\x89\xd4\x8e\x71");
        EXPECT_EQ((*list)[0].shared, 1);
        EXPECT_EQ((*list)[1].user_name, "\x8e\x52\x93\x63\x91\xbe\x98\x59");

        child.Signal(sig);
        // Zero shows that the server handled the signal and exited by itself; a death by the
        // signal would give -1.
        EXPECT_EQ(child.Wait(), 0);
        const std::string log = child.Stderr();
        EXPECT_NE(log.find(run == 0 ? "import: 2 added, 0 skipped" : "import: 0 added, 2 skipped"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("process-admin-pw"), std::string::npos);
        EXPECT_NE(log.find(std::string("stopping on ") + name), std::string::npos) << log;
        ++run;
    }
}

TEST(ServerProcess, NewDatabaseWithoutAdminPasswordIsRefused) {
    TempDir dir;
    const std::string db = dir.File("a.db");
    Child child({"--db", db}, nullptr);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 1);
    const std::string err = child.Stderr();
    EXPECT_NE(err.find("TAVREL_ADMIN_PASSWORD"), std::string::npos) << err;
    EXPECT_NE(err.find("--admin-password-file"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST(ServerProcess, ThePasswordFileIsReadOnlyToCreateTheDatabase) {
    TempDir dir;
    const std::string db = dir.File("a.db");
    const std::string file = dir.File("admin-password");
    std::ofstream(file, std::ios::binary) << "first-pw\n";
    {
        Child child(
            {"--db", db, "--port", "0", "--hash-cost", "min", "--admin-password-file", file},
            nullptr);
        ASSERT_TRUE(child.started());
        // The text after << is evaluated only when the assertion fails. Otherwise Stderr would
        // block here on a healthy server.
        ASSERT_NE(child.FirstLine().find("listening on"), std::string::npos) << child.Stderr();
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0);
    }
    // A service may delete the file once the database exists; the next start still serves
    // the first password.
    std::filesystem::remove(file);
    // The option still names the deleted file. With no database yet, a missing file ends the start
    // with exit 2, so serving here shows that the file is not opened at all.
    Child child({"--db", db, "--port", "0", "--admin-password-file", file}, nullptr);
    ASSERT_TRUE(child.started());
    const std::string ready = child.FirstLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ready, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
        << ready << child.Stderr();
    TestClient c(static_cast<std::uint16_t>(std::stoi(m[1])));
    ASSERT_TRUE(c.Send(LoginBytes("admin", "first-pw")));
    EXPECT_EQ(ReadLoginStatus(c), 0);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}

// Runs the server to its exit as `uid` (when we are root; else as ourselves) and returns its
// exit status and standard error. The executable is opened before the user changes and run
// from that descriptor, so the user need not be able to enter the folders of the checkout
// (a clone under a 0700 folder, say).
std::pair<int, std::string> RunToExit(const std::vector<std::string>& args, uid_t uid,
                                      const std::string& err_path) {
    // The arguments must be ones the server refuses, because the wait below has no time limit.
    const ServerCommand command(args, nullptr);
    const int exe = ::open(command.argv()[0], O_RDONLY | O_CLOEXEC);
    if (exe < 0)
        return {-1, "cannot open " + std::string(command.argv()[0])};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the change of user, so the user needs no right to create this file.
        const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        // The group goes first: after setuid the process no longer has the privilege to change it.
        // 99 and 98 tell a failure of this setup from the server's own exit codes.
        if (::geteuid() == 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(99);
        ::fexecve(exe, command.argv(), command.envp());
        ::_exit(98);
    }
    ::close(exe);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(err_path);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(ServerProcess, DatabaseThatCannotBeWrittenOrIsDamagedIsRefusedAtStart) {
    TempDir dir;
    const std::string db = dir.File("a.db");
    {
        Child child({"--db", db, "--hash-cost", "min"}, "first-pw");
        ASSERT_TRUE(child.started());
        ASSERT_NE(child.FirstLine().find("listening on"), std::string::npos) << child.Stderr();
        child.Signal(SIGTERM);
        ASSERT_EQ(child.Wait(), 0);
    }
    // Readable only for the user the server runs as (as root, a user of its own: root may
    // write anything).
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    // The user gets the folder as well as the file, so the file's mode is the only obstacle to
    // writing.
    const std::string folder = db.substr(0, db.rfind('/'));
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    ASSERT_EQ(::chown(db.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0400), 0);
    auto [code, err] = RunToExit({"--db", db}, user, dir.File("err1"));
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find(db + ": cannot be written"), std::string::npos) << err;
    EXPECT_EQ(err.find("listening on"), std::string::npos) << err;

    // Writable again, so that the next refusal can come only from the damage.
    ASSERT_EQ(::chmod(db.c_str(), 0600), 0);
    // SQLite prefers pages in a write-ahead log to those in the main file, so a leftover log could
    // hide the damage. Removing a file that is not there is no error.
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(db + suffix);
    {
        // Opening for both reading and writing keeps the contents; writing alone would truncate
        // the file. The header page stays intact, so the file still looks like a database.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);  // the first page after the header page: the schema's tables
        f.write(std::string(4096, '\xA5').data(), 4096);
    }
    std::tie(code, err) = RunToExit({"--db", db}, user, dir.File("err2"));
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find(db + " is damaged"), std::string::npos) << err;
}

TEST(ServerProcess, AdministratorVariableLeavesNoTraceInTheEnvironment) {
    TempDir dir;
    // Dumpable (core dumps allowed), so that its environment can be read by its own user.
    Child child({"--db", dir.File("a.db"), "--hash-cost", "min", "--allow-core-dumps"},
                "Secret-in-the-environment-4Jr");
    ASSERT_TRUE(child.started());
    ASSERT_NE(child.FirstLine().find("listening on"), std::string::npos) << child.Stderr();
    const std::string proc = "/proc/" + std::to_string(child.pid());
    // This shows the memory where the process received its initial environment. Unsetting a
    // variable leaves its bytes there, so the checks pass only if the server has overwritten them.
    const std::string environment = ReadWholeFile(proc + "/environ");
    // Guards the two checks below, which an empty read would also satisfy.
    EXPECT_NE(environment.find("PATH="), std::string::npos) << "cannot read the environment";
    EXPECT_EQ(environment.find("Secret-in-the-environment-4Jr"), std::string::npos);
    EXPECT_EQ(environment.find("TAVREL_ADMIN_PASSWORD="), std::string::npos)
        << "the variable's name and length are still there";
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}

// The soft descriptor limit goes up to the hard one; under a hard limit too low for the cap the
// cap is lowered, saying so with both numbers; under one too low for a connection the server
// does not start.
TEST(ServerProcess, ConnectionsAreFittedToTheDescriptorLimit) {
    struct Case {
        const char* name;
        rlim_t soft, hard;
        const char* max_connections;
        int exit_code;  // -1: serves
        const char* says;
        long long soft_after;
    };
    for (const Case& c : {
             // A hard limit of 4096 can be set only if the test process has at least that much
             // itself or is privileged; otherwise the child exits with 127.
             Case{"soft raised to the hard limit", 256, 4096, "64", -1, nullptr, 4096},
             Case{"cap lowered to what fits", 256, 256, "10000", -1,
                  "--max-connections 10000 lowered to ", 256},
             Case{"not even one fits", 24, 24, "64", 1,
                  "too few file descriptors: the limit is 24 (hard limit 24)", 24},
         }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const rlimit nofile{c.soft, c.hard};
        Child child({"--db", dir.File("a.db"), "--port", "0", "--hash-cost", "min",
                     "--hash-workers", "0", "--max-connections", c.max_connections},
                    "limits-admin-pw", &nofile);
        ASSERT_TRUE(child.started());
        const std::string ready = child.FirstLine();
        // A refused start closes its output without a ready line, so FirstLine has returned by now
        // and the exit status can be collected.
        if (c.exit_code >= 0) {
            EXPECT_EQ(child.Wait(), c.exit_code);
            EXPECT_NE(child.Stderr().find(c.says), std::string::npos);
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(ready, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
            << ready;
        std::ifstream limits("/proc/" + std::to_string(child.pid()) + "/limits");
        std::string line;
        long long soft_after = -1;
        while (std::getline(limits, line)) {
            // The soft limit is the first number after the name, followed by the hard one. From
            // "Max open files   256   4096   files", stoll skips the spaces and stops after 256.
            if (line.rfind("Max open files", 0) == 0)
                soft_after = std::stoll(line.substr(std::string("Max open files").size()));
        }
        EXPECT_EQ(soft_after, c.soft_after);
        const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
        {
            // Silent connections beyond what the descriptors hold take one another's slots
            // instead of running the server out of descriptors.
            std::vector<std::unique_ptr<TestClient>> silent;
            // 300 is more than the cap of 64 in the first case and more than the whole limit of
            // 256 in the second, so slots must be taken over in both. The last client still has to
            // get in.
            for (int i = 0; i < 300; ++i)
                silent.push_back(std::make_unique<TestClient>(port));
            TestClient client(port);
            ASSERT_TRUE(client.Send(LoginBytes("admin", "limits-admin-pw")));
            EXPECT_EQ(ReadLoginStatus(client), 0);
        }
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0);
        const std::string log = child.Stderr();
        if (c.says != nullptr) {
            EXPECT_NE(log.find(c.says), std::string::npos) << log;
            // The numbers can be fixed, because only the 256 case both serves and has something to
            // say.
            EXPECT_NE(log.find("the file descriptor limit is 256 (hard limit 256)"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log.find("lowered"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("accept failed"), std::string::npos) << log;
    }
}

TEST(ServerPlan, EveryKindOfConnectionFitsUnderTheLimit) {
    struct Case {
        int wanted;
        long long limit, in_use;
        bool as_wanted, none;
    };
    for (const Case& c : {Case{64, 1 << 20, 10, true, false}, Case{10000, 1024, 10, false, false},
                          Case{64, 1024, 10, false, false}, Case{64, 300, 200, false, false},
                          Case{1, 24, 10, false, true}}) {
        SCOPED_TRACE(std::to_string(c.wanted) + " under " + std::to_string(c.limit));
        const DescriptorPlan p = PlanDescriptors(c.wanted, c.limit, c.in_use);
        if (c.none) {
            EXPECT_EQ(p.max_connections, 0);
            continue;
        }
        EXPECT_GE(p.max_connections, 1);
        EXPECT_LE(p.max_connections, c.wanted);
        // A waiting turn counts for two descriptors, a connection and a waiting refusal for one
        // each. 64 connections with 512 of both kinds need 64 + 1024 + 512 = 1600, which fits
        // under 1048576 - 10 but not under 1024 - 10 = 1014, so there the plan must shrink. Only
        // bounds are checked then, which leaves the exact split free.
        EXPECT_LE(p.max_connections + 2LL * p.waiting_turns + p.waiting_refusals,
                  c.limit - c.in_use);
        if (c.as_wanted) {
            EXPECT_EQ(p.max_connections, c.wanted);
            EXPECT_EQ(p.waiting_turns, 512);
            EXPECT_EQ(p.waiting_refusals, 512);
        } else {
            EXPECT_GE(p.waiting_turns, 1);
            EXPECT_GE(p.waiting_refusals, 1);
        }
    }
}

// A file given on the command line that is a folder, missing, endless or too long: a message
// naming it, exit 2, no database made.
TEST(ServerProcess, FileArgumentsThatCannotBeUsedAreNamedAndExitTwo) {
    TempDir dir;
    const std::string long_pw = dir.File("long-pw");
    // 65537 bytes, one more than the longest password accepted.
    std::ofstream(long_pw, std::ios::binary) << std::string(64 * 1024 + 1, 'p');
    const std::string pw = dir.File("pw");
    std::ofstream(pw, std::ios::binary) << "file-admin-pw\n";
    const struct {
        const char* option;
        std::string file;
        const char* why;
    } cases[] = {
        {"--admin-password-file", dir.path(), "is a folder"},
        {"--admin-password-file", dir.File("missing"), "cannot read: "},
        {"--admin-password-file", "/dev/zero", "longer than"},
        {"--admin-password-file", long_pw, "the administrator password is longer than 65536"},
        {"--import", dir.path(), "is a folder"},
        {"--import", dir.File("missing"), "cannot read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.file);
        const std::string db = dir.File("a.db");
        std::vector<std::string> args = {"--db",        db,    "--port", "0",
                                         "--hash-cost", "min", c.option, c.file};
        // A new database needs an administrator password. With a good one supplied, the import
        // file is the only thing left to refuse.
        if (std::string(c.option) == "--import") {
            args.push_back("--admin-password-file");
            args.push_back(pw);
        }
        Child child(args, nullptr);
        ASSERT_TRUE(child.started());
        const std::string out = child.FirstLine();
        EXPECT_EQ(child.Wait(), 2);
        const std::string err = child.Stderr();
        EXPECT_NE(err.find(std::string(c.option) + " " + c.file + ": " + c.why), std::string::npos)
            << err;
        EXPECT_EQ(out.find("listening"), std::string::npos);
        if (std::string(c.option) != "--import") {
            EXPECT_FALSE(std::filesystem::exists(db));
        }
        // Each case has to start without a database, since an existing one would keep the password
        // file from being read.
        std::filesystem::remove(db);
    }
}

TEST(ServerProcess, ExitCodes) {
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* err_names;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"--db"}, 2, "--db"},
        {{"--db", "x.db", "--hash-cost", "none"}, 2, "--hash-cost"},
        {{"--db", "/nonexistent-dir/x.db", "--hash-cost", "min"}, 1, "/nonexistent-dir/x.db"},
    };
    // A password is set in every case, so its absence cannot be what ends the run. Wrong usage is
    // expected to give 2, a database that cannot be opened 1.
    for (const auto& c : cases) {
        Child child(c.args, "pw");
        ASSERT_TRUE(child.started());
        const std::string out = child.FirstLine();
        EXPECT_EQ(child.Wait(), c.exit_code) << c.args[0];
        const std::string err = child.Stderr();
        EXPECT_NE(err.find(c.err_names), std::string::npos) << err;
        if (c.args[0] == "--help") {
            // rfind with position 0 matches only at the start of the line, so this is a prefix
            // test.
            EXPECT_EQ(out.rfind("Usage: tavrel-server", 0), 0u) << out;
        }
        if (c.args[0] == "--version") {
            EXPECT_EQ(out.rfind("tavrel-server ", 0), 0u) << out;
        }
    }
}

}  // namespace
}  // namespace tavrel::server::test
