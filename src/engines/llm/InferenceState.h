#pragma once

#include "engines/llm/BufferPool.h"
#include "engines/llm/KvCache.h"
#include "engines/llm/Transformer.h"

#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace llm {

class LanguageModel;

/// One conversation's run state on a model: the 8-bit key-value cache, the
/// activation buffers (both from the buffer pool) and the latest logits.
class InferenceState
{
public:
    InferenceState(std::shared_ptr<const LanguageModel> model, int64_t prefillStep, int kvGroupSize,
                   BufferPool& pool);

    /// Runs the prompt in steps of at most the prefill step size; stops early
    /// (returning false) when `stop` is requested between steps. Leaves the
    /// logits after the last prompt token.
    bool prefill(std::span<const int> tokens, std::stop_token stop = {});
    /// Runs one more token and leaves the logits after it.
    void step(int token);

    const float* logits() const { return m_logits.data(); }
    int64_t vocabularySize() const { return int64_t(m_logits.size()); }
    int64_t position() const { return m_cache.length(); }
    const KvCache& cache() const { return m_cache; }

private:
    void run(const int* tokens, int64_t count, bool wantLogits);

    std::shared_ptr<const LanguageModel> m_model;
    int64_t m_prefillStep;
    BufferPool& m_pool;
    KvCache m_cache;
    std::unique_ptr<Transformer::Scratch> m_prefillScratch;
    std::unique_ptr<Transformer::Scratch> m_stepScratch;
    std::vector<float> m_logits;
};

} // namespace llm
