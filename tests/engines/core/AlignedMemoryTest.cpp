// Aligned memory: every block starts on a 64-byte boundary and comes zeroed,
// whether it is from the heap or mapped in huge pages.
#include "engines/core/AlignedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

using namespace core;

namespace {

// The size must be above zero, since the tests write to the byte at size() - 1.
struct SizeCase
{
    const char* name;
    size_t bytes;
};

class AlignedMemoryTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(AlignedMemoryTest, IsAlignedZeroedAndMovesItsBlock)
{
    AlignedMemory memory(GetParam().bytes);
    ASSERT_NE(memory.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()) % 64, 0u);
    EXPECT_EQ(memory.size(), GetParam().bytes);
    EXPECT_TRUE(std::all_of(memory.data(), memory.data() + memory.size(), [](uint8_t b) { return b == 0; }));

    // Marks the last byte: finding it at the same address after the move shows that the block was
    // handed over and not copied.
    memory.data()[memory.size() - 1] = 7;
    const uint8_t* block = memory.data();
    AlignedMemory moved(std::move(memory));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.data()[moved.size() - 1], 7);
    // The source must end up empty, with neither the pointer nor the size left behind.
    EXPECT_EQ(memory.data(), nullptr);
    EXPECT_EQ(memory.size(), 0u);
}

TEST_P(AlignedMemoryTest, StaysUsableAfterItsPagesAreGivenBack)
{
    AlignedMemory memory(GetParam().bytes);
    std::fill(memory.data(), memory.data() + memory.size(), uint8_t(5));
    const uint8_t* block = memory.data();
    // Address and size survive, but the contents may not, so a caller has to fill the block again
    // before reading it.
    memory.discard();
    EXPECT_EQ(memory.data(), block);
    EXPECT_EQ(memory.size(), GetParam().bytes);
    // A mapped block reads as zeros again; one from the heap keeps its bytes.
    const uint8_t expected = GetParam().bytes >= (size_t(4) << 20) ? 0 : 5;
    // The threshold is 4 MiB, or 4,194,304 bytes: sizes 1 and 1000 expect 5, and 4,194,307 expects
    // 0.
    EXPECT_TRUE(std::all_of(memory.data(), memory.data() + memory.size(), [&](uint8_t b) { return b == expected; }));
    memory.data()[memory.size() - 1] = 9;
    EXPECT_EQ(memory.data()[memory.size() - 1], 9);
}

// 1000 is 15 × 64 + 40, and the last size ends 3 bytes past 4 MiB, so neither fills whole units.
INSTANTIATE_TEST_SUITE_P(Sizes, AlignedMemoryTest,
                         ::testing::Values(SizeCase{"OneByte", 1}, SizeCase{"NotAMultipleOf64", 1000},
                                           SizeCase{"MappedInHugePages", (size_t(4) << 20) + 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
