// The layer's dispatch: every handler of the program runs inside Guarded(), which turns
// a failure the platform raised into one message box, so no exception leaves a handler.
#pragma once

#include <functional>

namespace platform {

// Runs `handler`; reports a CException (or a standard exception) with AfxMessageBox.
// Returns false when the handler ended with a failure.
bool Guarded(const std::function<void()>& handler) noexcept;

}  // namespace platform
