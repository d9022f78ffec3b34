// tavrel-server's rate of login + list of 10 accounts with 16 concurrent clients, against
// a minimal accept-reply-close server in the same run; and a whole add command of the
// client against a raw client sending the same bytes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/list_server.h"
#include "bench/ratio.h"
#include "bench/raw_socket.h"
#include "bench/server_process.h"
#include "platform/msgbox.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"

namespace {

using tavrel_bench::Dial;
using tavrel_bench::SendAll;
using tavrel_bench::ServerProcess;

// Each line is one account in the import format, with the shared flag alternating: i = 3 gives
// user3, pw3, "name 3" and 1, separated by tabs.
std::vector<std::string> Accounts(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back("user" + std::to_string(i) + "\tpw" + std::to_string(i) + "\tname " +
                        std::to_string(i) + "\t" + std::to_string(i % 2));
    return lines;
}

std::string Int32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);  // little-endian hosts only, as the benchmarks run here
    return s;
}

// Reads until the peer closes or `limit` bytes; returns the bytes.
std::string ReadSome(int fd, std::size_t want) {
    std::string out;
    char buf[4096];
    // The size is checked only between reads and each recv may take up to 4096 bytes, so the
    // result can be longer than `want`. Callers that compare the size with == rely on the peer
    // sending nothing more until it is asked.
    while (out.size() < want) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A close (0) and an error (negative) end the loop alike; the caller sees either one as a
        // string shorter than it asked for.
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Closes without TIME_WAIT, so a long run does not use up the ephemeral ports.
void Abort(int fd) {
    // Linger on with a time of 0 makes close reset the connection at once and drop unsent data, so
    // call this only when the exchange is over.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// One raw login + list exchange; `replySize` is the expected size of the list reply.
bool LoginAndList(int port, std::size_t replySize) {
    int fd = Dial(port);
    if (fd < 0)
        return false;
    // The && chain keeps the protocol's order: the 16-byte login reply is read in full before code
    // 11 asks for the list. The first step that fails skips the rest, but the socket is still
    // closed below.
    bool ok = SendAll(fd, std::string("admin\r\n") + ServerProcess::kAdminPassword + "\r\n") &&
              ReadSome(fd, 16).size() == 16 && SendAll(fd, Int32(11)) &&
              ReadSome(fd, replySize).size() == replySize;
    Abort(fd);
    return ok;
}

// A minimal server: accept, read the login, reply, read the code, send the list, close.
class MinimalServer {
public:
    explicit MinimalServer(std::string reply) : m_reply(std::move(reply)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed address leaves sin_port at 0, so bind takes a free port from the kernel, and
        // getsockname then reads back which one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 256);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // The thread starts last, once the socket is listening and the port is known, because its
        // loop uses m_fd straight away.
        m_accept = std::thread([this] {
            for (;;) {
                int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    // The destructor's shutdown makes accept fail, and m_stop tells that apart
                    // from a passing error, after which the loop tries again.
                    if (m_stop)
                        return;
                    continue;
                }
                // One thread per connection, as tavrel-server does.
                std::thread([this, c] {
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    std::string login;
                    char ch;
                    int lf = 0;
                    // Reading one byte at a time stops exactly after the second line feed, the end
                    // of the password line, so none of the request code is swallowed. A close or
                    // an error also ends the loop.
                    while (lf < 2 && ::recv(c, &ch, 1, 0) == 1)
                        lf += ch == '\n';
                    // 4 + 12 bytes make up the 16-byte login reply that LoginAndList waits for.
                    SendAll(c, Int32(0) + std::string(12, '\0'));
                    // The code's value is not looked at: any four bytes get the list reply.
                    if (ReadSome(c, 4).size() == 4)
                        SendAll(c, m_reply);
                    ::close(c);
                }).detach();
            }
        });
    }
    ~MinimalServer() {
        // The flag must be set before the shutdown, or the woken accept loop would see it false
        // and carry on. The join comes before the close so that the loop never calls accept on a
        // closed descriptor.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_accept.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
};

// The list reply tavrel-server gives for the 10 imported accounts.
std::size_t TenAccountReplySize(int port) {
    int fd = Dial(port);
    SendAll(fd, std::string("admin\r\n") + ServerProcess::kAdminPassword + "\r\n");
    ReadSome(fd, 16);
    SendAll(fd, Int32(11));
    std::string all;
    char buf[4096];
    // The reply's size is not known yet, so this reads until the server closes the connection.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return all.size();
}

// The static is built on the first call and shared by both login benchmarks and their 16 threads;
// the language guarantees a single initialization, and the process is ended when the statics are
// destroyed at exit.
ServerProcess& TenAccountServer() {
    static ServerProcess server(Accounts(10), "interactive");
    return server;
}

void BM_ServerLoginList(benchmark::State& state) {
    // One thread measures the size while the others wait for the static, all before the timed loop
    // starts.
    static const std::size_t size = TenAccountReplySize(TenAccountServer().port());
    const int port = TenAccountServer().port();
    for (auto _ : state)
        if (!LoginAndList(port, size))
            state.SkipWithError("exchange failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_MinimalServerLoginList(benchmark::State& state) {
    // The minimal server sends as many bytes as the real one. Filler is enough, since LoginAndList
    // checks only the size.
    static const std::size_t size = TenAccountReplySize(TenAccountServer().port());
    static MinimalServer server(std::string(size, 'r'));
    for (auto _ : state)
        if (!LoginAndList(server.port(), size))
            state.SkipWithError("exchange failed");
    state.SetItemsProcessed(state.iterations());
}

// Wall time is used because the work is done largely outside the client threads' own CPU time.
// Keep these settings the same as the minimal server's below, or the ratio compares unlike runs.
BENCHMARK(BM_ServerLoginList)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MinimalServerLoginList)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// --- a whole add command --------------------------------------------------------------

struct QuietPresenter : IMessagePresenter {
    // Answers at once without showing anything, so a message from the client code cannot hold up
    // the run.
    int Show(const CString&, const CString&, UINT, UINT) override { return 1; }
};

ServerProcess& TenThousandAccountServer() {
    // The minimum hash cost: importing 10,000 accounts at the interactive cost takes
    // minutes, and the hash is the same work for both clients compared here.
    static ServerProcess server(Accounts(10000), "min");
    return server;
}

// Shared by both add benchmarks and never reset, so repeated runs against the same server do not
// reuse an ID. The account list grows by one with each successful add.
std::atomic<int> g_next{0};

// One iteration is two connections, one to add the user and one to fetch the list again;
// BM_RawAddCommand must keep the same sequence for the ratio to mean anything.
void BM_AddCommand(benchmark::State& state) {
    static QuietPresenter quiet;
    SetMessagePresenter(&quiet);
    // ConnectToServer and Login take no arguments, so the address, port and password are set in
    // these globals before the loop.
    g_strServer = "127.0.0.1";
    g_nPort = TenThousandAccountServer().port();
    g_strAdminPassword = ServerProcess::kAdminPassword;
    for (auto _ : state) {
        const CString id(("cmd" + std::to_string(g_next++)).c_str());
        CAdminSocket s;
        if (!s.ConnectToServer() || !s.Login())
            state.SkipWithError("login");
        s.RequestAddUser(id, "password", "name", 0);
        s.Close();
        if (!s.ConnectToServer() || !s.Login())
            state.SkipWithError("login");
        s.RequestUserList();
        s.Close();
    }
}

void BM_RawAddCommand(benchmark::State& state) {
    const int port = TenThousandAccountServer().port();
    const std::string login = std::string("admin\r\n") + ServerProcess::kAdminPassword + "\r\n";
    for (auto _ : state) {
        const std::string id = "raw" + std::to_string(g_next++);
        int fd = Dial(port);
        SendAll(fd, login);
        ReadSome(fd, 16);
        SendAll(fd, Int32(8));
        // After code 8 come three lines ending in CRLF and a four-byte 0, the same values that
        // BM_AddCommand passes to RequestAddUser.
        SendAll(fd, id + "\r\npassword\r\nname\r\n" + Int32(0));
        ReadSome(fd, 4);
        ::close(fd);
        fd = Dial(port);
        SendAll(fd, login);
        ReadSome(fd, 16);
        SendAll(fd, Int32(11));
        std::string all;
        char buf[4096];
        // The list gets longer as accounts are added, so it is read until the server closes rather
        // than to a fixed size.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    }
}

BENCHMARK(BM_AddCommand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawAddCommand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Initializing this constant registers the ratios before main runs; the returned value has no
// other use. The benchmark names are plain strings and must be changed along with the functions.
const bool registered = [] {
    tavrel_bench::AddRatio("tavrel-server login+list rate / minimal server (16 clients)",
                           "BM_MinimalServerLoginList", "BM_ServerLoginList", 0.7,
                           tavrel_bench::Goal::AtLeast);
    tavrel_bench::AddRatio("add command, 10,000 accounts / raw client", "BM_AddCommand",
                           "BM_RawAddCommand", 1.5);
    return true;
}();

}  // namespace
