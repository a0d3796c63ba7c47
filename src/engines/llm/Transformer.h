#pragma once

#include "engines/llm/BufferPool.h"
#include "engines/llm/MatrixKernels.h"
#include "engines/llm/ModelConfig.h"
#include "engines/llm/ModelWeights.h"

#include <cstdint>
#include <vector>

namespace core {
class WorkerPool;
}

namespace llm {

class KvCache;

/// The decoder's forward pass over a batch of consecutive tokens:
///   x = embed(tokens)
///   per layer: h = rmsnorm(x); q, k, v = h Wq, h Wk, h Wv; (Qwen 3: rmsnorm of
///   each head of q and k); rotate q and k by position; store k, v in the
///   cache; x += attention(q, cache) Wo; h = rmsnorm(x);
///   x += (silu(h Wgate) * h Wup) Wdown
///   logits = rmsnorm(x_last) Wlogits
/// The products run through the 4-bit kernels, split over the worker pool.
class Transformer
{
public:
    Transformer(const ModelConfig& config, const ModelWeights& weights, core::WorkerPool& pool);

    /// The activations of one batch of up to `maxTokens` tokens, from the pool.
    class Scratch
    {
    public:
        Scratch(const ModelConfig& config, int64_t maxTokens, BufferPool& pool);
        int64_t maxTokens() const { return m_maxTokens; }

    private:
        friend class Transformer;
        float* floats(int index) { return m_buffers[size_t(index)].as<float>(); }
        int64_t m_maxTokens;
        std::vector<BufferPool::Buffer> m_buffers;
        kernels::QuantizedRows m_quantized;
        kernels::QuantizedRows m_joined; // silu(gate) * up, the down product's input
    };

    /// Runs tokens [0, count) at the positions after those the cache holds,
    /// appending their keys and values. When logits is not null it receives
    /// the vocabulary's logits after the last token.
    void forward(const int* tokens, int64_t count, KvCache& cache, Scratch& scratch, float* logits);

    const ModelConfig& config() const { return m_config; }

private:
    void embed(const int* tokens, int64_t count, float* x);
    void normRows(const float* x, const std::vector<float>& weight, int64_t count, float* out);
    struct Product
    {
        const QuantizedMatrix* w;
        float* y;
    };
    /// The products of x[count rows], quantised into `a` first.
    void multiply(std::initializer_list<Product> products, const float* x, int64_t count, kernels::QuantizedRows& a);
    void quantizeFor(const QuantizedMatrix& w, const float* x, int64_t count, kernels::QuantizedRows& a);
    void multiplyQuantized(std::initializer_list<Product> products, const kernels::QuantizedRows& a);
    int64_t shrinkingItem(int64_t remaining, int64_t largest, int64_t tokens) const;
    static int64_t largestItem(int64_t unitBytes, int64_t tokens);
    void gatedProducts(const LayerWeights& layer, const float* normed, int64_t count, Scratch& scratch);
    void rotationTable(int64_t count, int64_t first);
    void headNormsAndRotation(int layer, int64_t count, int64_t first, float* q, float* k, const float* v,
                              KvCache& cache);
    /// Head h of token t (queries first, then the key-value heads): its norm
    /// (Qwen 3) and rotation, and for a key its store into the cache.
    void prepareHead(int layer, int64_t t, int h, int64_t first, float* q, float* k, const float* v,
                     KvCache& cache) const;
    void rotate(float* head, int64_t token) const;
    /// Whether a step's heads, attention and the output product's quantised
    /// input run in one loop of key-value heads (tokenAttention).
    bool attendsInOneLoop(int64_t count, const QuantizedMatrix& output) const;
    void tokenAttention(int layer, int64_t first, KvCache& cache, Scratch& scratch, const QuantizedMatrix& output);
    void attention(int layer, const float* q, int64_t count, int64_t first, const KvCache& cache, float* out);
    /// Key-value head g against up to 16 of its (token, query head) pairs from `firstPair`.
    void attendTile(int layer, const float* q, int64_t count, int64_t first, const KvCache& cache, float* out, int g,
                    int64_t firstPair) const;
    void addRows(float* x, const float* y, int64_t count, int64_t cols);

    const ModelConfig& m_config;
    const ModelWeights& m_weights;
    core::WorkerPool& m_pool;
    std::vector<double> m_inverseFrequencies;
    std::vector<float> m_rotation; // per token of the step: (cos, sin) per frequency
};

} // namespace llm
