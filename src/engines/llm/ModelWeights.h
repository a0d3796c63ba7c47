#pragma once

#include "engines/llm/ModelConfig.h"
#include "engines/llm/QuantizedMatrix.h"

#include <vector>

namespace core {
class WorkerPool;
}

namespace llm {

class TensorFiles;

/// The weights of one decoder layer, named as in the model's state dictionary
/// (model.layers.N.*). Shapes are [out, in] for the matrices.
struct LayerWeights
{
    std::vector<float> inputNorm;         // input_layernorm.weight [hidden]
    QuantizedMatrix query;                // self_attn.q_proj [heads * headDim, hidden]
    QuantizedMatrix key;                  // self_attn.k_proj [kvHeads * headDim, hidden]
    QuantizedMatrix value;                // self_attn.v_proj [kvHeads * headDim, hidden]
    QuantizedMatrix output;               // self_attn.o_proj [hidden, heads * headDim]
    std::vector<float> queryNorm;         // self_attn.q_norm.weight [headDim] (Qwen 3)
    std::vector<float> keyNorm;           // self_attn.k_norm.weight [headDim] (Qwen 3)
    std::vector<float> postAttentionNorm; // post_attention_layernorm.weight [hidden]
    QuantizedMatrix gate;                 // mlp.gate_proj [intermediate, hidden]
    QuantizedMatrix up;                   // mlp.up_proj [intermediate, hidden]
    QuantizedMatrix down;                 // mlp.down_proj [hidden, intermediate]
};

/// All weights of a model, repacked from the files once at load; the files'
/// pages are let go as each tensor is repacked, so memory stays near the size
/// of the weight files.
struct ModelWeights
{
    QuantizedMatrix embedding;      // model.embed_tokens [vocab, hidden]
    std::vector<LayerWeights> layers;
    std::vector<float> finalNorm;   // model.norm.weight [hidden]
    QuantizedMatrix outputHead;     // lm_head [vocab, hidden], unless tied to the embedding

    const QuantizedMatrix& logitsMatrix(const ModelConfig& config) const
    {
        return config.tieWordEmbeddings ? embedding : outputHead;
    }

    /// Reads every weight the configuration needs; throws ModelError naming a
    /// missing or misshapen tensor, or a format other than 4-bit affine.
    static ModelWeights load(const TensorFiles& files, const ModelConfig& config, core::WorkerPool& pool);
};

} // namespace llm
