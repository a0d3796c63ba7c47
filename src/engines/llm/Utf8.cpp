/*
 * Validates, decodes, repairs and trims UTF-8 that may be broken or cut off mid-character.
 * leadingCharacter does the checking: decode, sanitize and trimWhiteSpace advance by the length it
 * returns, and step over a single byte when it returns 0 or -1. append goes the other way and
 * encodes without checking its input.
 */
#include "engines/llm/Utf8.h"

#include <algorithm>

namespace llm::utf8 {

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // Example for the three-byte case: U+20AC becomes E2 82 AC.
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

int leadingCharacter(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto b0 = uint8_t(bytes[0]);
    int length;
    char32_t min;
    if (b0 < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would pass U+10FFFF.
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2;
        min = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        min = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        min = 0x10000;
    } else {
        return -1;
    }
    char32_t c = b0 & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        // Reached only if the bytes so far fit, so a lone E2 gives 0 but E0 80 gives -1.
        if (size_t(i) >= bytes.size())
            return 0;
        const auto b = uint8_t(bytes[size_t(i)]);
        if ((b & 0xc0) != 0x80)
            return -1;
        c = (c << 6) | (b & 0x3f);
        // Reject overlong forms, surrogates and values past U+10FFFF as soon as they show.
        if (i == 1) {
            // For instance, ED A0 would begin U+D800 and F4 90 would begin U+110000.
            if ((length == 3 && b0 == 0xe0 && b < 0xa0) || (length == 3 && b0 == 0xed && b >= 0xa0)
                || (length == 4 && b0 == 0xf0 && b < 0x90) || (length == 4 && b0 == 0xf4 && b >= 0x90))
                return -1;
        }
    }
    return c >= min ? length : -1;
}

bool isWhiteSpace(char32_t c)
{
    if (c <= 0x20)
        return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
    if (c < 0x2000)
        return c == 0x85 || c == 0xa0 || c == 0x1680;
    return c <= 0x200a || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trimWhiteSpace(std::string_view text)
{
    // Forward only: UTF-8 cannot be read backwards safely when it may be invalid.
    size_t begin = text.size();
    // These starting values leave begin >= end when nothing but white space is found, which yields
    // an empty view.
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        const int length = leadingCharacter(text.substr(i));
        const size_t step = length > 0 ? size_t(length) : 1;
        if (length <= 0 || !isWhiteSpace(decode(text.substr(i, step)).front())) {
            // The first kept character fixes begin and the last one sets end: " a b " gives 1 and
            // 4.
            begin = std::min(begin, i);
            end = i + step;
        }
        i += step;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::u32string decode(std::string_view text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const int length = leadingCharacter(text.substr(i));
        // A character cut off at the end also lands here, one U+FFFD per byte: E2 82 gives two.
        if (length <= 0) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        const auto b0 = uint8_t(text[i]);
        // ASCII skips the mask, since 0x7f >> 1 would turn 0x41 into 0x01.
        char32_t c = length == 1 ? b0 : char32_t(b0 & (0x7f >> length));
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (uint8_t(text[i + size_t(k)]) & 0x3f);
        out += c;
        i += size_t(length);
    }
    return out;
}

std::string sanitize(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const int length = leadingCharacter(bytes.substr(i));
        if (length <= 0) {
            // U+FFFD in UTF-8; three bytes replace one, so the result can outgrow the reserved
            // size.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, size_t(length)));
            i += size_t(length);
        }
    }
    return out;
}

} // namespace llm::utf8
