#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace whisper {

/// One window after the encoder: its states and, for each decoder layer, the
/// cross-attention keys and values computed from them once per window.
/// Keys and values are kept as half floats, which halves the memory of the
/// windows decoded side by side.
struct EncodedAudio
{
    int frames = 0; // audio positions (n_audio_ctx)
    int width = 0;  // n_state
    std::vector<float> states;          // [frames, width] encoder output
    std::vector<uint16_t> crossKeys;    // [n_text_layer, frames, width]
    std::vector<uint16_t> crossValues;  // [n_text_layer, frames, width]

    const uint16_t* keys(int layer) const { return crossKeys.data() + size_t(layer) * frames * width; }
    const uint16_t* values(int layer) const { return crossValues.data() + size_t(layer) * frames * width; }
};

} // namespace whisper
