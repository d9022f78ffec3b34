// A scripted peer for a socket under test. Where the system has SOCK_SEQPACKET pairs every
// send of the socket under test arrives as one packet, so flush points are visible exactly;
// elsewhere (Winsock) the peer is a loopback connection and only the bytes are compared.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/net.h"

namespace testing_support {

class PacketPeer {
public:
    // Attaches one end of a new pair to `socket`; the test holds the other end.
    explicit PacketPeer(CAsyncSocket& socket) {
        net::Handle underTest = net::kNone;
        if (!net::PacketPair(m_handle, underTest))
            throw std::runtime_error("socket pair");
        if (!socket.Attach(static_cast<SOCKET>(underTest)))
            throw std::runtime_error("attach");
    }
    ~PacketPeer() { net::Close(m_handle); }
    PacketPeer(const PacketPeer&) = delete;
    PacketPeer& operator=(const PacketPeer&) = delete;

    // Queues bytes for the socket under test to read (one packet).
    void Send(const std::string& bytes) {
        if (!bytes.empty() && !net::SendAll(m_handle, bytes))
            throw std::runtime_error("send");
    }
    // After the queued bytes the socket under test reads the end of the stream.
    void EndStream() { net::ShutdownWrite(m_handle); }
    // Every packet the socket under test has sent so far, in order (see AsSent).
    std::vector<std::string> Packets() {
        std::vector<std::string> out;
        std::string joined;
        char buf[65536];
        // A loopback connection may deliver a moment after the send returned.
        for (int wait = net::kPacketsKeepSendBoundaries ? 0 : 100;; wait = 0) {
            int n = net::Receive(m_handle, buf, sizeof buf, wait);
            if (n <= 0)
                break;
            if (net::kPacketsKeepSendBoundaries)
                out.emplace_back(buf, static_cast<std::size_t>(n));
            else
                joined.append(buf, static_cast<std::size_t>(n));
        }
        if (!joined.empty())
            out.push_back(std::move(joined));
        return out;
    }
    // The packets `packets` as Packets() gives them: as they are where send boundaries
    // are visible, else joined into one.
    static std::vector<std::string> AsSent(std::vector<std::string> packets) {
        if (net::kPacketsKeepSendBoundaries || packets.size() < 2)
            return packets;
        std::string joined;
        for (const auto& p : packets)
            joined += p;
        return {joined};
    }

private:
    net::Handle m_handle = net::kNone;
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
