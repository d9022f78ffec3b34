// Test hook: an observer called once each time a socket call begins a GUI wait (the nested
// event loop that repaints windows while the call blocks).
#pragma once

#include <functional>

namespace platform {

// Installs `observer` (an empty function removes it); returns the previous one.
std::function<void()> SetWaitObserver(std::function<void()> observer);

}  // namespace platform
