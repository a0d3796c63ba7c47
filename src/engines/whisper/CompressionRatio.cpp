/*
 * Deflates a text in memory with zlib and divides its length by the stream's.
 */
#include "engines/whisper/CompressionRatio.h"

#include <zlib.h>

#include <new>
#include <vector>

namespace whisper {

float compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    // Goes in as the worst-case capacity; compress2 replaces it with the bytes actually written.
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> stream(size);
    if (compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        throw std::bad_alloc();
    return float(double(text.size()) / double(size));
}

} // namespace whisper
