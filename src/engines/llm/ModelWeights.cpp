/*
 * Builds the complete set of weights for a decoder from named tensors, using the sizes in
 * ModelConfig to say what shape each must have. ModelWeights::load goes through the embedding,
 * each layer, the final norm and the output head; matrices pass through readMatrix, which insists
 * on 4-bit affine quantisation, and norms are read as plain floats. Once a layer is read,
 * checkSameGroups confirms that matrices fed by the same activations can share one quantised copy
 * of them.
 */
#include "engines/llm/ModelWeights.h"

#include "engines/llm/ModelError.h"
#include "engines/llm/Safetensors.h"

#include <string>

namespace llm {

namespace {

QuantizedMatrix readMatrix(const TensorFiles& files, const std::string& name, int64_t rows, int64_t cols,
                           core::WorkerPool& pool)
{
    const TensorView& weight = files.get(name + ".weight");
    // Scales and biases are looked up with find so that their absence can be reported as an
    // unsupported format.
    const TensorView* scales = files.find(name + ".scales");
    const TensorView* biases = files.find(name + ".biases");
    if (!scales)
        throw ModelError("The weight " + name + " is not quantised; only 4-bit quantised models are supported");
    if (!biases)
        throw ModelError("The weight " + name + " has no biases; only affine quantisation is supported");
    // Weights are packed into 32-bit words, so a row of 4096 columns at 4 bits takes 512 words. A
    // row of 1024 words would be reported as 1024 * 32 / 4096 = 8 bits.
    if (weight.dtype == DType::U32 && weight.shape.size() == 2 && scales->shape.size() == 2
        && weight.shape[1] * 32 != cols * 4)
        throw ModelError("The weight " + name + " is quantised to " + std::to_string(weight.shape[1] * 32 / cols)
                         + " bits; only 4-bit weights are supported");
    return QuantizedMatrix::fromAffine(weight, *scales, *biases, rows, cols, pool);
}

/// Matrices that read the same activations share their quantisation: the
/// activations are quantised once, in groups of the first one's size.
void checkSameGroups(const std::string& prefix, std::initializer_list<const QuantizedMatrix*> matrices)
{
    for (const QuantizedMatrix* m : matrices)
        if (m->groupSize() != (*matrices.begin())->groupSize())
            throw ModelError("The weights of " + prefix
                             + " quantise matrices that read the same input in groups of different sizes");
}

} // namespace

ModelWeights ModelWeights::load(const TensorFiles& files, const ModelConfig& config, core::WorkerPool& pool)
{
    const int64_t hidden = config.hiddenSize;
    // This equals the hidden size only when head_dim is hidden / heads; an explicit head_dim can
    // make it differ, so the two are kept apart in the shapes below.
    const int64_t attention = int64_t(config.heads) * config.headDim;
    const int64_t kv = int64_t(config.kvHeads) * config.headDim;
    ModelWeights w;
    w.embedding = readMatrix(files, "model.embed_tokens", config.vocabSize, hidden, pool);
    for (int l = 0; l < config.layers; ++l) {
        const std::string prefix = "model.layers." + std::to_string(l) + ".";
        LayerWeights layer;
        layer.inputNorm = readFloats(files.get(prefix + "input_layernorm.weight"), hidden);
        // Shapes are given as outputs by inputs: query, key and value go from hidden width to
        // attention or key-value width, and the output projection goes back.
        layer.query = readMatrix(files, prefix + "self_attn.q_proj", attention, hidden, pool);
        layer.key = readMatrix(files, prefix + "self_attn.k_proj", kv, hidden, pool);
        layer.value = readMatrix(files, prefix + "self_attn.v_proj", kv, hidden, pool);
        layer.output = readMatrix(files, prefix + "self_attn.o_proj", hidden, attention, pool);
        // These norms are one head long, not the full attention width, and stay unfilled for
        // Llama.
        if (config.architecture == Architecture::Qwen3) {
            layer.queryNorm = readFloats(files.get(prefix + "self_attn.q_norm.weight"), config.headDim);
            layer.keyNorm = readFloats(files.get(prefix + "self_attn.k_norm.weight"), config.headDim);
        }
        layer.postAttentionNorm = readFloats(files.get(prefix + "post_attention_layernorm.weight"), hidden);
        layer.gate = readMatrix(files, prefix + "mlp.gate_proj", config.intermediateSize, hidden, pool);
        layer.up = readMatrix(files, prefix + "mlp.up_proj", config.intermediateSize, hidden, pool);
        layer.down = readMatrix(files, prefix + "mlp.down_proj", hidden, config.intermediateSize, pool);
        // The output and down projections are left out because each reads activations of its own,
        // so their group sizes may differ from the rest.
        checkSameGroups(prefix + "self_attn", {&layer.query, &layer.key, &layer.value});
        checkSameGroups(prefix + "mlp", {&layer.gate, &layer.up});
        w.layers.push_back(std::move(layer));
    }
    w.finalNorm = readFloats(files.get("model.norm.weight"), hidden);
    // With tied embeddings no lm_head tensor is looked up, and outputHead keeps its default state.
    if (!config.tieWordEmbeddings)
        w.outputHead = readMatrix(files, "lm_head", config.vocabSize, hidden, pool);
    return w;
}

} // namespace llm
