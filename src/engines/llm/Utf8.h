#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small UTF-8 helpers for the tokenizer and streamed decoding.
namespace llm::utf8 {

/// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t codePoint);

/// The code points of valid UTF-8 text (each invalid byte becomes U+FFFD).
std::u32string decode(std::string_view text);

/// The text with every invalid byte sequence replaced by U+FFFD.
std::string sanitize(std::string_view bytes);

/// How bytes at the start of `bytes` read: a complete character (its length),
/// the start of one that needs more bytes (0), or a byte that can never begin
/// a valid character (-1).
int leadingCharacter(std::string_view bytes);

/// Whether a code point is white space as Python's str.isspace() sees it
/// (the Unicode separators and the ASCII and C1 controls that act as such).
bool isWhiteSpace(char32_t codePoint);

/// The text without white space at either end, as Python's str.strip() and
/// so Jinja's `trim` take it off; bytes that are not valid UTF-8 stay.
std::string_view trimWhiteSpace(std::string_view text);

} // namespace llm::utf8
