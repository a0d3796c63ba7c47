/*
 * Maps a variant name to its file name, testing the one exception first.
 */
#include "engines/whisper/ModelVariant.h"

namespace whisper {

std::string modelFileName(std::string_view variant)
{
    if (variant == "large-v3-v20240930_626MB")
        return "ggml-large-v3-turbo-q5_0.bin";
    return "ggml-" + std::string(variant) + ".bin";
}

} // namespace whisper
