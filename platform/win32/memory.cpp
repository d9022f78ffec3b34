// Large blocks committed with VirtualAlloc. Qt/POSIX maps them 2 MiB aligned and advises
// transparent huge pages; Windows gives huge pages only with a privilege users lack, so
// every block has small pages, which take memory as they are touched.
#include "platform/memory.h"

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform {

void* AllocateLargeBlock(std::size_t size, Pages) {
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLargeBlock(void* block, std::size_t) {
    if (block)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
