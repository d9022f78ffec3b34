// tavrelctl on the wire, against the scripted server of the window's tests, which records
// every byte of every connection: what each command sends, the dry run that sends only the
// list request, broken exchanges, and the passwords that never show.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ctl_process.h"
#include "support/cp932.h"
#include "support/fake_server.h"
#include "support/leftovers.h"
#include "support/packet_peer.h"

namespace {

using ctl_test::Result;
using testing_support::Answer;
using testing_support::FakeServer;
using testing_support::Int32;
using testing_support::Line;
using testing_support::ListReply;
using testing_support::LoginBytes;
using testing_support::RefuseLogin;
using testing_support::Session;
using testing_support::Sjis;

constexpr char kAdminPassword[] = "adm!n secret";

class CtlWire : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrelctl-wire-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Removed by a watcher outside the process if the test dies before TearDown.
        m_leftovers = std::make_unique<testing_support::Leftovers>("rm -rf -- \"$1\"",
                                                                   std::vector<std::string>{m_dir});
        WriteFile("admin-pw", std::string(kAdminPassword) + "\n");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path;
    }
    std::vector<std::string> Env(bool withPasswordFile = true) {
        std::vector<std::string> env = {"TAVREL_SERVER=127.0.0.1",
                                        "TAVREL_PORT=" + std::to_string(server.port())};
        if (withPasswordFile)
            env.push_back("TAVREL_ADMIN_PASSWORD_FILE=" + m_dir + "/admin-pw");
        return env;
    }
    Result Ctl(std::vector<std::string> args) {
        return ctl_test::RunCtl({std::move(args), Env(), {}, {}});
    }

    const std::string login = LoginBytes(kAdminPassword);
    FakeServer server;
    std::string m_dir;
    std::unique_ptr<testing_support::Leftovers> m_leftovers;
};

const std::vector<testing_support::Record> kListed = {
    {"u1", "placeholder-1", "\x8E\x52\x93\x63", 1},  // 山田, shared
    {"u2", "placeholder-2", "old", 0},
    {"u3", "placeholder-3", "gone", 2},  // any flag but 1 is not shared
    {"u4", "", "no password", 0},        // another server may list an empty password
};

TEST_F(CtlWire, EachCommandSendsItsRequestsByteForByte) {
    WriteFile("pw", "new pw\n");
    const std::string pw = m_dir + "/pw";
    const struct {
        std::vector<std::string> args;
        std::vector<Session> script;
        std::vector<std::string> sent;  // per connection
        int code;
    } cases[] = {
        {{"list"}, {Answer(ListReply(kListed))}, {login + Int32(11)}, 0},
        {{"add", "u9", "--name", "山田", "--shared", "--password-file", pw},
         {Answer(Int32(0))},
         {login + Int32(8) + Line("u9") + Line("new pw") + Line("\x8E\x52\x93\x63") + Int32(1)},
         0},
        {{"add", "u9", "--password-file", pw},
         {Answer(Int32(-3))},
         {login + Int32(8) + Line("u9") + Line("new pw") + Line("") + Int32(0)},
         1},
        // A modify sends back what it does not change as the list gave it, the password
        // field too; a flag of 2 goes back as 0, as the window sends it.
        {{"modify", "u3", "--name", "new name"},
         {Answer(ListReply(kListed)), Answer(Int32(1))},
         {login + Int32(11),
          login + Int32(10) + Line("u3") + Line("placeholder-3") + Line("new name") + Int32(0)},
         0},
        {{"modify", "u1", "--not-shared", "--password-file", pw},
         {Answer(ListReply(kListed)), Answer(Int32(0))},
         {login + Int32(11),
          login + Int32(10) + Line("u1") + Line("new pw") + Line("\x8E\x52\x93\x63") + Int32(0)},
         1},
        // An empty listed password is not sent back (it would set an empty password).
        {{"modify", "u4", "--name", "x"}, {Answer(ListReply(kListed))}, {login + Int32(11)}, 1},
        {{"modify", "u4", "--password-file", pw},
         {Answer(ListReply(kListed)), Answer(Int32(1))},
         {login + Int32(11),
          login + Int32(10) + Line("u4") + Line("new pw") + Line("no password") + Int32(0)},
         0},
        // One list first: an account it does not hold is said and not sent.
        {{"delete", "u1", "nobody", "u2"},
         {Answer(ListReply(kListed)), Answer(Int32(1)), Answer(Int32(0))},
         {login + Int32(11), login + Int32(9) + Line("u1"), login + Int32(9) + Line("u2")},
         1},
        {{"passwd", "--password-file", pw},
         {Answer(Int32(1))},
         {login + Int32(7) + Line("new pw")},
         0},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        server.Play(c.script);
        const Result r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.err;
        const std::vector<std::string> all = server.Connections();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  c.sent)
            << c.args[0];
        before = all.size();
        EXPECT_EQ(server.Unplayed(), 0u);
    }
}

