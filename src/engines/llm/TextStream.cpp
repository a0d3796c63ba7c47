/*
 * Buffers token bytes in m_pending and hands out whole characters; finish must follow the last
 * push, or a held-back tail is lost.
 */
#include "engines/llm/TextStream.h"

#include "engines/llm/Tokenizer.h"
#include "engines/llm/Utf8.h"

namespace llm {

TextStream::TextStream(const Tokenizer& tokenizer)
    : m_tokenizer(tokenizer)
{
}

std::string TextStream::push(int token)
{
    if (m_tokenizer.isSpecial(token))
        return {};
    m_pending += m_tokenizer.tokenBytes(token);
    std::string out;
    size_t i = 0;
    while (i < m_pending.size()) {
        const int length = utf8::leadingCharacter(std::string_view(m_pending).substr(i));
        // Bytes C3 and A9 in two tokens give an empty string first, then both bytes together.
        if (length == 0)
            break; // the character continues in a later token
        if (length < 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(m_pending, i, size_t(length));
            i += size_t(length);
        }
    }
    // Drops what was handed out, leaving at most one unfinished character.
    m_pending.erase(0, i);
    return out;
}

std::string TextStream::finish()
{
    std::string out = utf8::sanitize(m_pending);
    m_pending.clear();
    return out;
}

} // namespace llm
