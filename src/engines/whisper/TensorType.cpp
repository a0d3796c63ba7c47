/*
 * Expands rows of stored weights into floats, one block at a time for the q-types. blockElements
 * and blockBytes give a block's shape; rowBytes sizes a row from them, and dequantizeRow steps
 * through the row by the byte size and hands each block to the helper for its format. The offsets
 * inside the helpers and the sums in blockBytes must describe the same layout, or blocks after the
 * first are read from the wrong place. Nothing here keeps state between calls.
 */
#include "engines/whisper/TensorType.h"

#include "engines/core/HalfFloat.h"

#include <cstring>

namespace whisper {

namespace {

constexpr int kBlock = 32;

uint16_t readU16(const uint8_t* p)
{
    // Copying the bytes works at any address, where a cast pointer would need an aligned one; the
    // value is taken in the machine's own byte order.
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t readU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void dequantizeQ4_0(const uint8_t* b, float* out)
{
    const float d = core::halfToFloat(readU16(b));
    const uint8_t* qs = b + 2;
    for (int j = 0; j < kBlock / 2; ++j) {
        // The nibble's 0..15 becomes -8..7 before scaling. With d = 0.5, byte 0xf3 gives (3 - 8) *
        // 0.5 = -2.5 at j and (15 - 8) * 0.5 = 3.5 at j + 16.
        out[j] = float(int(qs[j] & 0x0f) - 8) * d;
        out[j + kBlock / 2] = float(int(qs[j] >> 4) - 8) * d;
    }
}

void dequantizeQ4_1(const uint8_t* b, float* out)
{
    const float d = core::halfToFloat(readU16(b));
    const float m = core::halfToFloat(readU16(b + 2));
    const uint8_t* qs = b + 4;
    for (int j = 0; j < kBlock / 2; ++j) {
        out[j] = float(qs[j] & 0x0f) * d + m;
        out[j + kBlock / 2] = float(qs[j] >> 4) * d + m;
    }
}

// The fifth bits of elements j and j + 16.
int highBit(uint32_t qh, int element) { return int((qh >> element) & 1u) << 4; }

void dequantizeQ5_0(const uint8_t* b, float* out)
{
    const float d = core::halfToFloat(readU16(b));
    const uint32_t qh = readU32(b + 2);
    const uint8_t* qs = b + 6;
    for (int j = 0; j < kBlock / 2; ++j) {
        // highBit returns 0 or 16, so the OR gives 0..31 and the subtraction -16..15: nibble 5
        // becomes 21 - 16 = 5 with its bit set and 5 - 16 = -11 without.
        out[j] = float((int(qs[j] & 0x0f) | highBit(qh, j)) - 16) * d;
        out[j + kBlock / 2] = float((int(qs[j] >> 4) | highBit(qh, j + kBlock / 2)) - 16) * d;
    }
}

void dequantizeQ5_1(const uint8_t* b, float* out)
{
    const float d = core::halfToFloat(readU16(b));
    const float m = core::halfToFloat(readU16(b + 2));
    const uint32_t qh = readU32(b + 4);
    const uint8_t* qs = b + 8;
    for (int j = 0; j < kBlock / 2; ++j) {
        out[j] = float(int(qs[j] & 0x0f) | highBit(qh, j)) * d + m;
        out[j + kBlock / 2] = float(int(qs[j] >> 4) | highBit(qh, j + kBlock / 2)) * d + m;
    }
}

void dequantizeQ8_0(const uint8_t* b, float* out)
{
    const float d = core::halfToFloat(readU16(b));
    // Read as signed, byte 0xff counts as -1; unsigned it would be 255.
    const auto* qs = reinterpret_cast<const int8_t*>(b + 2);
    for (int j = 0; j < kBlock; ++j)
        out[j] = float(qs[j]) * d;
}

} // namespace

// The numbering has gaps: 4 and 5 give none, just like negative or larger unknown codes.
std::optional<TensorType> tensorTypeFromCode(int32_t code)
{
    switch (code) {
    case 0: return TensorType::F32;
    case 1: return TensorType::F16;
    case 2: return TensorType::Q4_0;
    case 3: return TensorType::Q4_1;
    case 6: return TensorType::Q5_0;
    case 7: return TensorType::Q5_1;
    case 8: return TensorType::Q8_0;
    default: return std::nullopt;
    }
}

const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::F32: return "f32";
    case TensorType::F16: return "f16";
    case TensorType::Q4_0: return "q4_0";
    case TensorType::Q4_1: return "q4_1";
    case TensorType::Q5_0: return "q5_0";
    case TensorType::Q5_1: return "q5_1";
    case TensorType::Q8_0: return "q8_0";
    }
    return "unknown";
}

int64_t blockElements(TensorType type)
{
    return (type == TensorType::F32 || type == TensorType::F16) ? 1 : kBlock;
}

size_t blockBytes(TensorType type)
{
    switch (type) {
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::Q4_0: return 2 + 16;
    case TensorType::Q4_1: return 2 + 2 + 16;
    case TensorType::Q5_0: return 2 + 4 + 16;
    case TensorType::Q5_1: return 2 + 2 + 4 + 16;
    case TensorType::Q8_0: return 2 + 32;
    }
    return 0;
}

size_t rowBytes(TensorType type, int64_t elements)
{
    // The division drops a partial block: 64 elements of q4_0 take 2 * 18 = 36 bytes, while 40
    // would count as one block of 18.
    return size_t(elements / blockElements(type)) * blockBytes(type);
}

void dequantizeRow(TensorType type, const uint8_t* row, float* out, int64_t elements)
{
    switch (type) {
    case TensorType::F32:
        std::memcpy(out, row, size_t(elements) * sizeof(float));
        return;
    case TensorType::F16:
        for (int64_t i = 0; i < elements; ++i)
            out[i] = core::halfToFloat(readU16(row + 2 * i));
        return;
    default:
        break;
    }
    const size_t bytes = blockBytes(type);
    for (int64_t block = 0; block < elements / kBlock; ++block) {
        const uint8_t* b = row + size_t(block) * bytes;
        float* o = out + block * kBlock;
        switch (type) {
        case TensorType::Q4_0: dequantizeQ4_0(b, o); break;
        case TensorType::Q4_1: dequantizeQ4_1(b, o); break;
        case TensorType::Q5_0: dequantizeQ5_0(b, o); break;
        case TensorType::Q5_1: dequantizeQ5_1(b, o); break;
        case TensorType::Q8_0: dequantizeQ8_0(b, o); break;
        default: break;
        }
    }
}

} // namespace whisper
