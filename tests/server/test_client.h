// A raw loopback client for the server tests: bytes in, bytes out, no protocol code shared
// with the server or the real client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::server::test {

inline constexpr std::int32_t kList = 11, kAdd = 8, kDelete = 9, kModify = 10, kAdminPw = 7;

std::string Int32(std::int32_t value);
std::string Line(std::string_view text);
std::string LoginBytes(std::string_view account, std::string_view password);

struct Record {
    std::string user_id;
    std::string password;
    std::string user_name;
    std::int32_t shared = 0;
    bool operator==(const Record&) const = default;
};

// On a raw connected descriptor: exactly n bytes (nullopt on end of stream or reset), and
// whether the peer closes (end of stream or reset) without a byte more.
std::optional<std::string> ReadExactFrom(int fd, std::size_t n);
bool ReadsEndFrom(int fd);

class TestClient {
public:
    // Connects to 127.0.0.1:port, from source_ip when given (any 127.x.y.z works on Linux).
    explicit TestClient(std::uint16_t port, const char* source_ip = nullptr);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Each call is one send with Nagle off, so separate calls leave as separate segments.
    bool Send(std::string_view bytes);
    std::optional<std::string> ReadExact(std::size_t n);
    std::optional<std::int32_t> ReadInt32();
    std::optional<std::string> ReadLine();
    // True when the server closes the connection (end of stream or reset) without sending a
    // byte more.
    bool ReadsEnd();

private:
    int fd_ = -1;
};

// Login status and the 12 clock bytes, or nullopt when the reply was cut short.
struct LoginReply {
    std::int32_t status;
    std::string clock;
};
std::optional<LoginReply> ReadLoginReply(TestClient& client);
// Just the status of a complete login reply.
std::optional<std::int32_t> ReadLoginStatus(TestClient& client);

// Reads a list reply: a count, then that many records.
std::optional<std::vector<Record>> ReadList(TestClient& client);

}  // namespace tavrel::server::test
