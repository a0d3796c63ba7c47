#pragma once

#include "engines/whisper/TokenSource.h"

#include <functional>
#include <vector>

namespace whisper::test {

/// A language model whose logits a test writes: the script sees the whole
/// sequence so far and the attempt number (a new attempt starts each time the
/// sequence is cut back to the prompt after sampling), and fills the logits,
/// which start at 0 for every token.
class ScriptedTokenSource : public TokenSource
{
public:
    using Script = std::function<void(const std::vector<int32_t>& sequence, int attempt, std::vector<float>& logits)>;

    ScriptedTokenSource(int vocabularySize, Script script)
        : m_logits(size_t(vocabularySize))
        , m_script(std::move(script))
    {
    }

    int length() const override { return int(m_sequence.size()); }
    int capacity() const override { return 448; }

    void truncate(int length) override
    {
        if (length > 0 && size_t(length) < m_sequence.size())
            ++m_attempt; // cut back to the prompt: the strategy tries again
        m_sequence.resize(std::min(m_sequence.size(), size_t(length)));
    }

    std::span<const float> feed(std::span<const int32_t> tokens) override
    {
        m_sequence.insert(m_sequence.end(), tokens.begin(), tokens.end());
        ++m_feeds;
        std::fill(m_logits.begin(), m_logits.end(), 0.0f);
        m_script(m_sequence, m_attempt, m_logits);
        return m_logits;
    }

    const std::vector<int32_t>& sequence() const { return m_sequence; }
    int feeds() const { return m_feeds; }

private:
    std::vector<int32_t> m_sequence;
    std::vector<float> m_logits;
    Script m_script;
    int m_attempt = 0;
    int m_feeds = 0;
};

} // namespace whisper::test
