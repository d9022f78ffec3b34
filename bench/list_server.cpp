/*
 * Builds a list reply in memory and serves it on loopback from one background thread, one
 * connection at a time. Each exchange has a fixed order: two login lines in, sixteen bytes out,
 * four code bytes in, the whole reply out, then a wait for the client to close. The raw fetch
 * plays the client's side, so its byte counts and the server's must change together. The reply is
 * set before the thread starts and only read afterwards, so it needs no lock.
 */
#include "bench/list_server.h"

#include "bench/raw_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tavrel_bench {
namespace {

// Writes the low byte first: 1000000 (0x000F4240) goes out as 40 42 0F 00.
void Put32(std::string& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Reads until `lines` CR LF pairs have arrived (the login) or `bytes` bytes.
bool ReadLogin(int fd) {
    int lf = 0;
    char c;
    // Only line feeds are counted. Taking one byte at a time leaves anything after the second one
    // in the socket for the next read.
    while (lf < 2) {
        ssize_t r = ::recv(fd, &c, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        if (c == '\n')
            ++lf;
    }
    return true;
}

}  // namespace

std::string MakeListReply(int count, std::size_t* recordBytes) {
    std::string out;
    Put32(out, count);
    std::size_t fields = 0;
    // "ユーザ" in code page 932, then a number.
    const std::string name = "\x83\x86\x81\x5B\x83\x55";
    char id[32];
    for (int i = 0; i < count; ++i) {
        int n = std::snprintf(id, sizeof id, "user%07d", i);
        // The number stays within 10000 to 99999, so 11 + 5 characters give 16 bytes in every
        // record.
        std::string pw = "Pl4ceH0lder" + std::to_string(10000 + i % 90000);
        std::string nm = name + std::to_string(i);
        out.append(id, static_cast<std::size_t>(n)).append("\r\n");
        out.append(pw).append("\r\n");
        out.append(nm).append("\r\n");
        Put32(out, i % 3 == 0 ? 1 : 0);
        // Line ends and the leading count are left out: record 0 adds 11 + 16 + 7 + 4 = 38, though
        // it takes 44 bytes in the reply.
        fields += static_cast<std::size_t>(n) + pw.size() + nm.size() + 4;
    }
    if (recordBytes)
        *recordBytes = fields;
    return out;
}

ListServer::ListServer(std::string reply) : m_reply(std::move(reply)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 64) != 0)
        throw std::runtime_error("listen");
    // The bind asked for port 0, so the port the system chose has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // Checked before fd, so the destructor's wake-up connection ends the loop instead of
            // being served.
            if (m_stop) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            if (fd < 0)
                continue;
            Serve(fd);
            ::close(fd);
        }
    });
}

ListServer::~ListServer() {
    // Set before connecting, or the thread could go back to waiting in accept. A client still
    // connected keeps the join below waiting until it closes.
    m_stop = true;
    // Wake the accept with a connection of our own.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    m_thread.join();
    ::close(m_listen);
}

void ListServer::Serve(int fd) {
    NoDelay(fd);
    if (!ReadLogin(fd))
        return;
    std::string login;
    Put32(login, 0);
    login.append(12, '\0');
    if (!SendAll(fd, login))
        return;
    char code[4];
    if (!ReadExact(fd, code, 4))
        return;
    SendAll(fd, m_reply);
    // Wait for the client's close so the reply is never cut by a reset.
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
}

std::size_t RawListFetch(int port, std::size_t expected, std::size_t readSize, char* into) {
    const int fd = Dial(port);
    if (fd < 0)
        return 0;
    static const char login[] = "admin\r\nsecret\r\n";
    SendAll(fd, std::string_view(login, sizeof login - 1));
    char reply[16];
    ReadExact(fd, reply, sizeof reply);
    static const char code[4] = {11, 0, 0, 0};
    SendAll(fd, std::string_view(code, 4));
    std::vector<char> buffer(into ? 0 : readSize);
    std::size_t total = 0;
    while (total < expected) {
        char* buf = into ? into + total : buffer.data();
        // The limit keeps the last read inside `expected`, all the room `into` has to offer: for
        // 10000 bytes in full 4096-byte reads, the third asks for 1808.
        ssize_t r = ::recv(fd, buf, std::min(readSize, expected - total), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        total += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return total;
}

}  // namespace tavrel_bench
