// The half-float conversions both engines read their weights with: exact one
// way, rounding to nearest even the other, subnormals included.
#include "engines/core/HalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

using namespace core;

namespace {

TEST(HalfFloatTest, RoundsToNearestEven)
{
    EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048.0f), 0x3c00);   // halfway, stays even
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048.0f), 0x3c02);   // halfway, rounds up to even
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);                // overflows to infinity
    EXPECT_EQ(floatToHalf(5.9604644775390625e-08f), 0x0001); // smallest subnormal
    for (uint32_t h = 0; h < 0x7c00; h += 7)
        EXPECT_EQ(floatToHalf(halfToFloat(uint16_t(h))), h);
}

TEST(HalfFloatTest, EveryHalfSurvivesTheRoundTripAndNaNStaysNaN)
{
    for (uint32_t h = 0; h <= 0xffff; ++h) {
        const float value = halfToFloat(uint16_t(h));
        if ((h & 0x7fffu) > 0x7c00u) {
            ASSERT_TRUE(std::isnan(value)) << std::hex << h;
            ASSERT_GT(floatToHalf(value) & 0x7fffu, 0x7c00u) << std::hex << h;
        } else {
            ASSERT_EQ(floatToHalf(value), h) << std::hex << h;
        }
    }
}

TEST(HalfFloatTest, ValuesBetweenTwoHalvesGoToTheNearerAndTiesToTheEvenOne)
{
    // Every pair of neighbouring finite halves, subnormals included: the
    // midpoint is exact in single precision.
    for (uint32_t h = 0; h < 0x7bff; ++h) {
        const float low = halfToFloat(uint16_t(h));
        const float high = halfToFloat(uint16_t(h + 1));
        const float middle = (low + high) / 2.0f;
        ASSERT_EQ(floatToHalf(middle), (h & 1u) ? h + 1 : h) << std::hex << h;
        ASSERT_EQ(floatToHalf(std::nextafter(middle, low)), h) << std::hex << h;
        ASSERT_EQ(floatToHalf(std::nextafter(middle, high)), h + 1) << std::hex << h;
        ASSERT_EQ(floatToHalf(-middle), ((h & 1u) ? h + 1 : h) | 0x8000u) << std::hex << h;
    }
}

TEST(HalfFloatTest, ReadsSpecialValuesExactly)
{
    EXPECT_EQ(halfToFloat(0x0001), 5.9604644775390625e-08f); // smallest subnormal
    EXPECT_EQ(halfToFloat(0x03ff), 6.0975551605224609e-05f); // largest subnormal
    EXPECT_EQ(halfToFloat(0x0400), 6.103515625e-05f);        // smallest normal
    EXPECT_EQ(halfToFloat(0x7bff), 65504.0f);
    EXPECT_EQ(halfToFloat(0x7c00), INFINITY);
    EXPECT_EQ(halfToFloat(0xfc00), -INFINITY);
    EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x8000)), 0x80000000u); // negative zero
}

} // namespace
