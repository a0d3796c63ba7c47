#include "engines/core/CpuLevel.h"

#include <algorithm>
#include <atomic>

namespace core {

namespace {

CpuLevel detectLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma"))
        return CpuLevel::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c"))
        return CpuLevel::Avx2;
#endif
    return CpuLevel::Portable;
}

std::atomic<CpuLevel>& activeLevel()
{
    static std::atomic<CpuLevel> level{bestLevel()};
    return level;
}

} // namespace

CpuLevel bestLevel()
{
    static const CpuLevel best = detectLevel();
    return best;
}

void useLevel(CpuLevel level)
{
    activeLevel().store(std::min(level, bestLevel()));
}

CpuLevel currentLevel()
{
    // Read before every kernel call: a relaxed load is all it needs.
    return activeLevel().load(std::memory_order_relaxed);
}

std::string levelName(CpuLevel level)
{
    switch (level) {
    case CpuLevel::Avx512:
        return "AVX512";
    case CpuLevel::Avx2:
        return "AVX2";
    case CpuLevel::Portable:
        break;
    }
    return "Portable";
}

} // namespace core
