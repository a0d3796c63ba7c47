#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Writes model folders in the published format (config.json,
// generation_config.json, tokenizer.json, tokenizer_config.json with the
// family's chat template, and 4-bit affine-quantised safetensors in groups of
// 64) with random weights, for the runtime's tests and benchmark.
namespace llm::test {

enum class Family { Qwen3, Llama };

struct ModelShape
{
    Family family = Family::Qwen3;
    int hidden = 128;
    int intermediate = 192;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int headDim = 64;
    int vocab = 0;            // 0: the test tokenizer's size
    bool bf16Scales = true;   // else F16 scales, biases and norms
    bool sharded = false;     // two shards with model.safetensors.index.json
    int64_t maxPositions = 4096;
    double ropeTheta = 0.0;          // 0: the family's own
    int originalMaxPositions = 8192; // Llama 3 rotary scaling
    uint64_t seed = 1;
};

/// Shrunk shapes of the two families (what the tests run).
ModelShape tinyShape(Family family);
/// The shapes of the catalogue's models (Qwen 3 4B, Llama 3.2 3B).
ModelShape catalogueShape(Family family);

/// Writes a whole model folder with random weights.
void writeModelFolder(const std::filesystem::path& folder, const ModelShape& shape);

/// The contents of a file in the tests' data folder for the runtime.
std::string readTestData(const std::string& name);
std::filesystem::path testDataPath(const std::string& name);

} // namespace llm::test
