#pragma once

#include "engines/llm/BufferPool.h"
#include "engines/llm/Sampler.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace llm {

class LanguageModel;

/// The settings of one reply.
struct GenerationSettings
{
    int maxTokens = 8000;
    SamplingSettings sampling;  // temperature 0.7, top-p 0.8, top-k 20, min-p 0
    int prefillStepSize = 512;  // prompt tokens per forward step
    int kvGroupSize = 64;       // the key-value cache is 8-bit in groups of this size
};

/// Why a reply ended.
enum class FinishReason { EndOfText, MaxTokens, Cancelled };

struct ReplyStats
{
    int64_t promptTokens = 0;
    int64_t generatedTokens = 0;
    FinishReason finish = FinishReason::EndOfText;
};

/// One request to a loaded model: a system instruction and a user prompt, in
/// the model's chat format. streamReply runs on the calling thread (the
/// model's worker threads help it) and hands each new piece of text to
/// onText as it is generated; pieces never split a UTF-8 character. A stop
/// request ends the reply between tokens (and between prompt steps) without
/// an error. Failures throw GenerationError. Use a session for one request.
class ChatSession
{
public:
    ChatSession(std::shared_ptr<const LanguageModel> model, std::string instructions, GenerationSettings settings,
                BufferPool& pool = BufferPool::shared());

    ReplyStats streamReply(const std::string& prompt, const std::function<void(const std::string&)>& onText,
                           std::stop_token stop = {});

private:
    std::shared_ptr<const LanguageModel> m_model;
    std::string m_instructions;
    GenerationSettings m_settings;
    BufferPool& m_pool;
};

} // namespace llm
