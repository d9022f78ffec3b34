// What each platform's terminal.cpp shares (platform/terminal.cpp).
#pragma once

#include <string_view>

#include "platform/terminal.h"

namespace platform::detail {

// Shared: `bytes` through the C stream of `stream`, standard error flushed at once; false
// when not all of them were written (errno says why).
bool WriteStdio(terminal::Stream stream, std::string_view bytes);

}  // namespace platform::detail
