#pragma once

#include <cstdint>

// The tile instructions both engines' tile kernels issue besides their own
// products, by register number (GCC's macros take only literals), with the
// memory they read and write made known to the compiler: the stores that
// fill a buffer must come before its load. Only between configure() and
// release() of core/TileConfig.h.
namespace core::tiles {

template <int T>
inline void zero()
{
    asm volatile("tilezero %%tmm%c0" : : "i"(T));
}

template <int T>
inline void load(const void* base, int64_t stride)
{
    asm volatile("tileloadd (%0,%1,1), %%tmm%c2" : : "r"(base), "r"(stride), "i"(T) : "memory");
}

template <int T>
inline void store(void* base, int64_t stride)
{
    asm volatile("tilestored %%tmm%c2, (%0,%1,1)" : : "r"(base), "r"(stride), "i"(T) : "memory");
}

} // namespace core::tiles
