#pragma once

#include "engines/llm/ChatFormat.h"
#include "engines/llm/ModelConfig.h"
#include "engines/llm/ModelWeights.h"
#include "engines/llm/Tokenizer.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace core {
class WorkerPool;
}

namespace llm {

class Transformer;

/// How a model is loaded.
struct LoadOptions
{
    int threads = 0; // 0: one per hardware thread
};

/// A loaded model folder: configuration, weights, tokenizer, chat format and
/// end-of-generation tokens, plus the threads that run it. Immutable once
/// loaded and shared by every session on it; sessions take turns per forward
/// step, so one generation runs at a time.
///
///     auto model = llm::LanguageModel::load(folder);
///     llm::ChatSession session(model, "You summarise.", llm::GenerationSettings{});
///     session.streamReply("Text...", [](const std::string& piece) { ... }, stopToken);
class LanguageModel
{
public:
    /// Reads config.json, generation_config.json, tokenizer.json,
    /// tokenizer_config.json (or chat_template.jinja) and the safetensors
    /// weights. Throws ModelError (NoChatTemplateError without a template).
    static std::shared_ptr<LanguageModel> load(const std::filesystem::path& folder, const LoadOptions& options = {});
    ~LanguageModel();

    const ModelConfig& config() const { return m_config; }
    const Tokenizer& tokenizer() const { return m_tokenizer; }
    const ChatFormat& chatFormat() const { return m_chatFormat; }
    /// The tokens that end a reply.
    const std::vector<int>& endTokens() const { return m_endTokens; }
    bool isEndToken(int token) const;
    /// Bytes of the weights in memory.
    size_t weightBytes() const;
    int threads() const;

    /// Runs one forward step while holding the model (sessions call this).
    template <typename Step>
    void exclusive(Step&& step) const
    {
        std::lock_guard lock(m_runMutex);
        step(*m_transformer);
    }

private:
    LanguageModel(ModelConfig config, Tokenizer tokenizer, ChatFormat format, int threads);

    ModelConfig m_config;
    Tokenizer m_tokenizer;
    ChatFormat m_chatFormat;
    std::vector<int> m_endTokens;
    std::unique_ptr<core::WorkerPool> m_pool;
    ModelWeights m_weights;
    std::unique_ptr<Transformer> m_transformer;
    mutable std::mutex m_runMutex;
};

} // namespace llm
