// What CWnd's shared half (platform/ui/wnd.cpp: attaching, the map of attached windows, the
// message dispatch) asks of each platform's windows.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/ui/wnd.h"

namespace platform::detail {

// Shared (platform/ui/wnd.cpp): each attached native window's CWnd.
std::unordered_map<HWND, CWnd*>& PermanentWindows();

// Defined by each platform (ui/wnd.cpp): what Attach does besides the map, once `wnd` holds
// its window and before OnAttached; and what Detach does, after OnDetaching and before the
// window leaves the map.
void NativeAttached(CWnd& wnd);
void NativeDetaching(CWnd& wnd);

// A message whose handler is running (Default() hands it to the platform's default).
struct HandledMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Defined by each platform: the messages of `wnd` whose handlers are running, innermost last.
std::vector<HandledMessage>& HandledMessages(CWnd& wnd);
// Defined by each platform: the handler of `message` has returned (`ok`: without an
// exception); what changed meanwhile reaches the screen.
void MessageHandled(CWnd& wnd, UINT message, bool ok);

}  // namespace platform::detail
