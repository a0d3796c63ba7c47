/*
 * Loads a model folder into one shared object and answers small queries about it. Loading reads
 * the configuration and tokenizer, checks that they agree, settles the chat format and end tokens,
 * then copies the weights and builds the transformer on the worker pool. Each step that finds a
 * problem throws, so a caller gets a complete model or none.
 */
#include "engines/llm/LanguageModel.h"

#include "engines/core/WorkerPool.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Safetensors.h"
#include "engines/llm/Transformer.h"

#include <algorithm>
#include <string>
#include <thread>

namespace llm {

namespace {

// idLimit is one past the highest id, so a limit equal to the vocabulary size passes: with 1000
// entries, id 999 is the last allowed.
void checkTokenizerFits(const ModelConfig& config, const Tokenizer& tokenizer)
{
    if (tokenizer.idLimit() > config.vocabSize)
        throw ModelError("tokenizer.json has token ids up to " + std::to_string(tokenizer.idLimit() - 1)
                         + ", beyond the model's vocabulary of " + std::to_string(config.vocabSize));
    // Qwen's tokenizers put text in normal form C; one that does not would
    // split the same words differently from what the model was trained on.
    if (config.architecture == Architecture::Qwen3 && !tokenizer.normalizesNfc())
        throw ModelError("tokenizer.json lacks the NFC normalizer of Qwen 3 tokenizers");
}

} // namespace

// Leaves the end tokens, weights and transformer for load to fill; exclusive dereferences the
// transformer, so the object must not be shared before then.
LanguageModel::LanguageModel(ModelConfig config, Tokenizer tokenizer, ChatFormat format, int threads)
    : m_config(std::move(config))
    , m_tokenizer(std::move(tokenizer))
    , m_chatFormat(format)
    , m_pool(std::make_unique<core::WorkerPool>(threads))
{
}

// Defined here, where WorkerPool and Transformer are complete types, as their unique_ptr members
// need.
LanguageModel::~LanguageModel() = default;

std::shared_ptr<LanguageModel> LanguageModel::load(const std::filesystem::path& folder, const LoadOptions& options)
{
    if (!std::filesystem::is_directory(folder))
        throw ModelError("The model folder " + folder.string() + " does not exist");
    ModelConfig config = ModelConfig::read(folder);
    Tokenizer tokenizer = Tokenizer::load(folder);
    checkTokenizerFits(config, tokenizer);
    const ChatFormat format = ChatFormat::fromTemplate(tokenizer.chatTemplate(), tokenizer.bosToken());
    format.checkMarkers(tokenizer);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // The constructor is private, out of make_shared's reach. config and tokenizer are moved from
    // here, so later steps use the model's members.
    std::shared_ptr<LanguageModel> model(new LanguageModel(std::move(config), std::move(tokenizer), format, threads));

    model->m_endTokens = model->m_config.eosTokenIds;
    // The tokenizer's own end token joins those of the configuration unless already listed.
    if (auto eos = model->m_tokenizer.eosToken())
        if (auto id = model->m_tokenizer.tokenToId(*eos))
            if (!model->isEndToken(*id))
                model->m_endTokens.push_back(*id);
    if (model->m_endTokens.empty())
        throw ModelError("The model folder names no end-of-text token");

    const TensorFiles files = TensorFiles::openFolder(folder);
    try {
        model->m_weights = ModelWeights::load(files, model->m_config, *model->m_pool);
    } catch (const ModelError&) {
        files.checkUnchanged(); // what was read may be the change, not the file
        throw;
    }
    files.checkUnchanged(); // the weights were copied from the mapped files
    model->m_transformer = std::make_unique<Transformer>(model->m_config, model->m_weights, *model->m_pool);
    return model;
}

bool LanguageModel::isEndToken(int token) const
{
    return std::find(m_endTokens.begin(), m_endTokens.end(), token) != m_endTokens.end();
}

size_t LanguageModel::weightBytes() const
{
    size_t bytes = m_weights.embedding.bytes() + m_weights.outputHead.bytes();
    for (const LayerWeights& l : m_weights.layers)
        bytes += l.query.bytes() + l.key.bytes() + l.value.bytes() + l.output.bytes() + l.gate.bytes()
            + l.up.bytes() + l.down.bytes();
    return bytes;
}

int LanguageModel::threads() const
{
    return m_pool->threads();
}

} // namespace llm
