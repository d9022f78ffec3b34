// Large blocks of memory straight from the system, for data that fills megabytes at a time.
#pragma once

#include <cstddef>

namespace platform {

// The size large blocks come in (one huge page where the system has them).
inline constexpr std::size_t kLargeBlockSize = std::size_t{2} << 20;

// The pages a large block asks for. Huge pages cost fewer page faults, but each is faulted
// in whole at its first touch: a block that may stay mostly unused asks for small ones.
enum class Pages { Small, Huge };

// A zeroed, writable block of `size` bytes (a multiple of kLargeBlockSize), placed so the
// system may back it with huge pages when `pages` asks for them; nullptr when the system
// has no memory for it. Small pages are faulted in only as they are touched.
void* AllocateLargeBlock(std::size_t size, Pages pages = Pages::Huge);
// Gives a block of AllocateLargeBlock back; `size` as it was asked for.
void FreeLargeBlock(void* block, std::size_t size);

}  // namespace platform
