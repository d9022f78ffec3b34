// What tests ask of the system they run on, the same on every platform.
#pragma once

namespace testing_support {

// The memory the process has resident, in KiB.
long ResidentKb();
// True when the Windows build runs under Wine, whose sockets turn a reset into an orderly
// close (a connection reset cannot be staged there).
bool RunsUnderWine();

}  // namespace testing_support
