/*
 * Connects the tensors of a loaded ModelFile to the encoder's and decoder's weight structures. The
 * two bind functions check the head counts, then ask a Binder for each tensor by name, and every
 * lookup ends in find(), which throws on a missing name or a wrong shape. Matrices and convolution
 * kernels stay as pointers into the mapping, so the ModelFile must outlive the returned weights.
 * Vectors and tables become float copies, after which their mapped pages are released.
 */
#include "engines/whisper/ModelWeights.h"

#include <string>

namespace whisper {

namespace {

// Shows only the dimensions the file declared, fastest first, such as [3, 80, 384].
std::string shapeText(const StoredTensor& t)
{
    std::string text = "[";
    for (int i = 0; i < t.nDims; ++i)
        text += (i ? ", " : "") + std::to_string(t.ne[size_t(i)]);
    return text + "]";
}

/// Looks tensors up by name and checks their dimensions (fastest first).
class Binder
{
public:
    explicit Binder(const ModelFile& file)
        : m_file(file)
    {
    }

    const StoredTensor& find(const std::string& name, std::initializer_list<int64_t> dims) const
    {
        const auto it = m_file.tensors.find(name);
        if (it == m_file.tensors.end())
            throw ModelFileError("The model file has no tensor " + name);
        const StoredTensor& t = it->second;
        bool matches = true;
        size_t i = 0;
        // The listed dimensions must match in order and the remaining ones must be 1, so a request
        // for {n} also accepts a tensor stored as {n, 1}. At most four may be listed, since i
        // indexes ne.
        for (int64_t d : dims)
            matches = matches && t.ne[i++] == d;
        for (; i < t.ne.size(); ++i)
            matches = matches && t.ne[i] == 1;
        if (!matches)
            throw ModelFileError("The model file's tensor " + name + " has the shape " + shapeText(t)
                                 + ", which does not fit the model's dimensions");
        return t;
    }

    Matrix matrix(const std::string& name, int64_t rows, int64_t cols) const
    {
        // The column count comes first because ne[0] is the row length: 1536 rows of 384 columns
        // need ne = {384, 1536}.
        const StoredTensor& t = find(name, {cols, rows});
        return Matrix{t.type, rows, cols, t.data};
    }

    /// A 1-D convolution kernel [out][in][3] seen as an (out) x (in x 3) matrix.
    Matrix convolution(const std::string& name, int64_t out, int64_t in) const
    {
        const StoredTensor& t = find(name, {3, in, out});
        if (t.type != TensorType::F32 && t.type != TensorType::F16)
            throw ModelFileError("The model file's tensor " + name + " has an unsupported element type");
        // Plain floats lie back to back, so the three taps of all input channels can be read as
        // one row: 80 channels give 240 columns.
        return Matrix{t.type, out, in * 3, t.data};
    }

    Vector vector(const std::string& name, int64_t n) const { return floats(find(name, {n})); }

    /// Convolution biases are stored either as [n] or as [1, n].
    Vector convolutionBias(const std::string& name, int64_t n) const
    {
        const auto it = m_file.tensors.find(name);
        // A leading dimension of 1 marks the [1, n] form. A missing tensor falls through to
        // vector(), whose lookup throws.
        if (it != m_file.tensors.end() && it->second.ne[0] == 1)
            return floats(find(name, {1, n}));
        return vector(name, n);
    }

    Vector table(const std::string& name, int64_t rows, int64_t cols) const
    {
        // Row r of the result starts at index r * cols.
        return floats(find(name, {cols, rows}));
    }

    LayerNormWeights layerNorm(const std::string& prefix, int64_t n) const
    {
        return {vector(prefix + ".weight", n), vector(prefix + ".bias", n)};
    }

    AttentionWeights attention(const std::string& prefix, int64_t n) const
    {
        AttentionWeights a;
        a.query = matrix(prefix + ".query.weight", n, n);
        a.queryBias = vector(prefix + ".query.bias", n);
        a.key = matrix(prefix + ".key.weight", n, n);
        a.value = matrix(prefix + ".value.weight", n, n);
        a.valueBias = vector(prefix + ".value.bias", n);
        a.out = matrix(prefix + ".out.weight", n, n);
        a.outBias = vector(prefix + ".out.bias", n);
        return a;
    }

