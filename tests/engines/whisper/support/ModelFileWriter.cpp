/*
 * Builds speech model files for the tests, byte by byte in memory, and fills them with random
 * weights that a seed makes repeatable. The primitive writers append to one buffer, m_data, so the
 * order of calls is the file layout: header, mel filters, vocabulary, then tensors. Tensor values
 * pass through encodeRow, which stores them as floats, half floats or quantised blocks of 32.
 * writeRandomModel drives all of this and drains the buffer to disk after each large matrix, so
 * the whole model need not be held in memory.
 */
#include "ModelFileWriter.h"

#include "engines/core/HalfFloat.h"
#include "engines/whisper/Vocabulary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace whisper::test {

// Writes the lowest byte first whatever the host's byte order: 1 becomes 01 00 00 00. Shifting the
// unsigned copy keeps negative values well defined, so -2 becomes FE FF FF FF.
void ModelFileWriter::int32(int32_t value)
{
    const uint32_t v = uint32_t(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
}

// Keeps the bit pattern rather than converting the number: 1.0f is 0x3F800000 and is written as 00
// 00 80 3F.
void ModelFileWriter::float32(float value)
{
    uint32_t v;
    std::memcpy(&v, &value, 4);
    int32(int32_t(v));
}

// Adds neither a length nor padding, so callers write any size a reader needs beforehand.
void ModelFileWriter::bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
}

// The fields carry no names, so their order alone gives them meaning. Magic and eleven values take
// 48 bytes.
void ModelFileWriter::header(const HyperParameters& h, uint32_t magic)
{
    int32(int32_t(magic));
    for (int32_t v : {h.nVocab, h.nAudioCtx, h.nAudioState, h.nAudioHead, h.nAudioLayer, h.nTextCtx, h.nTextState,
                      h.nTextHead, h.nTextLayer, h.nMels, h.ftype})
        int32(v);
}

// The caller supplies nMel * nFft weights, one filter after another, since only the two dimensions
// are written ahead of them.
void ModelFileWriter::melFilters(int32_t nMel, int32_t nFft, const std::vector<float>& weights)
{
    int32(nMel);
    int32(nFft);
    for (float w : weights)
        float32(w);
}

// Each token is preceded by its length and has no terminator. The count is that of the list, which
// may be smaller than nVocab in the header.
void ModelFileWriter::vocabulary(const std::vector<std::string>& tokens)
{
    int32(int32_t(tokens.size()));
    for (const std::string& t : tokens) {
        int32(int32_t(t.size()));
        bytes(t.data(), t.size());
    }
}

void ModelFileWriter::tensor(const std::string& name, TensorType type, const std::vector<int32_t>& dims,
                             const std::vector<float>& values)
{
    rawTensor(name, int32_t(type), dims, encodeRow(type, values));
}

// The name's length comes before the dimensions but its characters after them. A matrix with a
// name of 10 characters thus has 12 + 8 + 10 = 30 bytes ahead of its data. The raw type code lets
// a test write a type that encodeRow does not know.
void ModelFileWriter::rawTensor(const std::string& name, int32_t typeCode, const std::vector<int32_t>& dims,
                                const std::vector<uint8_t>& data)
{
    int32(int32_t(dims.size()));
    int32(int32_t(name.size()));
    int32(typeCode);
    for (int32_t d : dims)
        int32(d);
    bytes(name.data(), name.size());
    bytes(data.data(), data.size());
}

