/*
 * Builds the tile configuration in memory and loads it with one instruction, or releases the tiles
 * again; on targets other than x86-64 both calls do nothing.
 */
#include "engines/core/TileConfig.h"

namespace core::tiles {

namespace {

/// The 64-byte configuration `ldtilecfg` reads.
struct alignas(64) Config
{
    uint8_t palette = 1;
    uint8_t startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t bytesPerRow[16] = {};
    uint8_t rows[16] = {};
};

} // namespace

void configure(const uint8_t (&rows)[8])
{
#if defined(__x86_64__)
    Config config;
    // Entries 8 to 15 stay zero: palette 1 has eight tiles.
    for (int tile = 0; tile < 8; ++tile) {
        config.bytesPerRow[tile] = 64;
        config.rows[tile] = rows[tile];
    }
    asm volatile("ldtilecfg %0" : : "m"(config) : "memory");
#else
    (void)rows;
#endif
}

void release()
{
#if defined(__x86_64__)
    asm volatile("tilerelease" ::: "memory");
#endif
}

} // namespace core::tiles
