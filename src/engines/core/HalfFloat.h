#pragma once

#include <bit>
#include <cstdint>

// Conversions of the two 16-bit float formats that model files store.
namespace core {

/// bfloat16 is the upper half of an IEEE single.
inline float bfloat16ToFloat(uint16_t value)
{
    return std::bit_cast<float>(uint32_t(value) << 16);
}

/// IEEE half to single, exact for every value: the exponent is rebiased by a
/// multiply, which also turns subnormal halves into normal singles.
inline float halfToFloat(uint16_t value)
{
    const uint32_t sign = uint32_t(value & 0x8000u) << 16;
    const uint32_t rest = value & 0x7fffu;
    if (rest >= 0x7c00u) // infinity or NaN
        return std::bit_cast<float>(sign | 0x7f800000u | ((rest & 0x3ffu) << 13));
    const float magnitude = std::bit_cast<float>(rest << 13) * 0x1p112f;
    return std::bit_cast<float>(sign | std::bit_cast<uint32_t>(magnitude));
}

/// Single to IEEE half, rounding to nearest even (used by the tests' writer).
inline uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u)
        return uint16_t(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    if (magnitude >= 0x477ff000u) // rounds past the largest half
        return uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) { // subnormal half: let the float adder round
        const float shifted = std::bit_cast<float>(magnitude) + 0.5f;
        return uint16_t(sign | uint16_t(std::bit_cast<uint32_t>(shifted) - 0x3f000000u));
    }
    const uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
    return uint16_t(sign | uint16_t((rounded - 0x38000000u) >> 13));
}

/// Single to bfloat16, rounding to nearest even.
inline uint16_t floatToBfloat16(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return uint16_t((bits >> 16) | 0x40u);
    return uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
}

} // namespace core
