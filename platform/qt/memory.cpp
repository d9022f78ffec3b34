// Large blocks over mmap, aligned to 2 MiB and advised for transparent huge pages, or
// against them where small pages were asked for.
// Win32 commits them with VirtualAlloc (huge pages there need a privilege users lack).
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void* AllocateLargeBlock(std::size_t size, Pages pages) {
    // Map one alignment's worth more and trim, so the block starts on a huge page.
    const std::size_t align = kLargeBlockSize;
    const std::size_t span = size + align;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + align - 1) & ~(std::uintptr_t{align} - 1);
    if (start > base)
        ::munmap(p, start - base);
    const std::uintptr_t end = start + size;
    if (base + span > end)
        ::munmap(reinterpret_cast<void*>(end), base + span - end);
    void* block = reinterpret_cast<void*>(start);
    // Against them too, so a system that gives huge pages unasked faults in only the
    // small pages touched.
    ::madvise(block, size, pages == Pages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, std::size_t size) {
    if (block)
        ::munmap(block, size);
}

}  // namespace platform
