/*
 * Owns one zero-filled block of memory, aligned to at least 64 bytes and passed on by moving.
 * Sizes from 4 MiB up are mapped from the kernel with huge pages requested; smaller ones come from
 * the heap. A non-zero m_mapped marks a mapping, and free() and discard() go by it.
 */
#include "engines/core/AlignedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace core {

namespace {
constexpr size_t kAlignment = 64;
constexpr size_t kMapThreshold = size_t(4) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
} // namespace

AlignedMemory::AlignedMemory(size_t bytes)
    : m_size(bytes)
{
    if (bytes >= kMapThreshold) {
        // Rounded up to whole 2 MiB units, so 5 MiB maps 6 MiB, while m_size keeps the size asked
        // for. Anonymous pages start zeroed and need no memset.
        m_mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, m_mapped, MADV_HUGEPAGE);
        m_data = static_cast<uint8_t*>(p);
        return;
    }
    // aligned_alloc is given a multiple of the alignment: 100 bytes become 128, and 0 still gets
    // 64.
    const size_t rounded = std::max(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment);
    m_data = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
    if (!m_data)
        throw std::bad_alloc();
    std::memset(m_data, 0, rounded);
}

AlignedMemory::~AlignedMemory()
{
    free();
}

AlignedMemory::AlignedMemory(AlignedMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, 0))
{
}

AlignedMemory& AlignedMemory::operator=(AlignedMemory&& other) noexcept
{
    if (this != &other) {
        free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void AlignedMemory::discard()
{
    // Gives the pages back but keeps the address range: the next read finds zeros. A heap block
    // keeps its contents.
    if (m_mapped)
        ::madvise(m_data, m_mapped, MADV_DONTNEED);
}

void AlignedMemory::free()
{
    if (!m_data)
        return;
    if (m_mapped)
        ::munmap(m_data, m_mapped);
    else
        std::free(m_data);
    m_data = nullptr;
}

} // namespace core
