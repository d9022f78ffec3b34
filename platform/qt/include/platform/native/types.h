// The types and declarations that differ between platforms, here for Qt and POSIX: a
// socket is a descriptor, and the socket error state is the platform's own (winsock.cpp).
#pragma once

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;

// The code of the last failed socket call on this thread.
int WSAGetLastError();
void WSASetLastError(int code);
