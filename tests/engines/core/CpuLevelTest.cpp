// The kernels' CPU level: tests lower it, and nothing raises it past what the
// processor runs.
#include "engines/core/CpuLevel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

using namespace core;

namespace {

class CpuLevelTest : public ::testing::Test
{
protected:
    void TearDown() override { useLevel(bestLevel()); }
};

TEST_F(CpuLevelTest, LowersToPortableAndNeverRisesAboveTheProcessor)
{
    useLevel(CpuLevel::Portable);
    EXPECT_EQ(currentLevel(), CpuLevel::Portable);
    EXPECT_FALSE(runs(CpuLevel::Avx2));
    useLevel(CpuLevel::Amx);
    EXPECT_EQ(currentLevel(), bestLevel());
    EXPECT_TRUE(runs(bestLevel()));
}

TEST_F(CpuLevelTest, TheTileLevelHoldsTheKernelsGrantOfTheTilesState)
{
    if (bestLevel() < CpuLevel::Amx)
        GTEST_SKIP() << "this processor, or its kernel, gives no tiles";
    // ARCH_GET_XCOMP_PERM: the extended states this process may use; the
    // tiles' data (XTILEDATA, state 18) must be among them before any tile
    // instruction runs, or the kernel kills the process.
    unsigned long features = 0;
    ASSERT_EQ(syscall(SYS_arch_prctl, 0x1022, &features), 0);
    EXPECT_TRUE(features & (1ul << 18));
    EXPECT_EQ(levelName(CpuLevel::Amx), "AMX");
}

TEST_F(CpuLevelTest, TheTestsCompareEveryLevelAbovePortable)
{
    const auto levels = vectorLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), CpuLevel::Avx2);
    EXPECT_EQ(levels.back(), CpuLevel::Amx);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
}

} // namespace
