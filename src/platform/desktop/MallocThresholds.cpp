#include "platform/desktop/MallocThresholds.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uintptr_t hugePageSize = 2 * 1024 * 1024;

char* hugePageAbove(char* at)
{
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + hugePageSize - 1) & ~(hugePageSize - 1));
}

char* hugePageBelow(char* at)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(hugePageSize - 1));
}

// Grows the heap by `step` unless its free top is already as long as the
// largest block it gives, then asks for huge pages over that top. Only the
// pages touched are taken; what is never used costs address space.
void growHeapInHugePages(std::size_t step, std::size_t mapThreshold)
{
    mallopt(M_TOP_PAD, int(step)); // every later growth takes this much at once too
    // A block longer than the free top makes the heap grow; one that fits is cut from the top.
    const std::size_t size = std::min(mallinfo2().keepcost + 256 * 1024, mapThreshold - 1);
    void* volatile const block = std::malloc(size); // volatile: a block never used may be left out
    char* const taken = static_cast<char*>(block);
    std::free(block);
    char* const end = static_cast<char*>(sbrk(0));
    const std::size_t top = mallinfo2().keepcost;
    // Only a heap whose top ends at the break, where the block just went back to it.
    if (!taken || end == reinterpret_cast<char*>(-1) || taken < end - top || taken >= end)
        return;
    char* const first = hugePageAbove(end - top);
    char* const last = hugePageBelow(end);
    if (last > first)
        madvise(first, std::size_t(last - first), MADV_HUGEPAGE);
}

} // namespace

void MallocThresholds::applySteadyState()
{
    // glibc's own ceilings for the bounds it adjusts: blocks below 32 MB come
    // from the heap, and up to twice that stays free at its top before it is
    // given back.
    constexpr int mapThreshold = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * mapThreshold);
    growHeapInHugePages(2 * mapThreshold, mapThreshold);
}