void ModelFileWriter::save(const std::filesystem::path& path) const
{
    // A failed open leaves the stream in a failed state and the write then does nothing, so the
    // one check below covers both.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_data.data()), std::streamsize(m_data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Empties the buffer after writing, so a later save() would hold only what was added since. Stream
// errors are left for the caller to check.
void ModelFileWriter::flushTo(std::ostream& out)
{
    out.write(reinterpret_cast<const char*>(m_data.data()), std::streamsize(m_data.size()));
    m_data.clear();
    // clear() alone keeps the capacity, and the memory of a large matrix with it.
    m_data.shrink_to_fit();
}

namespace {

void putHalf(std::vector<uint8_t>& out, float v)
{
    const uint16_t h = core::floatToHalf(v);
    out.push_back(uint8_t(h));
    out.push_back(uint8_t(h >> 8));
}

// Appends one block of 32 values: scale, then the minimum for the _1 types, then the fifth bits
// for the Q5 types, then the packed low four bits. Q4_0 takes 18 bytes, Q5_0 22, Q4_1 20, Q5_1 24
// and Q8_0 34.
void encodeBlock(TensorType type, const float* x, std::vector<uint8_t>& out)
{
    float lo = x[0], hi = x[0], amax = 0.0f, signedMax = 0.0f;
    for (int i = 0; i < 32; ++i) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
        if (std::fabs(x[i]) > amax) {
            amax = std::fabs(x[i]);
            // The sign of the largest value is kept because the Q4_0 and Q5_0 scale depends on it.
            signedMax = x[i];
        }
    }
    auto quantise = [](float v, float inverse, int offset, int top) {
        return std::clamp(int(std::lround(v * inverse)) + offset, 0, top);
    };
    uint8_t qs[16] = {};
    uint32_t qh = 0;
    switch (type) {
    case TensorType::Q8_0: {
        // The largest magnitude maps to 127 or -127: with amax 2.54 the step is 0.02 and -1.0 is
        // stored as -50. A block of zeros has step 0, so the division is skipped.
        const float d = amax / 127.0f;
        putHalf(out, d);
        for (int i = 0; i < 32; ++i)
            out.push_back(uint8_t(int8_t(std::clamp(int(std::lround(d ? x[i] / d : 0.0f)), -127, 127))));
        return;
    }
    case TensorType::Q4_0:
    case TensorType::Q5_0: {
        const bool five = type == TensorType::Q5_0;
        // The negative divisor sends the largest value to code 0, the end with one more step. For
        // Q4_0 and signedMax 4, d is -0.5: 4 gives -8 + 8 = 0, while -4 gives 16 and is clamped to
        // 15. In a block of zeros every code is the offset, which stands for 0.
        const float d = signedMax / (five ? -16.0f : -8.0f);
        const float inverse = d ? 1.0f / d : 0.0f;
        putHalf(out, d);
        for (int i = 0; i < 32; ++i) {
            const int q = quantise(x[i], inverse, five ? 16 : 8, five ? 31 : 15);
            // Values i and i + 16 share a byte, the earlier one in the low half: 3 and 19 both go
            // to qs[3].
            qs[i % 16] |= uint8_t((q & 0x0f) << (i < 16 ? 0 : 4));
            if (q & 0x10)
                qh |= 1u << i;
        }
        // The fifth bits, bit i for value i, come before the packed halves, lowest byte first.
        if (five)
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(qh >> (8 * b)));
        break;
    }
    case TensorType::Q4_1:
    case TensorType::Q5_1: {
        const bool five = type == TensorType::Q5_1;
        // Codes count steps up from the minimum. With lo -1, hi 2 and 15 steps, d is 0.2 and 0 is
        // stored as 5. A constant block has d 0, so all its codes are 0 and lo alone restores it.
        const float d = (hi - lo) / (five ? 31.0f : 15.0f);
        const float inverse = d ? 1.0f / d : 0.0f;
        putHalf(out, d);
        putHalf(out, lo);
        for (int i = 0; i < 32; ++i) {
            const int q = quantise(x[i] - lo, inverse, 0, five ? 31 : 15);
            qs[i % 16] |= uint8_t((q & 0x0f) << (i < 16 ? 0 : 4));
            if (q & 0x10)
                qh |= 1u << i;
        }
        if (five)
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(qh >> (8 * b)));
        break;
    }
    default:
        break;
    }
    out.insert(out.end(), qs, qs + 16);
}

// The generator is shared and moves on with each draw, so adding or reordering a tensor changes
// all the weights drawn after it for the same seed.
std::vector<float> normal(std::mt19937_64& random, size_t count, float mean, float deviation)
{
    std::normal_distribution<float> draw(mean, deviation);
    std::vector<float> v(count);
    for (float& x : v)
        x = draw(random);
    return v;
}

} // namespace

