#pragma once

#include <string>
#include <vector>

// The instruction sets the engines' kernels come in. Every kernel has a
// portable form and forms for the levels above it; the level in use is
// chosen once from what the processor runs, and tests lower it to compare
// each form with the portable one on this machine.
namespace core {

enum class CpuLevel { Portable, Avx2, Avx512, Amx };

/// The best level this processor runs: Avx2 with FMA and F16C, Avx512 with
/// the BW, VL and VNNI parts as well, Amx with the tiles and their 8-bit and
/// bfloat16 products (and AVX512-BF16) besides, once the kernel has granted this process the tiles'
/// state (without that grant the first tile instruction would kill it, so
/// a refusal leaves the level at Avx512).
CpuLevel bestLevel();
/// Sets the level every kernel uses from now on; never above bestLevel().
void useLevel(CpuLevel level);
/// The level in use (bestLevel() unless a test lowered it).
CpuLevel currentLevel();
/// Whether the level in use reaches `level`.
inline bool runs(CpuLevel level)
{
    return currentLevel() >= level;
}
std::string levelName(CpuLevel level);
/// Every level above Portable, lowest first: the levels the tests compare
/// with the portable form (those the processor lacks they skip).
std::vector<CpuLevel> vectorLevels();

} // namespace core
