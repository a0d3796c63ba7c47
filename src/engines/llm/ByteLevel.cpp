/*
 * Translates between raw bytes and the printable alphabet through two tables that the constructor
 * fills as inverses of each other.
 */
#include "engines/llm/ByteLevel.h"

#include "engines/llm/Utf8.h"

namespace llm {

ByteLevel::ByteLevel()
{
    m_backward.fill(-1);
    // The 68 bytes that are not printable take code points 256 to 323 in byte order, hence the 324
    // entries of m_backward. Byte 0 becomes 256 and the space, byte 32, becomes 288.
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff);
        m_forward[size_t(b)] = printable ? char32_t(b) : next++;
        m_backward[size_t(m_forward[size_t(b)])] = b;
    }
}

const ByteLevel& ByteLevel::instance()
{
    static const ByteLevel alphabet;
    return alphabet;
}

std::string ByteLevel::encode(std::string_view bytes) const
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        utf8::append(out, m_forward[uint8_t(b)]);
    return out;
}

std::optional<std::string> ByteLevel::decode(std::string_view text) const
{
    std::string out;
    for (char32_t c : utf8::decode(text)) {
        // The size test must come first, as it guards the index.
        if (c >= m_backward.size() || m_backward[c] < 0)
            return std::nullopt;
        out += char(m_backward[c]);
    }
    return out;
}

} // namespace llm