// F32 and F16 take any number of values, but quantised types need a multiple of 32. The values are
// cut up as one run, so a row must itself be a multiple of 32 long for no block to straddle two
// rows.
std::vector<uint8_t> encodeRow(TensorType type, const std::vector<float>& values)
{
    std::vector<uint8_t> out;
    if (type == TensorType::F32) {
        out.resize(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }
    if (type == TensorType::F16) {
        for (float v : values)
            putHalf(out, v);
        return out;
    }
    if (values.size() % 32 != 0)
        throw std::invalid_argument("quantised rows hold whole blocks of 32");
    for (size_t i = 0; i < values.size(); i += 32)
        encodeBlock(type, values.data() + i, out);
    return out;
}

// Centres are spaced evenly over the bins, not on a mel scale. With 80 filters they lie 199 / 81,
// about 2.46 bins apart, from 3.46 to 197.54, and the half width of 2.48 makes neighbours overlap.
// Weights peak at 0.01 at most.
std::vector<float> triangularMelFilters(int nMel)
{
    constexpr int bins = 201;
    std::vector<float> w(size_t(nMel) * bins, 0.0f);
    for (int m = 0; m < nMel; ++m) {
        const float centre = 1.0f + float(m + 1) * float(bins - 2) / float(nMel + 1);
        const float halfWidth = float(bins) / float(nMel + 1);
        for (int k = 0; k < bins; ++k)
            w[size_t(m) * bins + size_t(k)] = std::max(0.0f, 1.0f - std::fabs(float(k) - centre) / halfWidth) * 0.01f;
    }
    return w;
}

// Sines fill the first half of each row and cosines the second. At width 32 the angle falls from t
// in column 0 to t / 10000 in column 15. The width must be even and at least 4, as half - 1 is a
// divisor.
std::vector<float> sinusoids(int rows, int width)
{
    const int half = width / 2;
    const double increment = std::log(10000.0) / double(half - 1);
    std::vector<float> table(size_t(rows) * size_t(width));
    for (int t = 0; t < rows; ++t) {
        for (int i = 0; i < half; ++i) {
            const double angle = t * std::exp(-increment * i);
            table[size_t(t) * width + size_t(i)] = float(std::sin(angle));
            table[size_t(t) * width + size_t(half + i)] = float(std::cos(angle));
        }
    }
    return table;
}

// Starts from the tiny dimensions and overrides what differs, so "tiny" needs no branch of its own
// and only unknown names throw. Each size keeps 64 values per head, such as 512 / 8.
HyperParameters publishedDimensions(const std::string& size)
{
    HyperParameters h{51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1};
    if (size == "base") {
        h.nAudioState = h.nTextState = 512;
        h.nAudioHead = h.nTextHead = 8;
        h.nAudioLayer = h.nTextLayer = 6;
    } else if (size == "small") {
        h.nAudioState = h.nTextState = 768;
        h.nAudioHead = h.nTextHead = 12;
        h.nAudioLayer = h.nTextLayer = 12;
    } else if (size == "large-v3-turbo") {
        // large-v3's encoder (128 mel bins, one more token) under a decoder of four layers
        h = HyperParameters{51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128, 1};
    } else if (size != "tiny") {
        throw std::invalid_argument("unknown model size " + size);
    }
    return h;
}

// 100 audio positions at 50 a second make windows of 2 s. The width of 32 is exactly one quantised
// block, so rows can be stored in every block type.
HyperParameters tinyTestDimensions()
{
    return HyperParameters{51865, 100, 32, 4, 2, 64, 32, 4, 2, 80, 0};
}

uint64_t writeRandomModel(const std::filesystem::path& path, const RandomModelRecipe& recipe)
{
    const HyperParameters& h = recipe.hparams;
    std::mt19937_64 random(recipe.seed);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ModelFileWriter w;
    w.header(h);
    w.melFilters(h.nMels, 201, triangularMelFilters(h.nMels));
    std::vector<std::string> tokens;
    // The first 26 tokens are " a" to " z". Later ones join a letter and their index, such as
    // "a26" or "e30", which keeps them distinct.
    for (int i = 0; i < recipe.vocabularyTokens; ++i)
        tokens.push_back(i < 26 ? std::string(" ") + char('a' + i) : std::string(1, char('a' + i % 26)) + std::to_string(i));
    // Replaces what would be "m220". This has to happen before the list is written and before
    // Vocabulary reads it.
    if (recipe.blankToken && tokens.size() > 220)
        tokens[220] = " ";
    w.vocabulary(tokens);

    // This one width serves encoder and decoder tensors alike, so the recipe needs nTextState
    // equal to nAudioState.
    const int n = h.nAudioState;
    // Dimensions are written innermost first, hence cols before rows. A deviation of 1 /
    // sqrt(cols), about 0.18 for 32, keeps a product about as large as its input.
    auto matrix = [&](const std::string& name, int rows, int cols) {
        w.tensor(name, recipe.matrixType, {cols, rows}, normal(random, size_t(rows) * cols, 0.0f, 1.0f / std::sqrt(float(cols))));
        w.flushTo(file);
    };
    // Vectors stay in F32 whatever the recipe says, and wait in the buffer until the next flush.
    auto vector = [&](const std::string& name, int count, float mean, float deviation) {
        w.tensor(name, TensorType::F32, {count}, normal(random, size_t(count), mean, deviation));
    };
    auto layerNorm = [&](const std::string& prefix) {
        vector(prefix + ".weight", n, 1.0f, 0.1f);
        vector(prefix + ".bias", n, 0.0f, 0.1f);
    };
    // The key projection has no bias, as in Whisper's own layers.
    auto attention = [&](const std::string& prefix) {
        matrix(prefix + ".query.weight", n, n);
        vector(prefix + ".query.bias", n, 0.0f, 0.1f);
        matrix(prefix + ".key.weight", n, n);
        matrix(prefix + ".value.weight", n, n);
        vector(prefix + ".value.bias", n, 0.0f, 0.1f);
        matrix(prefix + ".out.weight", n, n);
        vector(prefix + ".out.bias", n, 0.0f, 0.1f);
    };
    auto mlp = [&](const std::string& prefix) {
        matrix(prefix + ".0.weight", 4 * n, n);
        vector(prefix + ".0.bias", 4 * n, 0.0f, 0.1f);
        matrix(prefix + ".2.weight", n, 4 * n);
        vector(prefix + ".2.bias", n, 0.0f, 0.1f);
    };

    // Each output sums 3 * nMels inputs, so the deviation uses that count: 240 inputs give about
    // 0.065.
    w.tensor("encoder.conv1.weight", recipe.convolutionType, {3, h.nMels, n},
             normal(random, size_t(3) * h.nMels * n, 0.0f, 1.0f / std::sqrt(3.0f * h.nMels)));
    w.tensor("encoder.conv1.bias", TensorType::F32, {1, n}, normal(random, size_t(n), 0.0f, 0.1f));
    w.tensor("encoder.conv2.weight", recipe.convolutionType, {3, n, n},
             normal(random, size_t(3) * n * n, 0.0f, 1.0f / std::sqrt(3.0f * n)));
    w.tensor("encoder.conv2.bias", TensorType::F32, {1, n}, normal(random, size_t(n), 0.0f, 0.1f));
    w.tensor("encoder.positional_embedding", TensorType::F32, {n, h.nAudioCtx}, sinusoids(h.nAudioCtx, n));
    for (int layer = 0; layer < h.nAudioLayer; ++layer) {
        const std::string prefix = "encoder.blocks." + std::to_string(layer);
        layerNorm(prefix + ".attn_ln");
        attention(prefix + ".attn");
        layerNorm(prefix + ".mlp_ln");
        mlp(prefix + ".mlp");
    }
    layerNorm("encoder.ln_post");

    // Whisper scores a token by the product with its embedding row, so longer timestamp rows
    // spread their scores wider and let them win more often.
    std::vector<float> embedding = normal(random, size_t(h.nVocab) * n, 0.0f, recipe.embeddingScale);
    const size_t firstTimestamp = size_t(Vocabulary(tokens, h.nVocab).timestampBegin());
    const size_t windowTimestamps = size_t(h.nAudioCtx) / 10 + 1; // 0.02 s apart, 50 audio positions a second
    // Offsets count floats, n to a row, and the bound keeps the loop inside the table.
    const size_t end = std::min(embedding.size(), (firstTimestamp + windowTimestamps) * size_t(n));
    for (size_t i = firstTimestamp * size_t(n); i < end; ++i)
        embedding[i] *= recipe.timestampScale;
    w.tensor("decoder.token_embedding.weight", recipe.matrixType, {n, h.nVocab}, embedding);
    w.flushTo(file);
    w.tensor("decoder.positional_embedding", TensorType::F32, {n, h.nTextCtx},
             normal(random, size_t(h.nTextCtx) * n, 0.0f, 0.1f));
    for (int layer = 0; layer < h.nTextLayer; ++layer) {
        const std::string prefix = "decoder.blocks." + std::to_string(layer);
        layerNorm(prefix + ".attn_ln");
        attention(prefix + ".attn");
        layerNorm(prefix + ".cross_attn_ln");
        attention(prefix + ".cross_attn");
        layerNorm(prefix + ".mlp_ln");
        mlp(prefix + ".mlp");
    }
    layerNorm("decoder.ln");
    // The final layer norm consists of vectors, which would otherwise stay in the buffer and be
    // missing from the file.
    w.flushTo(file);
    // Closing writes out the stream's own buffer. Errors stick to the stream, so the check after
    // it also catches those from every earlier flush, and the size returned is that of the
    // complete file.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    return std::filesystem::file_size(path);
}

} // namespace whisper::test
