#pragma once

#include "engines/core/AlignedMemory.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace llm {

/// The runtime's scratch memory: key-value cache blocks and activation
/// buffers come from here and go back here when a session ends, so the next
/// session reuses them. Returned buffers are kept up to the cache limit; a
/// buffer that would pass it is freed at once. clearCache() frees every
/// buffer not in use. Thread-safe.
class BufferPool
{
public:
    /// A buffer on loan; goes back to its pool when destroyed.
    class Buffer
    {
    public:
        Buffer() = default;
        ~Buffer();
        Buffer(Buffer&& other) noexcept;
        Buffer& operator=(Buffer&& other) noexcept;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        uint8_t* data() { return m_memory.data(); }
        const uint8_t* data() const { return m_memory.data(); }
        size_t size() const { return m_memory.size(); }
        template <typename T>
        T* as()
        {
            return m_memory.as<T>();
        }
        template <typename T>
        const T* as() const
        {
            return m_memory.as<T>();
        }

    private:
        friend class BufferPool;
        Buffer(BufferPool* pool, core::AlignedMemory memory);
        BufferPool* m_pool = nullptr;
        core::AlignedMemory m_memory;
    };

    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    /// The pool every session uses.
    static BufferPool& shared();

    /// A buffer of at least `bytes` (contents unspecified when reused).
    Buffer acquire(size_t bytes);

    /// Keeps at most `bytes` of returned buffers; frees the excess now.
    void setCacheLimit(size_t bytes);
    size_t cacheLimit() const;
    /// Frees every returned buffer.
    void clearCache();

    size_t cachedBytes() const;
    size_t activeBytes() const;

private:
    void giveBack(core::AlignedMemory memory);
    void trimTo(size_t bytes);

    mutable std::mutex m_mutex;
    std::multimap<size_t, core::AlignedMemory> m_cached;
    size_t m_cachedBytes = 0;
    size_t m_activeBytes = 0;
    size_t m_limit = SIZE_MAX;
};

} // namespace llm
