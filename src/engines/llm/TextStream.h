#pragma once

#include <string>

namespace llm {

class Tokenizer;

/// Turns generated tokens into text pieces that never split a UTF-8
/// character: a token's bytes that end inside a character wait for the next
/// token. Special tokens produce no text. Bytes that can never form a valid
/// character come out as U+FFFD.
class TextStream
{
public:
    explicit TextStream(const Tokenizer& tokenizer);

    /// The text that token completes (possibly empty).
    std::string push(int token);
    /// What is left at the end (an unfinished character becomes U+FFFD).
    std::string finish();

private:
    const Tokenizer& m_tokenizer;
    std::string m_pending;
};

} // namespace llm