TEST_F(CtlWire, ADryRunSendsNothingButTheListRequest) {
    server.Play({Answer(ListReply(kListed))});
    const std::string file = WriteFile("a.csv",
                                       "user_id,user_name,shared,password\n"
                                       "u1,山田,1,\n"           // unchanged
                                       "u2,new,0,\n"            // changed name
                                       "u4,changed,0,\n"        // refused: none listed
                                       "u5,added,1,pw5\n"       // new
                                       "u6,no password,0,\n");  // refused: new without one
    const Result r = Ctl({"import", file, "--dry-run", "--delete-missing"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out,
              "reading " + file +
                  " as UTF-8\nmodify u2 (name)\nadd u5\ndelete u3\n"
                  "dry run, nothing sent: would have added 1, modified 1, deleted 1, refused 2, "
                  "unchanged 1\n");
    EXPECT_NE(r.err.find("a.csv:4: the server lists no password for u4"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("a.csv:6: new account u6 has no password"), std::string::npos) << r.err;
    EXPECT_EQ(server.Connections(), std::vector<std::string>{login + Int32(11)});
}

// A file that is not text in its encoding (here UTF-8 rows, then a code page 932 one) is
// refused before the first connection: not even the list is asked for.
TEST_F(CtlWire, AFileNotTextInItsEncodingMakesNoConnection) {
    const std::string mixed = WriteFile("mixed.csv",
                                        "user_id,user_name,shared,password\n"
                                        "u5,山田,0,pw\n"
                                        "u6,\x8E\x52\x93\x63,0,pw\n");
    const Result r = Ctl({"import", mixed, "--delete-missing"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("mixed.csv:3: byte \\x8E is not UTF-8 text"), std::string::npos) << r.err;
    EXPECT_TRUE(server.Connections().empty());
}

TEST_F(CtlWire, ABrokenExchangeOrARefusedLoginStopsWithItsExitCode) {
    const std::string cut = Int32(3) + Line("u1") + Line("p") + Line("n") + Int32(0);
    Session ended = Answer(cut);
    ended.endAfterReply = true;
    const std::string empty = WriteFile("empty.csv", "user_id,user_name,shared\n");
    const struct {
        std::vector<std::string> args;
        Session session;
        int code;
        const char* err;
    } cases[] = {
        {{"list"}, ended, 3, "the list of 127.0.0.1 port"},
        {{"export"}, ended, 3, "did not arrive whole"},
        // Nothing is planned on a list cut short: u1 arrived whole and is not deleted.
        {{"import", empty, "--delete-missing"}, ended, 3, "did not arrive whole"},
        {{"list"}, RefuseLogin(), 1, "refused the administrator password"},
        {{"delete", "a", "b"}, RefuseLogin(), 1, "refused the administrator password"},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.Connections().size();
        server.Play({c.session});
        const Result r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0];
        EXPECT_EQ(r.out.find("u1"), std::string::npos) << "nothing of a broken list is shown";
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(server.Connections().size(), before + 1)
            << c.args[0] << ": no further connection after the failure";
    }
}

// A list that never ends stops at the client's bound (1 GiB of records with their index)
// with the message for a reply too long, and tavrelctl's memory stays near that bound.
TEST_F(CtlWire, AnEndlessListStopsAtTheBoundWithItsMessage) {
    testing_support::FakeServer endless;
    endless.Expect([](const testing_support::Conn& c) {
        c.ReadLine();
        c.ReadLine();
        c.Send(testing_support::LoginReply(0));
        c.Read(4);
        // Records of about 100 bytes: the byte bound comes before the 2^24 records.
        std::string chunk;
        while (chunk.size() < (256u << 10))
            chunk += Line("u" + std::to_string(chunk.size())) + Line("Pl4ceH0lder12345") +
                     Line(std::string(64, 'n')) + Int32(0);
        // Until the client has gone; twice the bound at most.
        if (!c.Send(Int32(1 << 24)))
            return;
        for (std::size_t sent = 0; sent < (std::size_t{2} << 30) && c.Send(chunk);)
            sent += chunk.size();
    });
    std::vector<std::string> env = Env();
    env[1] = "TAVREL_PORT=" + std::to_string(endless.port());
    const Result r = ctl_test::RunCtl({{"list"}, env, {}, {}});
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const long peakMib = usage.ru_maxrss / 1024;
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("サーバーからの応答が長すぎます。"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing of a list cut at the bound is shown";
    // The bound, its last read, and the program itself (with the sanitizer's shadow).
    EXPECT_LT(peakMib, 1024 + 512) << "MiB at the peak";
    std::printf("figure: tavrelctl against an endless list: peak %ld MiB\n", peakMib);
}

// Ctrl+C during a run lets the exchange under way end, then stops with what was done.
TEST_F(CtlWire, AnInterruptStopsARunBetweenTwoExchanges) {
    Session held = Answer(Int32(1));
    held.holdAt = 0;
    server.Play({Answer(ListReply(kListed)), held, Answer(Int32(1)), Answer(Int32(1))});
    const Result r =
        ctl_test::RunCtl({{"delete", "u1", "u2", "u3"}, Env(), {}, [&](pid_t pid) {
                              for (int i = 0; i < 2000 && !server.Holding(); ++i)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                              ::kill(pid, SIGINT);
                              std::this_thread::sleep_for(std::chrono::milliseconds(100));
                              server.Release();
                          }});
    EXPECT_EQ(r.code, -1) << "ended by the interrupt, as a shell expects";
    EXPECT_EQ(r.out, "deleted 1, refused 0, not done 2\n");
    EXPECT_NE(r.err.find("interrupted after 1 of 3 deletes"), std::string::npos) << r.err;
    EXPECT_EQ(server.Connections(),
              (std::vector<std::string>{login + Int32(11), login + Int32(9) + Line("u1")}));
}

// With several jobs, Ctrl+C lets every change in flight finish and starts no other. The
// scripted server plays one connection at a time: while the first change is held, the
// second job's change waits in the queue, sent but not answered.
TEST_F(CtlWire, AnInterruptLetsEveryJobInFlightFinish) {
    Session held = Answer(Int32(0));
    held.holdAt = 0;
    server.Play({Answer(ListReply({})), held, Answer(Int32(0)), Answer(Int32(0))});
    std::string csv = "user_id,user_name,shared,password\n";
    for (int i = 1; i <= 6; ++i)
        csv += "n" + std::to_string(i) + ",name,0,pw\n";
    const std::string file = WriteFile("new.csv", csv);
    const Result r =
        ctl_test::RunCtl({{"import", file, "--jobs", "2"}, Env(), {}, [&](pid_t pid) {
                              for (int i = 0; i < 2000 && !server.Holding(); ++i)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                              // Time for the second job to send its change.
                              std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              ::kill(pid, SIGINT);
                              std::this_thread::sleep_for(std::chrono::milliseconds(100));
                              server.Release();
                          }});
    EXPECT_EQ(r.code, -1) << "ended by the interrupt, as a shell expects";
    EXPECT_EQ(r.out, "added 2, modified 0, deleted 0, refused 0, unchanged 0\n");
    EXPECT_NE(r.err.find("interrupted after 2 of 6 changes"), std::string::npos) << r.err;
    const std::vector<std::string> sent = server.Connections();
    ASSERT_EQ(sent.size(), 3u) << "the list and the two changes in flight";
    std::vector<std::string> changes(sent.begin() + 1, sent.end());
    std::sort(changes.begin(), changes.end());
    EXPECT_EQ(changes, (std::vector<std::string>{
                           login + Int32(8) + Line("n1") + Line("pw") + Line("name") + Int32(0),
                           login + Int32(8) + Line("n2") + Line("pw") + Line("name") + Int32(0)}));
}

// The administrator password and a new account's password travel, and show nowhere else:
// not in the program's arguments or environment while it runs, not in its output.
TEST_F(CtlWire, PasswordsStayOutOfArgumentsEnvironmentAndOutput) {
    const std::string accountPassword = "acc0unt secret";
    const std::string pwFile = WriteFile("new-pw", accountPassword + "\n");
    Session held = Answer(Int32(0));
    held.holdAt = 0;
    server.Play({held});
    std::string cmdline, environment;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const Result r =
        ctl_test::RunCtl({{"add", "u1", "--password-file", pwFile}, Env(), {}, [&](pid_t pid) {
                              for (int i = 0; i < 2000 && !server.Holding(); ++i)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                              cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
                              environment = slurp("/proc/" + std::to_string(pid) + "/environ");
                              server.Release();
                          }});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_NE(cmdline.find("--password-file"), std::string::npos) << "read while it ran";
    ASSERT_NE(environment.find("TAVREL_ADMIN_PASSWORD_FILE="), std::string::npos);
    const std::vector<std::string> sent = server.Connections();
    ASSERT_EQ(sent.size(), 1u);
    for (const std::string& secret : {std::string(kAdminPassword), accountPassword}) {
        EXPECT_NE(sent[0].find(secret), std::string::npos) << "it did travel";
        for (const std::string* where :
             std::initializer_list<const std::string*>{&cmdline, &environment, &r.out, &r.err})
            EXPECT_EQ(where->find(secret), std::string::npos) << secret;
    }
}

TEST_F(CtlWire, PasswordsTypedOnTheTerminalAreNotEchoed) {
    server.Play({Answer(Int32(1))});
    const Result r = ctl_test::RunOnTerminal({{"passwd"}, Env(false), {}, {}},
                                             {"typed new", "typed new", kAdminPassword});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("New administrator password: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Again: "), std::string::npos);
    EXPECT_NE(r.out.find("Administrator password for 127.0.0.1 port "), std::string::npos);
    EXPECT_EQ(r.out.find("typed new"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kAdminPassword), std::string::npos) << r.out;
    EXPECT_EQ(server.Connections(), std::vector<std::string>{login + Int32(7) + Line("typed new")});

    // Two answers that differ change nothing and connect nowhere.
    const Result differ = ctl_test::RunOnTerminal({{"passwd"}, Env(false), {}, {}}, {"one", "two"});
    EXPECT_EQ(differ.code, 2);
    EXPECT_NE(differ.out.find("the two passwords differ"), std::string::npos) << differ.out;
    EXPECT_EQ(server.Connections().size(), 1u);
}

// Ctrl+C at a password prompt ends the program and leaves the terminal echoing again.
TEST_F(CtlWire, AnInterruptedPromptGivesTheTerminalItsEchoBack) {
    const ctl_test::Argv argv({"passwd"});
    const ctl_test::Environment env(Env(false));
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(argv.argv()[0], argv.argv(), env.envp());
        ::_exit(127);
    }
    auto echoing = [&] {
        termios t{};
        ::tcgetattr(master, &t);
        return (t.c_lflag & ECHO) != 0;
    };
    std::string shown;
    bool silent = false;
    for (int i = 0; i < 600 && !silent; ++i) {
        pollfd p{master, POLLIN, 0};
        char buf[256];
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                shown.append(buf, static_cast<std::size_t>(n));
        }
        silent = shown.find("New administrator password: ") != std::string::npos && !echoing();
    }
    ASSERT_TRUE(silent) << "the prompt turns the echo off: " << shown;
    (void)!::write(master, "\x03", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(echoing());
    ::close(master);
    EXPECT_TRUE(server.Connections().empty());
}

}  // namespace
