/*
 * Turns a model folder's JSON settings into a ModelConfig whose values have been checked against
 * fixed limits. ModelConfig::read parses config.json and hands it to readConfig, which settles the
 * architecture first, then the sizes, then the rotary and norm settings, and last the end-of-text
 * ids, whose upper bound is the vocabulary size just read. A generation_config.json, if there is
 * one, can then replace those ids. Problems found here are thrown as ModelError, so a caller gets
 * either a complete configuration or none.
 */
#include "engines/llm/ModelConfig.h"

#include "engines/llm/JsonFields.h"
#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace llm {

namespace {

// Ranges well beyond every published model of the two families, small enough
// that no product of them overflows and no buffer of them is absurd.
constexpr int64_t kMaxWidth = 1 << 17;      // hidden and intermediate sizes
constexpr int64_t kMaxLayers = 1024;
constexpr int64_t kMaxHeads = 1024;
constexpr int64_t kMaxHeadDim = 1024;
constexpr int64_t kMaxVocabulary = 1 << 22;
constexpr int64_t kMaxPositions = int64_t(1) << 30;

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw ModelError("The model folder lacks " + path.filename().string());
    // The false argument turns off the parser's exceptions: malformed text comes back as a
    // discarded value, so it ends in the same ModelError as a valid document that is not an
    // object, such as a bare list.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw ModelError(path.filename().string() + " is not valid JSON");
    return json;
}

/// A token id or a list of them; each must name a row of the vocabulary.
std::vector<int> tokenIds(const JsonFields& fields, const char* key, int vocabulary)
{
    // A missing key gives an empty list rather than an error, and ModelConfig::read relies on that
    // to tell "not stated" from a replacement.
    std::vector<int> ids;
    const nlohmann::json* value = fields.find(key);
    if (!value)
        return ids;
    if (value->is_array()) {
        for (size_t i = 0; i < value->size(); ++i)
            ids.push_back(int(fields.integerValue((*value)[i], std::string(key) + "[" + std::to_string(i) + "]", 0,
                                                  vocabulary - 1)));
    } else {
        ids.push_back(int(fields.integer(key, 0, vocabulary - 1)));
    }
    return ids;
}

// A missing model_type reads as an empty string and so is refused like an unknown one.
Architecture architectureOf(const JsonFields& config)
{
    const std::string type = config.text("model_type", "");
    if (type == "qwen3")
        return Architecture::Qwen3;
    if (type == "llama")
        return Architecture::Llama;
    throw ModelError("The model type \"" + type + "\" is not supported (Llama and Qwen 3 are)");
}

void readRopeScaling(const JsonFields& config, ModelConfig& out)
{
    if (!config.has("rope_scaling"))
        return;
    const JsonFields scaling = config.object("rope_scaling");
    // The key "type" is only a fallback for "rope_type". With neither present the type is empty,
    // which is refused below rather than taken as "default".
    const std::string type = scaling.text("rope_type", scaling.text("type", ""));
    if (type == "default")
        return;
    if (type != "llama3")
        throw ModelError("The rotary scaling \"" + type + "\" is not supported");
    out.hasLlama3Scaling = true;
    out.ropeScaling.factor = scaling.number("factor", 1.0, 1e-3, 1e6);
    out.ropeScaling.lowFreqFactor = scaling.number("low_freq_factor", 1.0, 1e-3, 1e6);
    out.ropeScaling.highFreqFactor = scaling.number("high_freq_factor", 4.0, 1e-3, 1e6);
    out.ropeScaling.originalMaxPositions = double(scaling.has("original_max_position_embeddings")
                                                      ? scaling.integer("original_max_position_embeddings", 1, kMaxPositions)
                                                      : 8192);
    // Equal factors are refused as well as reversed ones: a file that gives low_freq_factor 4 and
    // omits high_freq_factor fails against the default of 4.0.
    if (out.ropeScaling.highFreqFactor <= out.ropeScaling.lowFreqFactor)
        throw ModelError("config.json has an invalid llama3 rotary scaling (high_freq_factor must exceed "
                         "low_freq_factor)");
}

