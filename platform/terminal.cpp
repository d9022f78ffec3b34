// The command line's operations that are the same on every platform; the rest is in each
// platform's terminal.cpp.
#include "platform/terminal.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "platform/detail/terminal_io.h"

namespace platform::detail {

bool WriteStdio(terminal::Stream stream, std::string_view bytes) {
    std::FILE* f = stream == terminal::Stream::Err ? stderr : stdout;
    // Cleared first, so a nonzero errno after a failure comes from this call and not an earlier
    // one.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The flush comes first in the condition so that it runs even after a short write.
    if (stream == terminal::Stream::Err)
        return std::fflush(f) == 0 && written;
    return written;
}

}  // namespace platform::detail

namespace platform::terminal {

bool Write(Stream stream, std::string_view utf8) {
    return WriteBytes(stream, utf8);
}

bool Flush(Stream stream) {
    std::FILE* f = stream == Stream::Err ? stderr : stdout;
    errno = 0;
    // The stream's error mark is sticky: an earlier failed write still gives false here, even when
    // nothing is left to flush.
    return std::fflush(f) == 0 && !std::ferror(f);
}

std::optional<std::string> ReadSecret(std::string_view prompt) {
    return ReadTerminalLine(prompt, false);
}

void Scrub(std::string& secret) {
    // Volatile keeps the compiler from dropping these writes as dead stores before the clear.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    // Must follow the loop, which takes its bound from size().
    secret.clear();
}

}  // namespace platform::terminal
