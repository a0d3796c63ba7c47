#include "engines/llm/ModelConfig.h"

#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace llm {

namespace {

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw ModelError("The model folder lacks " + path.filename().string());
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw ModelError(path.filename().string() + " is not valid JSON");
    return json;
}

int positiveInt(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || !json[key].is_number_integer() || json[key].get<int64_t>() <= 0
        || json[key].get<int64_t>() > (1 << 24))
        throw ModelError(std::string("config.json lacks a valid \"") + key + "\"");
    return json[key].get<int>();
}

std::vector<int> tokenIds(const nlohmann::json& value)
{
    std::vector<int> ids;
    if (value.is_number_integer())
        ids.push_back(value.get<int>());
    else if (value.is_array())
        for (const auto& id : value)
            if (id.is_number_integer())
                ids.push_back(id.get<int>());
    return ids;
}

Architecture architectureOf(const nlohmann::json& config)
{
    const std::string type = config.value("model_type", "");
    if (type == "qwen3")
        return Architecture::Qwen3;
    if (type == "llama")
        return Architecture::Llama;
    throw ModelError("The model type \"" + type + "\" is not supported (Llama and Qwen 3 are)");
}

void readRopeScaling(const nlohmann::json& config, ModelConfig& out)
{
    if (!config.contains("rope_scaling") || config["rope_scaling"].is_null())
        return;
    const auto& scaling = config["rope_scaling"];
    const std::string type = scaling.value("rope_type", scaling.value("type", ""));
    if (type == "default")
        return;
    if (type != "llama3")
        throw ModelError("The rotary scaling \"" + type + "\" is not supported");
    out.hasLlama3Scaling = true;
    out.ropeScaling.factor = scaling.value("factor", 1.0);
    out.ropeScaling.lowFreqFactor = scaling.value("low_freq_factor", 1.0);
    out.ropeScaling.highFreqFactor = scaling.value("high_freq_factor", 4.0);
    out.ropeScaling.originalMaxPositions = scaling.value("original_max_position_embeddings", 8192.0);
    if (out.ropeScaling.factor <= 0 || out.ropeScaling.highFreqFactor <= out.ropeScaling.lowFreqFactor)
        throw ModelError("config.json has an invalid llama3 rotary scaling");
}

} // namespace

ModelConfig ModelConfig::read(const std::filesystem::path& folder)
{
    const auto config = readJson(folder / "config.json");
    ModelConfig out;
    out.architecture = architectureOf(config);
    out.hiddenSize = positiveInt(config, "hidden_size");
    out.intermediateSize = positiveInt(config, "intermediate_size");
    out.layers = positiveInt(config, "num_hidden_layers");
    out.heads = positiveInt(config, "num_attention_heads");
    out.kvHeads = config.contains("num_key_value_heads") ? positiveInt(config, "num_key_value_heads") : out.heads;
    out.headDim = config.contains("head_dim") && !config["head_dim"].is_null() ? positiveInt(config, "head_dim")
                                                                              : out.hiddenSize / out.heads;
    out.vocabSize = positiveInt(config, "vocab_size");
    out.ropeTheta = config.value("rope_theta", 10000.0);
    out.rmsNormEps = config.value("rms_norm_eps", 1e-6f);
    out.tieWordEmbeddings = config.value("tie_word_embeddings", false);
    out.maxPositions = config.value("max_position_embeddings", int64_t(0));
    if (out.heads % out.kvHeads != 0 || out.headDim % 2 != 0)
        throw ModelError("config.json has head counts or a head size the runtime cannot use");
    if (config.value("attention_bias", false) || config.value("mlp_bias", false))
        throw ModelError("Models with projection biases are not supported");
    readRopeScaling(config, out);

    out.eosTokenIds = tokenIds(config.value("eos_token_id", nlohmann::json()));
    const auto generation = folder / "generation_config.json";
    if (std::filesystem::exists(generation)) {
        const auto generationConfig = readJson(generation);
        if (generationConfig.contains("eos_token_id")) {
            auto ids = tokenIds(generationConfig["eos_token_id"]);
            if (!ids.empty())
                out.eosTokenIds = std::move(ids);
        }
    }
    return out;
}

} // namespace llm
