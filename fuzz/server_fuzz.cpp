// Fuzz target: one server session against arbitrary client bytes.
// The input is everything a client sends on one connection. It is written into a socket pair
// whose sending side is then shut down, and a real Session serves the other side to the end.
// One database per process (in /dev/shm when there is one, so commits cost no disk flush), the
// cheapest hash and no login delay keep it fast; after each input the accounts and the
// administrator password are put back as they were, so that every input meets the same state.
//
// Besides the sanitizers, each run checks what must hold whatever the client sent:
// - exactly one log line, printable ASCII only (no client bytes, no line breaks), holding no
//   password, hash or placeholder;
// - the bytes sent back are nothing, a refused login (16 bytes), or an accepted login followed
//   by at most one well-formed reply;
// - the wire reader takes the same values from the input whether it gets it whole or in small
//   pieces (the socket pair hands the session everything at once, so this is checked apart).
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "login_throttle.h"
#include "passwords.h"
#include "session.h"
#include "storage.h"
#include "sys_error.h"
#include "wire.h"

namespace ts = tavrel::server;

namespace {

// Inputs larger than this are skipped: the socket pair must hold all of one input at once.
constexpr std::size_t kMaxInput = 200'000;

constexpr std::string_view kAdminPassword = "fuzz-admin-pw";

struct SeedAccount {
    std::string user_id;
    std::string password;
    std::string placeholder;
    std::string user_name;
    std::int32_t shared;
};

// The accounts every input starts with; the seeds name them, so the fuzzer starts on paths
// that find an account (and, through the fixed placeholder, the modify that keeps the password).
const std::vector<SeedAccount>& SeedAccounts() {
    static const std::vector<SeedAccount> seeds = {
        {"u1", "u1-secret-pw", "PlaceholderU1-16", "Yamada", 1},
        {"\x83\x86\x81\x5b", "u2-secret-pw", "PlaceholderU2-16", "\x8e\x52\x93\x63", 0},
    };
    return seeds;
}

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "server_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

class Harness {
public:
    Harness() {
        if (!ts::InitCrypto())
            Fail("setup", "libsodium");
        const char* tmp = std::getenv("TMPDIR");
        std::string base =
            std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                ? "/dev/shm"
                : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        std::string templ = base + "/tavrel-server-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            Fail("setup", "mkdtemp");
        dir_ = templ;
        hasher_ = std::make_unique<ts::PasswordHasher>(ts::HashCost::kMin);
        auto storage = ts::Storage::Open(dir_ + "/accounts.db",
                                         [this] { return hasher_->Hash(kAdminPassword); });
        if (!storage)
            Fail("setup", storage.error().message);
        storage_ = std::move(storage).value();
        accounts_ = std::make_unique<ts::Accounts>(*storage_, *hasher_);
        for (const auto& s : SeedAccounts()) {
            auto hash = hasher_->Hash(s.password);
            if (!hash)
                Fail("setup", hash.error().message);
            seed_rows_.push_back(
                {s.user_id, std::move(hash).value(), s.placeholder, s.user_name, s.shared});
        }
        // The stop descriptor of a server that never stops: an eventfd nobody writes.
        stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_fd_ < 0)
            Fail("setup", "eventfd");
        Restore();
    }

    ~Harness() {
        accounts_.reset();
        storage_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        if (stop_fd_ >= 0)
            ::close(stop_fd_);
    }

    void Run(const std::uint8_t* data, std::size_t size);

private:
    void Restore();
    void CheckLog(const std::vector<std::string>& lines) const;
    static void CheckReply(std::string_view out);

