/*
 * Checks that a large float buffer starts zeroed and page-aligned, that moving hands over its
 * memory and empties the source, and that the vector helper only reserves room.
 */
#include "analysis/LargeBuffer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <utility>

TEST (LargeBuffer, StartsZeroOnAPageAndMovesItsMemory)
{
    ombrex::LargeBuffer buffer (3 << 20);
    ASSERT_EQ (buffer.size(), (size_t) (3 << 20));
    EXPECT_EQ ((std::uintptr_t) buffer.data() % 4096, 0u);
    EXPECT_TRUE (std::all_of (buffer.begin(), buffer.end(), [] (float v) { return v == 0.0f; }));
    buffer[12345] = 1.5f;

    ombrex::LargeBuffer moved (std::move (buffer));
    // Reading the moved-from object is deliberate: size 0 and a null pointer show that it gave up
    // the memory.
    EXPECT_EQ (buffer.size(), 0u);
    EXPECT_EQ (buffer.data(), nullptr);
    EXPECT_EQ (moved[12345], 1.5f);
    buffer = std::move (moved);
    EXPECT_EQ (buffer[12345], 1.5f);
    EXPECT_EQ (ombrex::LargeBuffer (0).data(), nullptr);

    auto v = ombrex::LargeBuffer::vectorWithRoomFor (1 << 20);
    EXPECT_TRUE (v.empty());
    EXPECT_GE (v.capacity(), (size_t) (1 << 20));
}
