// What the core of the platform asks of its GUI half (implemented in platform/ui).
#pragma once

#include "platform/msgbox.h"
#include "platform/waiter.h"

namespace platform::detail {

// The Qt-based waiter when a QApplication exists, else nullptr.
BlockingWaiter* GuiWaiter();

// The presenter used when none is installed: a modal box with a QApplication, else stderr.
IMessagePresenter& DefaultPresenter();

}  // namespace platform::detail
