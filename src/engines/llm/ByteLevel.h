#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace llm {

/// The byte-level alphabet of GPT-2-style tokenizers: every byte stands for a
/// printable code point (printable Latin-1 bytes for themselves, the others
/// for U+0100 upwards), so that vocabulary entries are text.
class ByteLevel
{
public:
    static const ByteLevel& instance();

    /// The UTF-8 text of the code points standing for `bytes`.
    std::string encode(std::string_view bytes) const;
    /// The bytes a vocabulary entry stands for; nothing when one of its code
    /// points is outside the alphabet (the entry is then taken as it is).
    std::optional<std::string> decode(std::string_view text) const;

private:
    ByteLevel();
    std::array<char32_t, 256> m_forward{};
    std::array<int, 324> m_backward{}; // code point -> byte, -1 when none
};

} // namespace llm
