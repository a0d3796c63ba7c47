#include "engines/core/CpuLevel.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace core {

namespace {

#if defined(__x86_64__)
constexpr long kRequestStatePermission = 0x1023; // ARCH_REQ_XCOMP_PERM
constexpr long kTileDataFeature = 18;            // XFEATURE_XTILEDATA

/// AMX-TILE with its 8-bit and bfloat16 products and AVX512-BF16 (which makes
/// the bfloat16 parts) in the processor, and the tiles' state granted by the
/// kernel: Linux hands it out per process on request.
bool tilesUsable()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool bf16 = (edx >> 22) & 1u, tile = (edx >> 24) & 1u, int8 = (edx >> 25) & 1u;
    if (!__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool avx512Bf16 = (eax >> 5) & 1u;
    return tile && int8 && bf16 && avx512Bf16
        && syscall(SYS_arch_prctl, kRequestStatePermission, kTileDataFeature) == 0;
}
#endif

CpuLevel detectLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma")) {
#if defined(__x86_64__)
        if (tilesUsable())
            return CpuLevel::Amx;
#endif
        return CpuLevel::Avx512;
    }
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
    case CpuLevel::Amx:
        return "AMX";
    case CpuLevel::Avx512:
        return "AVX512";
    case CpuLevel::Avx2:
        return "AVX2";
    case CpuLevel::Portable:
        break;
    }
    return "Portable";
}

std::vector<CpuLevel> vectorLevels()
{
    return {CpuLevel::Avx2, CpuLevel::Avx512, CpuLevel::Amx};
}

} // namespace core