    MlpWeights mlp(const std::string& prefix, int64_t n) const
    {
        MlpWeights m;
        // The first layer widens to four times the state and the second narrows it back: 384 to
        // 1536 to 384.
        m.fc1 = matrix(prefix + ".0.weight", 4 * n, n);
        m.fc1Bias = vector(prefix + ".0.bias", 4 * n);
        m.fc2 = matrix(prefix + ".2.weight", n, 4 * n);
        m.fc2Bias = vector(prefix + ".2.bias", n);
        return m;
    }

private:
    /// A copy as floats; the mapped pages it came from leave this process's memory.
    Vector floats(const StoredTensor& t) const
    {
        Vector out(size_t(t.elements()));
        // The conversion must come before the release below, as it reads the mapped bytes.
        dequantizeRow(t.type, t.data, out.data(), t.elements());
        // The offset is counted from the start of the mapping. Without a mapping there is nothing
        // to release and the copy alone is enough.
        if (const core::MappedFile* mapping = m_file.mapping.get())
            mapping->release(size_t(t.data - mapping->data()), size_t(t.bytes));
        return out;
    }

    // A reference, so a Binder must not outlive the file it was made from.
    const ModelFile& m_file;
};

void checkHeads(int32_t state, int32_t heads, const char* side)
{
    // Each head gets an equal share of the width, such as 384 / 6 = 64. The parser accepts only
    // positive head counts, so the remainder is defined for a file it has read.
    if (state % heads != 0)
        throw ModelFileError(std::string("The model's ") + side + " width is not a multiple of its head count");
}

} // namespace

EncoderWeights bindEncoderWeights(const ModelFile& file)
{
    const HyperParameters& h = file.hparams;
    checkHeads(h.nAudioState, h.nAudioHead, "audio");
    const Binder bind(file);
    const int64_t n = h.nAudioState;
    EncoderWeights w;
    // The first convolution takes the mel bins as its input channels; the second takes the n
    // channels the first one produces.
    w.conv1 = bind.convolution("encoder.conv1.weight", n, h.nMels);
    w.conv1Bias = bind.convolutionBias("encoder.conv1.bias", n);
    w.conv2 = bind.convolution("encoder.conv2.weight", n, n);
    w.conv2Bias = bind.convolutionBias("encoder.conv2.bias", n);
    w.positional = bind.table("encoder.positional_embedding", h.nAudioCtx, n);
    for (int layer = 0; layer < h.nAudioLayer; ++layer) {
        // Layer 0 leads to names such as encoder.blocks.0.attn_ln.weight.
        const std::string prefix = "encoder.blocks." + std::to_string(layer);
        EncoderBlockWeights b;
        b.attnLn = bind.layerNorm(prefix + ".attn_ln", n);
        b.attn = bind.attention(prefix + ".attn", n);
        b.mlpLn = bind.layerNorm(prefix + ".mlp_ln", n);
        b.mlp = bind.mlp(prefix + ".mlp", n);
        w.blocks.push_back(std::move(b));
    }
    w.lnPost = bind.layerNorm("encoder.ln_post", n);
    return w;
}

DecoderWeights bindDecoderWeights(const ModelFile& file)
{
    const HyperParameters& h = file.hparams;
    checkHeads(h.nTextState, h.nTextHead, "text");
    // Cross-attention is bound below as square n x n matrices, though its keys and values come
    // from the encoder's output, so a single width has to serve both sides.
    if (h.nTextState != h.nAudioState)
        throw ModelFileError("The model's text and audio widths differ");
    const Binder bind(file);
    const int64_t n = h.nTextState;
    DecoderWeights w;
    // Sized by the header's nVocab and not by the vocabulary list, which may be shorter.
    w.tokenEmbedding = bind.matrix("decoder.token_embedding.weight", h.nVocab, n);
    w.positional = bind.table("decoder.positional_embedding", h.nTextCtx, n);
    for (int layer = 0; layer < h.nTextLayer; ++layer) {
        const std::string prefix = "decoder.blocks." + std::to_string(layer);
        DecoderBlockWeights b;
        b.attnLn = bind.layerNorm(prefix + ".attn_ln", n);
        b.attn = bind.attention(prefix + ".attn", n);
        b.crossAttnLn = bind.layerNorm(prefix + ".cross_attn_ln", n);
        b.crossAttn = bind.attention(prefix + ".cross_attn", n);
        b.mlpLn = bind.layerNorm(prefix + ".mlp_ln", n);
        b.mlp = bind.mlp(prefix + ".mlp", n);
        w.blocks.push_back(std::move(b));
    }
    w.ln = bind.layerNorm("decoder.ln", n);
    return w;
}

} // namespace whisper
