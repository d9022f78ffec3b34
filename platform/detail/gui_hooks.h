// What the core of the platform asks of its GUI half (each platform's ui/), and what the
// GUI half's waits ask of the shared part.
#pragma once

#include "platform/msgbox.h"
#include "platform/waiter.h"

namespace platform::detail {

// The GUI's waiter while the program has a GUI on this thread, else nullptr.
BlockingWaiter* GuiWaiter();

// The presenter used when none is installed: a modal box with a GUI, else stderr.
IMessagePresenter& DefaultPresenter();

// Calls the observer installed by SetWaitObserver, if any: a GUI wait begins.
void NotifyWaitObserver();

}  // namespace platform::detail
