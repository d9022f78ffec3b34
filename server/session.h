// One connection: login, one request, its reply. Runs on the connection's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "accounts.h"
#include "fd_io.h"
#include "log.h"
#include "login_throttle.h"
#include "wire.h"

namespace tavrel::server {

struct SessionContext {
    Accounts& accounts;
    LoginThrottle& throttle;
    std::chrono::milliseconds connection_timeout;
    const LogSink& log;
};

struct Peer {
    std::string address;  // host part, the key of the login throttle
    std::string label;    // address and port, for the log
};

class Session {
public:
    // fd: the connected non-blocking socket (not owned); stop_fd: readable once the server stops.
    Session(int fd, int stop_fd, Peer peer, const SessionContext& context);

    // Serves the connection and writes its log line; the caller closes the socket.
    void Run();

private:
    enum class Read { kOk, kEnded };

    void Serve();
    Read ReadLine(std::string& text, const char* what);
    Read ReadInt32(std::int32_t& value, const char* what);
    Read Fill(const char* what);
    bool Send(std::string_view bytes);
    bool Login();
    void Request();
    void Reply(std::int32_t value);
    void Note(const std::string& text);
    Clock::time_point LingerDeadline() const;

    Channel channel_;
    Peer peer_;
    const SessionContext& ctx_;
    Clock::time_point deadline_;
    WireReader reader_;
    std::string log_;
};

}  // namespace tavrel::server
