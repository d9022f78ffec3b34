// Plain blocking socket calls for the benchmarks' servers and raw clients.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrel_bench {

// A TCP connection to 127.0.0.1:port with TCP_NODELAY, or -1.
int Dial(int port);
void NoDelay(int fd);
// Sends every byte; false when the peer has gone.
bool SendAll(int fd, std::string_view bytes);
// Reads exactly n bytes; false when the stream ends first.
bool ReadExact(int fd, char* p, std::size_t n);

}  // namespace tavrel_bench
