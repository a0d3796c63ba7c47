#include "platform/MallocThresholds.h"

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

// Grows the heap by `step` at once and asks for huge pages over what it added.
// Only the pages touched are taken; what is never used costs address space.
void growHeapInHugePages(std::size_t step)
{
    mallopt(M_TOP_PAD, int(step)); // every later growth takes this much at once too
    char* const before = static_cast<char*>(sbrk(0));
    void* volatile const block = std::malloc(256 * 1024); // volatile: a block never used may be left out
    char* const after = static_cast<char*>(sbrk(0));
    std::free(block);
    // A heap that could not grow in place was mapped elsewhere: nothing to ask for.
    if (before == reinterpret_cast<char*>(-1) || after <= before)
        return;
    char* const first = hugePageAbove(before);
    char* const end = hugePageBelow(after);
    if (end > first)
        madvise(first, std::size_t(end - first), MADV_HUGEPAGE);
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
    growHeapInHugePages(2 * mapThreshold);
}