    std::string dir_;
    std::unique_ptr<ts::PasswordHasher> hasher_;
    std::unique_ptr<ts::Storage> storage_;
    std::unique_ptr<ts::Accounts> accounts_;
    std::vector<ts::NewAccount> seed_rows_;
    ts::LoginThrottle throttle_{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    int stop_fd_ = -1;
    // TAVREL_FUZZ_VERBOSE=1 prints each session's log line (for looking at a finding).
    bool verbose_ = std::getenv("TAVREL_FUZZ_VERBOSE") != nullptr;
};

// Puts back the seed accounts and the administrator password when an input changed them.
void Harness::Restore() {
    auto rows = storage_->List();
    if (!rows)
        Fail("restore", rows.error().message);
    bool same = rows->size() == seed_rows_.size();
    for (std::size_t i = 0; same && i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        const auto& s = seed_rows_[i];
        same = r.user_id == s.user_id && r.placeholder == s.placeholder &&
               r.user_name == s.user_name && r.shared == s.shared;
    }
    if (!same) {
        for (const auto& r : *rows) {
            if (!storage_->Delete(r.user_id))
                Fail("restore", "delete");
        }
        for (const auto& s : seed_rows_) {
            auto inserted = storage_->Insert(s);
            if (!inserted || *inserted != ts::InsertOutcome::kInserted)
                Fail("restore", "insert");
        }
    }
    // A password change through request 7 would lock every later input out; a verification
    // that passes also leaves the credential cache as each input expects it.
    auto verified = accounts_->VerifyAdmin(kAdminPassword);
    if (!verified)
        Fail("restore", verified.error().message);
    if (!*verified) {
        if (accounts_->ChangeAdminPassword(kAdminPassword).outcome != ts::ChangeOutcome::kChanged)
            Fail("restore", "administrator password");
        auto again = accounts_->VerifyAdmin(kAdminPassword);
        if (!again || !*again)
            Fail("restore", "administrator password not back");
    }
}

void Harness::CheckLog(const std::vector<std::string>& lines) const {
    if (lines.size() != 1)
        Fail("log", "not exactly one line for the connection");
    const std::string& line = lines.front();
    for (const char c : line) {
        if (c < 0x20 || c > 0x7E)
            Fail("log line holds a byte that is not printable ASCII", line);
    }
    std::vector<std::string_view> secrets = {kAdminPassword, "$argon2"};
    for (const auto& s : SeedAccounts()) {
        secrets.push_back(s.password);
        secrets.push_back(s.placeholder);
    }
    for (const auto secret : secrets) {
        if (line.find(secret) != std::string::npos)
            Fail("log line holds a secret", line);
    }
}

// Little-endian int32 at p.
std::int32_t Int32At(std::string_view s, std::size_t p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[p + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

// True when `s` is exactly one list reply: a count, then that many records.
bool IsListReply(std::string_view s) {
    if (s.size() < 4)
        return false;
    const std::int32_t count = Int32At(s, 0);
    if (count < 0)
        return false;
    std::size_t p = 4;
    for (std::int32_t i = 0; i < count; ++i) {
        for (int field = 0; field < 3; ++field) {
            const std::size_t end = s.find("\r\n", p);
            if (end == std::string_view::npos)
                return false;
            const std::string_view text = s.substr(p, end - p);
            if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
                return false;
            p = end + 2;
        }
        if (s.size() - p < 4)
            return false;
        p += 4;
    }
    return p == s.size();
}

void Harness::CheckReply(std::string_view out) {
    if (out.empty())
        return;  // closed without a word: input cut short, too long, or not a login
    if (out.size() < 16)
        Fail("reply", "login reply cut short");
    const std::int32_t status = Int32At(out, 0);
    if (status == -1) {
        if (out.size() != 16)
            Fail("reply", "bytes after a refused login");
        return;
    }
    if (status != 0)
        Fail("reply", "login status neither 0 nor -1");
    const std::string_view rest = out.substr(16);
    if (rest.empty() || IsListReply(rest))
        return;
    if (rest.size() != 4)
        Fail("reply", "more than one reply, or a malformed one");
    switch (Int32At(rest, 0)) {
        case -3:
        case -1:
        case 0:
        case 1:
            return;
        default:
            Fail("reply", "a reply value no request has");
    }
}

// The harness's own loops are no news to the fuzzer: keep them out of its coverage.
#if defined(__clang__)
#define TAVREL_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define TAVREL_NO_COVERAGE
#endif

// Takes lines and int32s from the input, in an order and (unless whole) in pieces of sizes
// that depend on the input alone; returns what was taken, up to the end or a line too long.
TAVREL_NO_COVERAGE std::vector<std::string> TakeAll(const std::uint8_t* data, std::size_t size,
                                                    bool whole) {
    std::uint32_t h = 2166136261u;  // FNV-1a of the input: the same choices on every replay
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    std::minstd_rand order(h | 1), pieces(h ^ 0x5bd1e995u);
    ts::WireReader reader;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t fed = 0;
    if (whole) {
        reader.Feed(bytes, size);
        fed = size;
    }
    std::vector<std::string> taken;
    for (;;) {
        const bool line = order() % 3 != 0;
        for (;;) {
            std::string text;
            std::int32_t value = 0;
            const auto t = line ? reader.TakeLine(text) : reader.TakeInt32(value);
            if (t == ts::WireReader::Take::kOk) {
                taken.push_back(line ? "line:" + text : "int:" + std::to_string(value));
                break;
            }
            if (t == ts::WireReader::Take::kLineTooLong) {
                taken.push_back("too long");
                return taken;
            }
            if (fed == size) {
                taken.push_back("end");
                return taken;
            }
            const std::size_t n = std::min<std::size_t>(size - fed, 1 + pieces() % 16);
            reader.Feed(bytes + fed, n);
            fed += n;
        }
    }
}

// The first bytes are what a session reads; more would cost speed and add nothing.
constexpr std::size_t kSplitCheckBytes = 512;

void CheckSplitting(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kSplitCheckBytes);
    if (TakeAll(data, size, true) != TakeAll(data, size, false))
        Fail("reader", "values depend on how the bytes are split");
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && ts::SysErrorFromErrno(errno) == ts::SysError::kInterrupted)
            continue;
        return false;  // the pair is full: this input is too large to feed at once
    }
    return true;
}

std::string DrainAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && ts::SysErrorFromErrno(errno) == ts::SysError::kInterrupted)
            continue;
        return out;  // end of stream, or nothing more queued (non-blocking)
    }
}

void Harness::Run(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        Fail("run", "socketpair");
    const int big = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (!SendAll(fds[0], data, size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::shutdown(fds[0], SHUT_WR);

    std::vector<std::string> lines;
    const ts::LogSink log = [&lines](const std::string& line) { lines.push_back(line); };
    const ts::SessionContext context{*accounts_, throttle_, std::chrono::seconds(5), log};
    ts::Session session(fds[1], stop_fd_, ts::Peer{"fuzz", "fuzz:1"}, context);
    session.Run();
    ::close(fds[1]);

    CheckReply(DrainAll(fds[0]));
    ::close(fds[0]);
    CheckLog(lines);
    if (verbose_)
        std::fprintf(stderr, "%s\n", lines.front().c_str());
    Restore();
    CheckSplitting(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size > kMaxInput)
        return 0;
    harness.Run(data, size);
    return 0;
}
