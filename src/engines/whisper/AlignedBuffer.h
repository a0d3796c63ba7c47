/*
 * Hands out 64-byte aligned heap memory as a move-only value whose unique_ptr gives the block back
 * through std::free.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace whisper {

/// A heap block aligned for vector loads; owns its bytes, moves but never copies.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(size_t bytes)
        : m_size(bytes)
    {
        // std::aligned_alloc wants a multiple of the alignment: 100 bytes become 128. Zero bytes
        // still take one 64-byte unit, so data() is non-null here too.
        const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        m_data.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded ? rounded : kAlignment)));
        if (!m_data)
            throw std::bad_alloc();
    }

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    static constexpr size_t kAlignment = 64;
    struct Free
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

} // namespace whisper
