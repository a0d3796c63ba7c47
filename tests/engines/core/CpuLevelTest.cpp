// The kernels' CPU level: tests lower it, and nothing raises it past what the
// processor runs.
#include "engines/core/CpuLevel.h"

#include <gtest/gtest.h>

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

} // namespace
