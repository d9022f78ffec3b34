// The command line's operations that are the same on every platform; the rest is in each
// platform's terminal.cpp.
#include "platform/terminal.h"

#include <cstddef>

namespace platform::terminal {

std::optional<std::string> ReadSecret(std::string_view prompt) {
    return ReadTerminalLine(prompt, false);
}

void Scrub(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

}  // namespace platform::terminal
