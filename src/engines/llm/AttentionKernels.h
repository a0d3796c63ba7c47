#pragma once

#include <cstdint>

namespace llm {

class KvCache;

namespace kernels {

/// Up to 16 query vectors of one key-value head, held transposed: lane i of
/// row d is element d of query i. Attending keeps a running softmax per lane
/// (flash attention), so the keys and values are read once per tile.
struct QueryTile
{
    static constexpr int kLanes = 16;
    int headDim = 0;
    int lanes = 0;                 // queries in use
    float* queries = nullptr;      // [headDim][16], already scaled by 1 / sqrt(headDim)
    int64_t lastKey[kLanes] = {};  // the last position each query may see
    float* output = nullptr;       // [headDim][16]: the attended values
};

/// Attends the queries of `tile` to positions [0, max lastKey] of one head
/// of one layer of the 8-bit cache. `scratch` holds 2 * 16 * headDim floats.
void attend(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch);

} // namespace kernels
} // namespace llm
