#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace whisper {

/// One window after the encoder: its states and, for each decoder layer, the
/// cross-attention keys and values computed from them once per window.
/// Keys and values are kept as half floats, which halves the memory of the
/// windows decoded side by side, and transposed per head (one row of
/// `frames` values per head dimension), so that a decoding step reads them
/// in long contiguous runs.
struct EncodedAudio
{
    int frames = 0; // audio positions (n_audio_ctx)
    int width = 0;  // n_state = heads x head size
    std::vector<float> states;          // [frames, width] encoder output
    std::vector<uint16_t> crossKeys;    // [n_text_layer, width, frames]: head h, dimension d at row h * headSize + d
    std::vector<uint16_t> crossValues;  // [n_text_layer, width, frames]

    /// Rows of `frames` keys (values) for the dimensions of one head, from its first.
    const uint16_t* keys(int layer, int64_t firstDimension) const
    {
        return crossKeys.data() + (size_t(layer) * width + size_t(firstDimension)) * frames;
    }
    const uint16_t* values(int layer, int64_t firstDimension) const
    {
        return crossValues.data() + (size_t(layer) * width + size_t(firstDimension)) * frames;
    }
};

} // namespace whisper
