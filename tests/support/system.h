// What tests ask of the system they run on, the same on every platform.
#pragma once

#include <string>

namespace testing_support {

// The memory the process has resident, in KiB.
long ResidentKb();
// True when the Windows build runs under Wine, whose sockets turn a reset into an orderly
// close (a connection reset cannot be staged there).
bool RunsUnderWine();

// How often a run of bytes occurs in the process's writable memory. The bytes are given
// each plus one (`masked`), so the caller need not hold them itself; the scan's own buffer
// is left out. Regions larger than 64 MiB (a sanitizer's shadow) are left out too.
int CountInWritableMemory(const std::string& masked);

}  // namespace testing_support
