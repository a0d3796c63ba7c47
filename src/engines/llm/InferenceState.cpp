/*
 * Feeds tokens to a shared model while keeping one conversation's own cache and logits. prefill
 * and step both go through run, which checks the context limit and holds the model exclusively for
 * the pass. The logits mean nothing until a prefill or step has completed.
 */
#include "engines/llm/InferenceState.h"

#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelError.h"

#include <algorithm>

namespace llm {

// A prefill step below 1 is raised to 1, otherwise the loop in prefill would never advance.
InferenceState::InferenceState(std::shared_ptr<const LanguageModel> model, int64_t prefillStep, int kvGroupSize,
                               BufferPool& pool)
    : m_model(std::move(model))
    , m_prefillStep(std::max<int64_t>(1, prefillStep))
    , m_pool(pool)
    , m_cache(m_model->config().layers, m_model->config().kvHeads, m_model->config().headDim, kvGroupSize, pool)
    , m_logits(size_t(m_model->config().vocabSize))
{
}

void InferenceState::run(const int* tokens, int64_t count, bool wantLogits)
{
    const ModelConfig& config = m_model->config();
    // A maxPositions of 0 turns the check off. It applies per step, so earlier steps of an
    // overlong prompt may already have run.
    if (config.maxPositions > 0 && m_cache.length() + count > config.maxPositions)
        throw GenerationError("The text is longer than this model's context of "
                              + std::to_string(config.maxPositions) + " tokens");
    // Each buffer set is created on first use and then kept. Single tokens have their own small
    // set, also when a prompt leaves a remainder of one, as 513 tokens in steps of 512 do.
    auto& scratch = count == 1 ? m_stepScratch : m_prefillScratch;
    if (!scratch)
        scratch = std::make_unique<Transformer::Scratch>(config, count == 1 ? 1 : m_prefillStep, m_pool);
    m_model->exclusive([&](Transformer& transformer) {
        transformer.forward(tokens, count, m_cache, *scratch, wantLogits ? m_logits.data() : nullptr);
    });
}

bool InferenceState::prefill(std::span<const int> tokens, std::stop_token stop)
{
    for (size_t first = 0; first < tokens.size(); first += size_t(m_prefillStep)) {
        if (stop.stop_requested())
            return false;
        const size_t count = std::min(tokens.size() - first, size_t(m_prefillStep));
        // Only the final step asks for logits: 1200 tokens in steps of 512 run as 512, 512 and
        // 176, and just the third fills them.
        run(tokens.data() + first, int64_t(count), first + count == tokens.size());
    }
    return true;
}

void InferenceState::step(int token)
{
    run(&token, 1, true);
}

} // namespace llm
