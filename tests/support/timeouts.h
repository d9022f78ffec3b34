// The socket time-outs for the length of a test: changed through the object, put back as
// they were when it ends, whatever way the test ends.
#pragma once

#include "platform/socket.h"

namespace testing_support {

class ScopedTimeouts {
public:
    ScopedTimeouts() : m_saved(platform::Timeouts()) {}
    ~ScopedTimeouts() { platform::Timeouts() = m_saved; }
    ScopedTimeouts(const ScopedTimeouts&) = delete;
    ScopedTimeouts& operator=(const ScopedTimeouts&) = delete;

    platform::SocketTimeouts* operator->() const { return &platform::Timeouts(); }

private:
    platform::SocketTimeouts m_saved;
};

}  // namespace testing_support
