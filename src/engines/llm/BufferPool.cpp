/*
 * Lends aligned memory and takes it back for reuse. acquire wraps a block in a Buffer, whose
 * destructor or move assignment hands it to giveBack, which caches or frees it. One mutex guards
 * the size-ordered cache, its limit and both byte counts. Buffers keep a plain pointer to their
 * pool, so the pool must outlive them.
 */
#include "engines/llm/BufferPool.h"

#include <utility>

namespace llm {

BufferPool::Buffer::Buffer(BufferPool* pool, core::AlignedMemory memory)
    : m_pool(pool)
    , m_memory(std::move(memory))
{
}

BufferPool::Buffer::~Buffer()
{
    // Default-constructed and moved-from buffers have no pool, so a block is returned once.
    if (m_pool && m_memory.data())
        m_pool->giveBack(std::move(m_memory));
}

BufferPool::Buffer::Buffer(Buffer&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr))
    , m_memory(std::move(other.m_memory))
{
}

BufferPool::Buffer& BufferPool::Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other) {
        // The block held so far must go back before it is overwritten, or activeBytes would keep
        // counting it.
        if (m_pool && m_memory.data())
            m_pool->giveBack(std::move(m_memory));
        m_pool = std::exchange(other.m_pool, nullptr);
        m_memory = std::move(other.m_memory);
    }
    return *this;
}

BufferPool& BufferPool::shared()
{
    static BufferPool pool;
    return pool;
}

BufferPool::Buffer BufferPool::acquire(size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // Reuse a cached buffer that is big enough but not more than twice the size.
        const auto found = m_cached.lower_bound(bytes);
        // lower_bound finds the smallest block that fits; the cap stops a small request from tying
        // up a huge one. A request for 1000 bytes accepts blocks up to 6096.
        if (found != m_cached.end() && found->first <= 2 * bytes + 4096) {
            core::AlignedMemory memory = std::move(found->second);
            m_cached.erase(found);
            m_cachedBytes -= memory.size();
            m_activeBytes += memory.size();
            return Buffer(this, std::move(memory));
        }
    }
    // Allocation happens outside the lock, and the bytes are counted once the block exists.
    core::AlignedMemory memory(bytes);
    std::lock_guard lock(m_mutex);
    m_activeBytes += memory.size();
    return Buffer(this, std::move(memory));
}

void BufferPool::giveBack(core::AlignedMemory memory)
{
    std::lock_guard lock(m_mutex);
    m_activeBytes -= memory.size();
    if (m_cachedBytes + memory.size() > m_limit)
        return; // freed here, outside the cache
    m_cachedBytes += memory.size();
    m_cached.emplace(memory.size(), std::move(memory));
}

void BufferPool::setCacheLimit(size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_limit = bytes;
    trimTo(bytes);
}

size_t BufferPool::cacheLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

void BufferPool::clearCache()
{
    std::lock_guard lock(m_mutex);
    trimTo(0);
}

// Callers must already hold m_mutex, which is not recursive. Dropping the largest blocks first
// reaches the target in few frees.
void BufferPool::trimTo(size_t bytes)
{
    while (m_cachedBytes > bytes && !m_cached.empty()) {
        auto largest = std::prev(m_cached.end());
        m_cachedBytes -= largest->second.size();
        m_cached.erase(largest);
    }
}

size_t BufferPool::cachedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_cachedBytes;
}

size_t BufferPool::activeBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_activeBytes;
}

} // namespace llm
