// The types and declarations that differ between platforms, here for Win32: a socket is a
// Winsock handle, and the socket error state is Winsock's own, declared as <winsock2.h>
// declares it (without including it), so the program reads the system's codes directly.
#pragma once

#include <cstdint>

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};

// The code of the last failed socket call on this thread.
extern "C" __declspec(dllimport) int __stdcall WSAGetLastError(void);
extern "C" __declspec(dllimport) void __stdcall WSASetLastError(int iError);
