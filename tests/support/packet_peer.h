// A scripted peer for a socket under test, over a SOCK_SEQPACKET socket pair: every send
// of the socket under test arrives as one packet, so flush points are visible exactly.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace testing_support {

class PacketPeer {
public:
    // Attaches one end of a new pair to `socket`; the test holds the other end.
    explicit PacketPeer(CAsyncSocket& socket) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        m_fd = fds[0];
        if (!socket.Attach(fds[1]))
            throw std::runtime_error("attach");
    }
    ~PacketPeer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PacketPeer(const PacketPeer&) = delete;
    PacketPeer& operator=(const PacketPeer&) = delete;

    // Queues bytes for the socket under test to read (one packet).
    void Send(const std::string& bytes) {
        if (bytes.empty())
            return;
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send");
    }
    // After the queued bytes the socket under test reads the end of the stream.
    void EndStream() { ::shutdown(m_fd, SHUT_WR); }
    // Every packet the socket under test has sent so far, in order.
    std::vector<std::string> Packets() {
        std::vector<std::string> out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_fd = -1;
};

inline std::string Int32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

inline std::string Line(const std::string& text) {
    return text + "\r\n";
}

// The 16-byte login reply: status and a clock of date 0 with status 0.
inline std::string LoginReply(std::int32_t status) {
    return Int32(status) + std::string(8, '\0') + Int32(0);
}

}  // namespace testing_support
