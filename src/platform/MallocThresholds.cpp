#include "platform/MallocThresholds.h"

#include <malloc.h>

void MallocThresholds::applySteadyState()
{
    // glibc's own ceilings for the bounds it adjusts: blocks below 32 MB come
    // from the heap, and up to twice that stays free at its top before it is
    // given back.
    constexpr int mapThreshold = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * mapThreshold);
}