// An explicit head_dim wins and need not equal hidden / heads; otherwise 4096 hidden over 32 heads
// gives 128. The caller must have checked that heads is at least 1, since it is the divisor here.
int headSize(const JsonFields& config, int hidden, int heads)
{
    if (config.has("head_dim"))
        return int(config.integer("head_dim", 2, kMaxHeadDim));
    if (hidden % heads != 0)
        throw ModelError("config.json gives no head_dim, and hidden_size " + std::to_string(hidden)
                         + " does not split into " + std::to_string(heads) + " attention heads");
    return hidden / heads;
}

void readShape(const JsonFields& config, ModelConfig& out)
{
    out.hiddenSize = int(config.integer("hidden_size", 1, kMaxWidth));
    out.intermediateSize = int(config.integer("intermediate_size", 1, kMaxWidth));
    out.layers = int(config.integer("num_hidden_layers", 1, kMaxLayers));
    out.heads = int(config.integer("num_attention_heads", 1, kMaxHeads));
    // Without num_key_value_heads, every attention head has its own key-value head.
    out.kvHeads = int(config.optionalInteger("num_key_value_heads", 1, kMaxHeads).value_or(out.heads));
    out.headDim = headSize(config, out.hiddenSize, out.heads);
    out.vocabSize = int(config.integer("vocab_size", 1, kMaxVocabulary));
    // 32 heads with 8 key-value heads pass, four sharing each one. More key-value heads than heads
    // also fail here, since 8 % 32 is 8.
    if (out.heads % out.kvHeads != 0)
        throw ModelError("config.json has " + std::to_string(out.heads) + " attention heads, which "
                         + std::to_string(out.kvHeads) + " key-value heads do not divide");
    // The range is tested again because a size derived by division has not been through the
    // head_dim limits: 131072 hidden with one head would give 131072. The size must be even
    // because rotary embedding turns the values in pairs.
    if (out.headDim < 2 || out.headDim % 2 != 0 || out.headDim > kMaxHeadDim)
        throw ModelError("config.json has a head size of " + std::to_string(out.headDim)
                         + "; the runtime needs an even size from 2 to " + std::to_string(kMaxHeadDim));
    // Heads and head size can each be within limits while their product is not: 1024 * 1024 is
    // 1048576, against a limit of 131072.
    if (int64_t(out.heads) * out.headDim > kMaxWidth)
        throw ModelError("config.json has attention " + std::to_string(int64_t(out.heads) * out.headDim)
                         + " wide, more than the runtime takes");
}

ModelConfig readConfig(const JsonFields& config)
{
    ModelConfig out;
    out.architecture = architectureOf(config);
    readShape(config, out);
    // The lower bound keeps theta above 1, where all rotary frequencies would be the same.
    out.ropeTheta = config.number("rope_theta", 10000.0, 1.0 + 1e-9, 1e15);
    out.rmsNormEps = float(config.number("rms_norm_eps", 1e-6, 1e-12, 0.1));
    out.tieWordEmbeddings = config.flag("tie_word_embeddings", false);
    // Zero stands for a context length the file does not state; a stated one is at least 1.
    out.maxPositions = config.optionalInteger("max_position_embeddings", 1, kMaxPositions).value_or(0);
    if (config.flag("attention_bias", false) || config.flag("mlp_bias", false))
        throw ModelError("Models with projection biases are not supported");
    readRopeScaling(config, out);
    out.eosTokenIds = tokenIds(config, "eos_token_id", out.vocabSize);
    return out;
}

} // namespace

ModelConfig ModelConfig::read(const std::filesystem::path& folder)
{
    const auto json = readJson(folder / "config.json");
    ModelConfig out = readConfig(JsonFields(json, "config.json"));
    const auto generation = folder / "generation_config.json";
    // The file is optional, but one that exists must parse, or the whole read fails.
    if (std::filesystem::exists(generation)) {
        const auto generationJson = readJson(generation);
        auto ids = tokenIds(JsonFields(generationJson, "generation_config.json"), "eos_token_id", out.vocabSize);
        // The lists are not merged. A generation file without the key leaves the ids from
        // config.json in place.
        if (!ids.empty())
            out.eosTokenIds = std::move(ids);
    }
    return out;
}

} // namespace llm
