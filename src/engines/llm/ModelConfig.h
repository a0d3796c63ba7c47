#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace llm {

/// The architectures the runtime runs. Qwen 3 adds per-head query and key
/// norms before the rotation; otherwise both are the same decoder.
enum class Architecture { Llama, Qwen3 };

/// Llama 3's rescaling of the rotary frequencies for long contexts.
struct Llama3RopeScaling
{
    double factor = 1.0;
    double lowFreqFactor = 1.0;
    double highFreqFactor = 4.0;
    double originalMaxPositions = 8192.0;
};

/// The hyper-parameters of config.json, with the end-of-generation tokens of
/// generation_config.json (which take the place of config.json's when present).
struct ModelConfig
{
    Architecture architecture = Architecture::Llama;
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    int vocabSize = 0;
    double ropeTheta = 10000.0;
    bool hasLlama3Scaling = false;
    Llama3RopeScaling ropeScaling;
    float rmsNormEps = 1e-6f;
    bool tieWordEmbeddings = false;
    int64_t maxPositions = 0;
    std::vector<int> eosTokenIds;

    /// Reads config.json and generation_config.json of a model folder; throws
    /// ModelError for a missing or unusable file, a value of the wrong type or
    /// outside the range the runtime takes (sizes, head counts that do not
    /// divide, a head size that is not even, rotary values, end-of-text ids
    /// outside the vocabulary) or an architecture other than Llama and Qwen 3.
    static ModelConfig read(const std::filesystem::path& folder);
};

} // namespace llm
