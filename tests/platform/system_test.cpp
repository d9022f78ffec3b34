// What each platform implements over its own system: the application's name and large
// memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "platform/msgbox.h"

TEST(System, ApplicationIsNamedAfterTheExecutableWithoutExtension) {
    // The expected name is that of the test executable, so renaming the executable means changing
    // it here too.
    EXPECT_EQ(AfxGetAppName(), "platform_core_tests");
}

TEST(System, LargeBlocksAreZeroedWritableAndApart) {
    const std::size_t size = 2 * platform::kLargeBlockSize;
    auto* a = static_cast<unsigned char*>(platform::AllocateLargeBlock(size));
    auto* b = static_cast<unsigned char*>(platform::AllocateLargeBlock(platform::kLargeBlockSize));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The ends are exclusive, so blocks that touch are still apart.
    EXPECT_TRUE(a + size <= b || b + platform::kLargeBlockSize <= a);
    for (std::size_t at : {std::size_t{0}, size / 2, size - 1})
        EXPECT_EQ(a[at], 0) << at;
    // Both blocks are filled before either is checked, so a write to `b` that reached the end of
    // `a` would show.
    std::memset(a, 0xAB, size);
    std::memset(b, 0xCD, platform::kLargeBlockSize);
    EXPECT_EQ(a[size - 1], 0xAB);
    EXPECT_EQ(b[0], 0xCD);
    // Each block is given back with the size it was allocated with.
    platform::FreeLargeBlock(a, size);
    platform::FreeLargeBlock(b, platform::kLargeBlockSize);
    platform::FreeLargeBlock(nullptr, 0);  // nothing to give back
}
