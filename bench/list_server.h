// A loopback server for benchmarks: answers every login with acceptance and every list
// request with the same prepared reply, so client and baseline read identical bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tavrel_bench {

// The list reply for `count` records like a real server's (IDs, 16-byte placeholders,
// Japanese names in code page 932, every third shared). `recordBytes` receives the sum
// of the records' field bytes.
std::string MakeListReply(int count, std::size_t* recordBytes = nullptr);

class ListServer {
public:
    explicit ListServer(std::string reply);
    ~ListServer();
    int port() const { return m_port; }
    const std::string& reply() const { return m_reply; }

private:
    void Serve(int fd);
    std::string m_reply;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The client side of the baseline: connect, log in, send the list code, and receive the
// reply `readSize` bytes at a time at most, until `expected` bytes have arrived, into one
// buffer that is reused (or, with `into`, one after the other into memory of `expected`
// bytes). Returns the bytes read.
std::size_t RawListFetch(int port, std::size_t expected, std::size_t readSize = 4096,
                         char* into = nullptr);

}  // namespace tavrel_bench
