/*
 * Converts between half and single precision by moving the sign, exponent and mantissa fields with
 * integer arithmetic, so the floating-point rounding mode has no effect.
 */
#include "engines/whisper/Float16.h"

#include <bit>

namespace whisper {

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15: 0x3c00 has exponent 15, which
        // becomes 127 and gives 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it into a single-precision normal number.
        uint32_t shift = 0;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3ffu;
        // Mantissa 1 needs ten shifts, so its exponent field is 113 - 10 = 103, which is 2^-24.
        bits = sign | ((113u - shift) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xffu;
    uint32_t mantissa = bits & 0x7fffffu;
    // A NaN stays a NaN but loses its payload.
    if (exponent == 0xff)
        return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    const int unbiased = int(exponent) - 127;
    if (unbiased > 15)
        return uint16_t(sign | 0x7c00u);
    if (unbiased >= -14) {
        uint32_t half = (uint32_t(unbiased + 15) << 10) | (mantissa >> 13);
        const uint32_t rest = mantissa & 0x1fffu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
            ++half; // may carry into the exponent, which is the right result
        return uint16_t(sign | half);
    }
    // Magnitudes below 2^-25 round to signed zero; 2^-25 itself goes on as a tie, which also ends
    // at zero.
    if (unbiased < -25)
        return sign;
    // Subnormal half.
    mantissa |= 0x800000u;
    // The shift runs from 14 to 24, so the 32-bit masks below stay in range.
    const int shift = -unbiased - 14 + 13;
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

} // namespace whisper
