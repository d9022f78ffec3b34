// What the core of the platform asks of its GUI half (each platform's ui/), and what the
// GUI half's waits ask of the shared part.
#pragma once

#include "platform/msgbox.h"
#include "platform/waiter.h"

namespace platform::detail {

// Defined by each platform (ui/gui_waiter.cpp): the GUI's waiter while the program has a
// GUI on this thread, else nullptr.
BlockingWaiter* GuiWaiter();

// Defined by each platform (ui/presenter.cpp): the presenter used when none is installed,
// a modal box with a GUI, else stderr.
IMessagePresenter& DefaultPresenter();

// Shared (platform/ui/wait_observer.cpp): calls the observer installed by
// SetWaitObserver, if any, as a GUI wait begins.
void NotifyWaitObserver();

}  // namespace platform::detail
