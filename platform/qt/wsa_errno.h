// Qt/POSIX implementation: the one mapping from POSIX and resolver errors onto the Windows
// Sockets codes the program reads (Win32 has the codes from the system itself).
#pragma once

namespace platform {

// The Windows Sockets code for a POSIX errno value (ECONNREFUSED -> 10061, ...). Every
// socket call of the platform goes through this one function.
int WsaErrorFromErrno(int err);

// The code for a failed getaddrinfo(): a name that cannot be resolved is WSAEINVAL.
// `err` is the resolver's result, `sysErrno` the errno for EAI_SYSTEM.
int WsaErrorFromResolver(int err, int sysErrno);

// The poll() events for a wait on kWaitRead/kWaitWrite (platform/waiter.h).
short PollEvents(short waitEvents);

}  // namespace platform
