#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

/// Zeroed memory aligned to 64 bytes, owned and movable. Large blocks come
/// straight from the kernel, asking for huge pages: the weights are streamed
/// once per token and small pages would cost a TLB miss every 4 KiB.
class AlignedMemory
{
public:
    AlignedMemory() = default;
    explicit AlignedMemory(size_t bytes);
    ~AlignedMemory();
    AlignedMemory(AlignedMemory&& other) noexcept;
    AlignedMemory& operator=(AlignedMemory&& other) noexcept;
    AlignedMemory(const AlignedMemory&) = delete;
    AlignedMemory& operator=(const AlignedMemory&) = delete;

    /// Gives a large block's pages back to the kernel while it stays usable:
    /// it then reads as zeros and costs memory again only where it is
    /// written. A block from the heap (under 4 MB) keeps its pages and bytes.
    void discard();

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

    template <typename T>
    T* as()
    {
        return reinterpret_cast<T*>(m_data);
    }
    template <typename T>
    const T* as() const
    {
        return reinterpret_cast<const T*>(m_data);
    }

private:
    void free();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0; // bytes mapped, 0 when from the heap
};

} // namespace core
