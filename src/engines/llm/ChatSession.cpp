/*
 * Carries one request from prompt to finished reply. The encoded prompt is prefilled into a fresh
 * InferenceState, then the loop alternates between sampling a token from the latest logits and
 * stepping the model with it. The state, sampler and text stream live only for the call.
 */
#include "engines/llm/ChatSession.h"

#include "engines/llm/InferenceState.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/TextStream.h"

namespace llm {

ChatSession::ChatSession(std::shared_ptr<const LanguageModel> model, std::string instructions,
                         GenerationSettings settings, BufferPool& pool)
    : m_model(std::move(model))
    , m_instructions(std::move(instructions))
    , m_settings(settings)
    , m_pool(pool)
{
}

ReplyStats ChatSession::streamReply(const std::string& prompt, const std::function<void(const std::string&)>& onText,
                                    std::stop_token stop)
{
    const std::vector<int> tokens =
        m_model->chatFormat().encode(m_model->tokenizer(), m_instructions, prompt, ChatFormat::todayText());
    ReplyStats stats;
    stats.promptTokens = int64_t(tokens.size());
    InferenceState state(m_model, m_settings.prefillStepSize, m_settings.kvGroupSize, m_pool);
    if (!state.prefill(tokens, stop)) {
        stats.finish = FinishReason::Cancelled;
        return stats;
    }
    Sampler sampler(m_settings.sampling);
    TextStream stream(m_model->tokenizer());
    // This holds when the loop runs out of tokens; the other endings overwrite it before breaking.
    stats.finish = FinishReason::MaxTokens;
    while (stats.generatedTokens < m_settings.maxTokens) {
        if (stop.stop_requested()) {
            stats.finish = FinishReason::Cancelled;
            break;
        }
        const int token = sampler.sample(state.logits(), state.vocabularySize());
        // Tested before counting, so the end token is neither counted nor passed to the stream.
        if (m_model->isEndToken(token)) {
            stats.finish = FinishReason::EndOfText;
            break;
        }
        ++stats.generatedTokens;
        if (const std::string piece = stream.push(token); !piece.empty())
            onText(piece);
        // The last token needs no forward pass, as nobody would read its logits: a limit of 3
        // takes three samples but two steps.
        if (stats.generatedTokens < m_settings.maxTokens && !stop.stop_requested())
            state.step(token);
    }
    // Text still held in the stream is delivered however the loop ended, cancellation included.
    if (const std::string rest = stream.finish(); !rest.empty())
        onText(rest);
    return stats;
}

} // namespace llm
