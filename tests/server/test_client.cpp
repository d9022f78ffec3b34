/*
 * Connects to a loopback port over TCP and takes server replies apart field by field. A failed
 * constructor leaves the descriptor at -1, so connected() is the check to make first. Integer and
 * line reads go through ReadExact, and the login and list readers build on those. Failure travels
 * up as nullopt; bytes taken by a failed read are gone, so later reads would be out of step.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel::server::test {

namespace {

// Only there so that a broken server fails a test instead of hanging it.
constexpr int kSafetyTimeoutSeconds = 30;

}  // namespace

// Goes through unsigned so the shifts see the plain bit pattern, low byte first: -2 becomes FE FF
// FF FF.
std::string Int32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string Line(std::string_view text) {
    return std::string(text) + "\r\n";
}

std::string LoginBytes(std::string_view account, std::string_view password) {
    return Line(account) + Line(password);
}

TestClient::TestClient(std::uint16_t port, const char* source_ip) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{kSafetyTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (source_ip != nullptr) {
        // The source port stays zero, which lets the system pick a free one.
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_ip, &src.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
            ::close(fd);
            return;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    // Stored last, so after a failed bind or connect, which closes the descriptor itself, the
    // destructor has nothing to close.
    fd_ = fd;
}

TestClient::~TestClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TestClient::Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an EPIPE error instead of a SIGPIPE that would kill the test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ReadExactFrom(int fd, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is end of stream; a negative result can also be the receive timeout. Either way the
        // partial bytes are dropped.
        if (r <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return out;
}

bool ReadsEndFrom(int fd) {
    char c;
    for (;;) {
        const ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return true;
        // A received byte gives false, and so does a timeout, whose errno is EAGAIN.
        return r < 0 && (errno == ECONNRESET || errno == EPIPE);
    }
}

std::optional<std::string> TestClient::ReadExact(std::size_t n) {
    return ReadExactFrom(fd_, n);
}

std::optional<std::int32_t> TestClient::ReadInt32() {
    const auto b = ReadExact(4);
    if (!b)
        return std::nullopt;
    std::uint32_t v = 0;
    // Starts from the last byte, the highest: 2C 01 00 00 gives 300. The unsigned cast keeps bytes
    // from 80 up from sign-extending over the rest.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>((*b)[i]);
    return static_cast<std::int32_t>(v);
}

std::optional<std::string> TestClient::ReadLine() {
    std::string out;
    for (;;) {
        // One byte at a time, because there is no buffer to hold what lies past the CRLF for the
        // next read. A lone CR or LF stays in the text.
        const auto c = ReadExact(1);
        if (!c)
            return std::nullopt;
        out += *c;
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
            out.resize(out.size() - 2);
            return out;
        }
    }
}

bool TestClient::ReadsEnd() {
    return ReadsEndFrom(fd_);
}

std::optional<LoginReply> ReadLoginReply(TestClient& client) {
    const auto status = client.ReadInt32();
    if (!status)
        return std::nullopt;
    auto clock = client.ReadExact(12);
    if (!clock)
        return std::nullopt;
    return LoginReply{*status, std::move(*clock)};
}

std::optional<std::int32_t> ReadLoginStatus(TestClient& client) {
    // Reads the clock bytes too, so the next read starts at whatever follows the login reply.
    const auto reply = ReadLoginReply(client);
    if (!reply)
        return std::nullopt;
    return reply->status;
}

std::optional<std::vector<Record>> ReadList(TestClient& client) {
    const auto count = client.ReadInt32();
    if (!count || *count < 0)
        return std::nullopt;
    std::vector<Record> out;
    for (std::int32_t i = 0; i < *count; ++i) {
        Record r;
        auto id = client.ReadLine();
        // Each read runs only if the one before it succeeded, so testing shared alone covers all
        // four values.
        auto pw = id ? client.ReadLine() : std::nullopt;
        auto name = pw ? client.ReadLine() : std::nullopt;
        auto shared = name ? client.ReadInt32() : std::nullopt;
        if (!shared)
            return std::nullopt;
        out.push_back({std::move(*id), std::move(*pw), std::move(*name), *shared});
    }
    return out;
}

}  // namespace tavrel::server::test
