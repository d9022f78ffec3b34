// The GUI wait's observer, the same on every platform; the waits themselves are in each
// platform's ui/gui_waiter.cpp.
#include "platform/ui/wait_observer.h"

#include <utility>

#include "platform/detail/gui_hooks.h"

namespace platform {
namespace {

std::function<void()>& Observer() {
    static std::function<void()> observer;
    return observer;
}

}  // namespace

std::function<void()> SetWaitObserver(std::function<void()> observer) {
    std::function<void()> previous = std::move(Observer());
    Observer() = std::move(observer);
    return previous;
}

void detail::NotifyWaitObserver() {
    if (Observer())
        Observer()();
}

}  // namespace platform
