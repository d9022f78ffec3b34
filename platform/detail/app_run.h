// What each platform's RunApplication shares: the application object's two calls. Shared:
// defined once, in platform/ui/winapp.cpp.
#pragma once

namespace platform::detail {

// Calls the application object's InitInstance, then ExitInstance (each guarded), and
// returns the latter's status; 0 when there is no application object.
int RunInstance();

}  // namespace platform::detail
