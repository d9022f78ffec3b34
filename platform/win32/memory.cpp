// Large blocks committed with VirtualAlloc. Qt/POSIX maps them 2 MiB aligned and advises
// transparent huge pages; Windows gives huge pages only with a privilege users lack, so
// every block has small pages, which take memory as they are touched, and the system clears
// them one fault at a time as they are first written. A list's fill writes block after block
// of those it asks huge pages for (it means to fill them), so blocks of the common size are
// made ready ahead for such requests: a thread-pool work item commits one and writes each
// page once (they stay zero), and the next request takes it with its pages already there.
// A request for small pages gets a block whose pages come only as they are touched.
#include "platform/memory.h"

#include <cstddef>

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

constexpr std::size_t kPageSize = 4096;
// Blocks ready or under way at most: what a fill takes while one is made, and all that
// stays committed beyond its need when it ends.
constexpr std::size_t kAhead = 2;

void* Commit(std::size_t size) {
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

class ReadyBlocks {
public:
    // A ready block of kLargeBlockSize, or nullptr; either way another is made ready.
    void* Take() {
        void* block = nullptr;
        bool start = false;
        ::AcquireSRWLockExclusive(&m_lock);
        if (m_readyCount > 0)
            block = m_ready[--m_readyCount];
        if (m_readyCount + m_underWay < kAhead) {
            ++m_underWay;
            start = true;
        }
        ::ReleaseSRWLockExclusive(&m_lock);
        if (start && !::TrySubmitThreadpoolCallback(&ReadyBlocks::MakeOne, this, nullptr)) {
            ::AcquireSRWLockExclusive(&m_lock);
            --m_underWay;
            ::ReleaseSRWLockExclusive(&m_lock);
        }
        return block;
    }

private:
    static void CALLBACK MakeOne(PTP_CALLBACK_INSTANCE, void* context) {
        auto* self = static_cast<ReadyBlocks*>(context);
        auto* block = static_cast<volatile char*>(Commit(kLargeBlockSize));
        if (block) {
            for (std::size_t at = 0; at < kLargeBlockSize; at += kPageSize)
                block[at] = 0;
        }
        ::AcquireSRWLockExclusive(&self->m_lock);
        --self->m_underWay;
        if (block)  // else no memory to spare now: the next request commits its own
            self->m_ready[self->m_readyCount++] = const_cast<char*>(block);
        ::ReleaseSRWLockExclusive(&self->m_lock);
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    void* m_ready[kAhead] = {};  // ready and under way together stay within kAhead
    std::size_t m_readyCount = 0;
    std::size_t m_underWay = 0;
};

// Never destroyed: a work item may still be under way as the process ends.
ReadyBlocks& Ready() {
    static auto* ready = new ReadyBlocks;
    return *ready;
}

}  // namespace

void* AllocateLargeBlock(std::size_t size, Pages pages) {
    if (pages == Pages::Huge && size == kLargeBlockSize) {
        if (void* block = Ready().Take())
            return block;
    }
    return Commit(size);
}

void FreeLargeBlock(void* block, std::size_t) {
    if (block)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
