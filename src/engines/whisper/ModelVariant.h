#pragma once

#include <string>
#include <string_view>

namespace whisper {

/// The model file of a speech-model variant in the model repository:
/// "large-v3-v20240930_626MB" is the quantised large-v3 turbo file, every
/// other variant name is "ggml-" + name + ".bin" ("tiny" -> "ggml-tiny.bin").
std::string modelFileName(std::string_view variant);

} // namespace whisper
