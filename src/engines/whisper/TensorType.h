#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace whisper {

/// Element types of the model file, numbered as the file stores them.
/// The q-types pack 32 weights per block:
///   q4_0: f16 scale d, 16 bytes of nibbles;             w = (q - 8) * d
///   q4_1: f16 scale d, f16 minimum m, 16 bytes;           w = q * d + m
///   q5_0: f16 d, 32 high bits, 16 bytes of low nibbles;   w = (q - 16) * d
///   q5_1: f16 d, f16 m, 32 high bits, 16 bytes;           w = q * d + m
///   q8_0: f16 d, 32 signed bytes;                          w = q * d
/// Byte j of the nibbles holds element j in its low half and element j + 16
/// in its high half; bit j of the high bits is the fifth bit of element j.
enum class TensorType : int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

/// The type for a stored type number, or none when the number names no type
/// this engine reads.
std::optional<TensorType> tensorTypeFromCode(int32_t code);

const char* tensorTypeName(TensorType type);

/// Elements per block: 1 for f32 and f16, 32 for the q-types.
int64_t blockElements(TensorType type);

/// Bytes per block.
size_t blockBytes(TensorType type);

/// Bytes of a row of `elements` values; `elements` must be a whole number of blocks.
size_t rowBytes(TensorType type, int64_t elements);

/// Expands `elements` stored values (a whole number of blocks) into floats.
void dequantizeRow(TensorType type, const uint8_t* row, float* out, int64_t elements);

} // namespace whisper
