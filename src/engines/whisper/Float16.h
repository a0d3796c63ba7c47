#pragma once

#include <cstdint>

namespace whisper {

/// IEEE 754 half precision to single precision, exact for every value
/// (subnormals, infinities and NaN included).
float halfToFloat(uint16_t half);

/// Single precision to half precision, rounding to nearest even.
uint16_t floatToHalf(float value);

} // namespace whisper
