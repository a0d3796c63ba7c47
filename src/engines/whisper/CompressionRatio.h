#pragma once

#include <cstddef>
#include <string_view>

namespace whisper {

/// The size of `data` compressed into a zlib stream (one DEFLATE block of
/// whichever kind is smallest: stored, fixed or dynamic Huffman codes, after
/// LZ77 matching with lazy evaluation, as zlib does at its default level).
/// Only the size is computed; no stream is written. Sizes agree with zlib's
/// closely enough for the repetition test below, not byte for byte.
size_t zlibCompressedSize(std::string_view data);

/// Bytes of text per compressed byte; repetitive text scores high. 0 for an
/// empty text.
float compressionRatio(std::string_view text);

} // namespace whisper
