// Which waiter a blocking socket call uses: the same on every platform.
#include "platform/waiter.h"

#include "platform/detail/gui_hooks.h"
#include "platform/detail/system_waiter.h"

namespace platform {
namespace {
BlockingWaiter* g_installed = nullptr;
}

BlockingWaiter& CurrentBlockingWaiter() {
    if (g_installed)
        return *g_installed;
    if (BlockingWaiter* gui = detail::GuiWaiter())
        return *gui;
    return detail::SystemWaiter();
}

BlockingWaiter* SetBlockingWaiter(BlockingWaiter* waiter) {
    BlockingWaiter* previous = g_installed;
    g_installed = waiter;
    return previous;
}

}  // namespace platform
