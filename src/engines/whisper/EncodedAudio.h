#pragma once

#include "engines/core/AlignedMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace whisper {

/// One window after the encoder: its states and, for each decoder layer, the
/// cross-attention keys and values computed from them once per window.
/// Keys and values are kept as half floats, which halves the memory of the
/// windows decoded side by side, and transposed per head (one row of
/// `frames` values per head dimension), so that a decoding step reads them
/// in long contiguous runs. They are one block of memory that the encoder's
/// threads write, each its own rows: it is first touched there, in parallel
/// and in huge pages, not zeroed on one thread beforehand.
struct EncodedAudio
{
    int frames = 0; // audio positions (n_audio_ctx)
    int width = 0;  // n_state = heads x head size
    std::vector<float> states;          // [frames, width] encoder output
    int layers = 0; // n_text_layer
    /// Half floats: the keys [layers, width, frames] (head h, dimension d at
    /// row h * headSize + d), then the values, shaped alike.
    core::AlignedMemory crossCache;

    /// Half floats of the keys (or values) of every layer.
    size_t halvesPerSide() const { return size_t(layers) * size_t(width) * size_t(frames); }

    /// Rows of `frames` keys (values) for the dimensions of one head, from its first.
    const uint16_t* keys(int layer, int64_t firstDimension) const
    {
        return crossCache.as<uint16_t>() + (size_t(layer) * width + size_t(firstDimension)) * frames;
    }
    const uint16_t* values(int layer, int64_t firstDimension) const { return keys(layer, firstDimension) + halvesPerSide(); }
    uint16_t* keys(int layer, int64_t firstDimension)
    {
        return crossCache.as<uint16_t>() + (size_t(layer) * width + size_t(firstDimension)) * frames;
    }
    uint16_t* values(int layer, int64_t firstDimension) { return keys(layer, firstDimension) + halvesPerSide(); }
};

} // namespace whisper
