#pragma once

#include <cstdint>

// The processor's matrix tiles (AMX) as both engines' tile kernels set them
// up: palette 1, eight tiles of 64-byte rows. Only where the CPU level is
// Amx (the kernel has granted the tiles' state). The instructions are issued
// through asm that reads the whole configuration: GCC 12's own loadconfig
// builtin takes one that reads nothing and drops the stores into it.
namespace core::tiles {

/// Configures tiles 0 to 7, tile t with `rows[t]` rows (1 to 16) of 64 bytes.
void configure(const uint8_t (&rows)[8]);
/// Gives the tiles' state back, so a thread that is done holds none.
void release();

} // namespace core::tiles
