#pragma once

#include <string_view>

namespace whisper {

/// Bytes of text per byte of its zlib stream at zlib's default level;
/// repetitive text scores high. 0 for an empty text.
float compressionRatio(std::string_view text);

} // namespace whisper
