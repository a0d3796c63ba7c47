/*
 * Builds a complete language-model folder from a shape description, with real tokenizer data and
 * random weights. The shape becomes an ordered list of tensors with names, shapes and byte counts,
 * and that list drives both the safetensors header and the data behind it. The tokenizer is copied
 * from the test data, and the token ids in the JSON files are looked up in it. One random stream,
 * seeded from the shape, runs through the tensors in list order, so reordering the list changes
 * the weights that follow.
 */
#include "ModelFolderWriter.h"

#include "engines/core/HalfFloat.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace llm::test {

namespace {

/// splitmix64: fast, and the same stream on every machine.
struct Random
{
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The top 24 bits fit a float exactly, so the result runs from 0 up to, but never reaching, 1.
    float uniform() { return float(next() >> 40) / float(1 << 24); }
};

struct Tensor
{
    std::string name;
    // Goes into the header only. The format of the stored values follows the bf16 flag passed to
    // writeData, so both have to come from the same bf16Scales.
    std::string dtype;
    std::vector<int64_t> shape;
    enum Kind { Nibbles, Scales, Biases, Norm } kind;
    float magnitude; // scale of the values the matrix should hold
    // Must equal the product of shape times the element size (4 for U32, 2 for the float types),
    // since the offsets and the amount of data written come from here and not from shape.
    uint64_t bytes;
};

// Adds the three tensors of one 4-bit matrix. cols must be a multiple of 64, as each group of 64
// columns has one scale and one bias and the divisions drop remainders. For 192 rows by 128
// columns the weights have shape {192, 16}, eight values to a U32, and take 12288 bytes; scales
// and biases have shape {192, 2} and take 768 bytes each.
void addMatrix(std::vector<Tensor>& tensors, const std::string& name, int64_t rows, int64_t cols, const std::string& dtype,
               float magnitude)
{
    const uint64_t groups = uint64_t(cols / 64);
    tensors.push_back({name + ".weight", "U32", {rows, cols / 8}, Tensor::Nibbles, magnitude, uint64_t(rows * cols / 2)});
    tensors.push_back({name + ".scales", dtype, {rows, int64_t(groups)}, Tensor::Scales, magnitude, uint64_t(rows) * groups * 2});
    tensors.push_back({name + ".biases", dtype, {rows, int64_t(groups)}, Tensor::Biases, magnitude, uint64_t(rows) * groups * 2});
}

// The list has no output matrix, which is why config.json must say tie_word_embeddings. The tiny
// Qwen3 shape gives 3 + 2 * 25 + 1 = 54 tensors, the tiny Llama shape 50.
std::vector<Tensor> tensorsOf(const ModelShape& s, int vocab)
{
    const std::string dtype = s.bf16Scales ? "BF16" : "F16";
    std::vector<Tensor> t;
    addMatrix(t, "model.embed_tokens", vocab, s.hidden, dtype, 1.0f);
    // A sum over n inputs with weights of size 1 / sqrt(n) stays about as large as the inputs, so
    // the values keep their size through the layers; 128 inputs give 0.088.
    const float in = 1.0f / std::sqrt(float(s.hidden));
    for (int l = 0; l < s.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        t.push_back({p + "input_layernorm.weight", dtype, {s.hidden}, Tensor::Norm, 1.0f, uint64_t(s.hidden) * 2});
        addMatrix(t, p + "self_attn.q_proj", int64_t(s.heads) * s.headDim, s.hidden, dtype, in);
        addMatrix(t, p + "self_attn.k_proj", int64_t(s.kvHeads) * s.headDim, s.hidden, dtype, in);
        addMatrix(t, p + "self_attn.v_proj", int64_t(s.kvHeads) * s.headDim, s.hidden, dtype, in);
        // This matrix reads the joined heads, whose width may differ from hidden (256 against 128
        // in the tiny Qwen3 shape), so it needs its own factor.
        addMatrix(t, p + "self_attn.o_proj", s.hidden, int64_t(s.heads) * s.headDim, dtype,
                  1.0f / std::sqrt(float(s.heads * s.headDim)));
        // Queries and keys are normalised per head, hence headDim values and not heads * headDim.
        if (s.family == Family::Qwen3) {
            t.push_back({p + "self_attn.q_norm.weight", dtype, {s.headDim}, Tensor::Norm, 1.0f, uint64_t(s.headDim) * 2});
            t.push_back({p + "self_attn.k_norm.weight", dtype, {s.headDim}, Tensor::Norm, 1.0f, uint64_t(s.headDim) * 2});
        }
        t.push_back({p + "post_attention_layernorm.weight", dtype, {s.hidden}, Tensor::Norm, 1.0f, uint64_t(s.hidden) * 2});
        addMatrix(t, p + "mlp.gate_proj", s.intermediate, s.hidden, dtype, in);
        addMatrix(t, p + "mlp.up_proj", s.intermediate, s.hidden, dtype, in);
        addMatrix(t, p + "mlp.down_proj", s.hidden, s.intermediate, dtype, 1.0f / std::sqrt(float(s.intermediate)));
    }
    t.push_back({"model.norm.weight", dtype, {s.hidden}, Tensor::Norm, 1.0f, uint64_t(s.hidden) * 2});
    return t;
}

uint16_t toStored(float value, bool bf16)
{
    return bf16 ? core::floatToBfloat16(value) : core::floatToHalf(value);
}

/// Writes one tensor's random bytes. A 4-bit value q is uniform in 0..15, so
/// scale ~ magnitude / 4.6 gives values of about that magnitude, centred by
/// a bias near -7.5 scale.
void writeData(std::ofstream& out, const Tensor& t, bool bf16, Random& random)
{
    // At most 16 MiB are held at a time, however large the matrix. The limit is a multiple of 8,
    // so no random word or 2-byte value straddles two chunks.
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(t.bytes, 1u << 24)));
    uint64_t left = t.bytes;
    Random scaleRandom{random.state ^ std::hash<std::string>{}(t.name.substr(0, t.name.rfind('.')))};
    while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
        if (t.kind == Tensor::Nibbles) {
            // Each draw fills sixteen weights. With 64-column groups the byte count is a multiple
            // of 32, so no tail shorter than 8 bytes remains.
            for (size_t i = 0; i + 8 <= n; i += 8) {
                const uint64_t r = random.next();
                std::memcpy(&buffer[i], &r, 8);
            }
        } else {
            for (size_t i = 0; i < n; i += 2) {
                float value;
                // 4.6 is about the standard deviation of a uniform value in 0..15, sqrt(255 / 12).
                // For magnitude 1 the scale lies between 0.163 and 0.272.
                const float scale = t.magnitude / 4.6f * (0.75f + 0.5f * scaleRandom.uniform());
                if (t.kind == Tensor::Scales)
                    value = scale;
                else if (t.kind == Tensor::Biases)
                    value = -7.5f * scale + t.magnitude * 0.2f * (scaleRandom.uniform() - 0.5f);
                else
                    value = 0.8f + 0.4f * random.uniform();
                const uint16_t stored = toStored(value, bf16);
                std::memcpy(&buffer[i], &stored, 2);
            }
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(n));
        left -= n;
    }
}

// Offsets count from the end of the header, and each tensor starts where the one before it ends.
// The data loop must therefore visit the tensors in the same order as the header loop.
void writeSafetensors(const std::filesystem::path& path, const std::vector<Tensor>& tensors, bool bf16, Random& random)
{
    nlohmann::json header;
    header["__metadata__"] = {{"format", "mlx"}};
    uint64_t offset = 0;
    for (const Tensor& t : tensors) {
        header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes}}};
        offset += t.bytes;
    }
    const std::string text = header.dump();
    std::ofstream out(path, std::ios::binary);
    // The format wants a little-endian 64-bit header length; these are the host's own bytes, so
    // the code relies on a little-endian machine.
    const uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(text.data(), std::streamsize(text.size()));
    for (const Tensor& t : tensors)
        writeData(out, t, bf16, random);
    // Stream errors stick, so this one check covers a failed open as well as the writes that
    // failed before it.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& json)
{
    std::ofstream(path) << json.dump(2);
}

// The tokenizer must have an added_tokens array, because operator[] on constant JSON cannot create
// a missing key. An unknown token throws, so the folder is never given a made-up id.
int addedTokenId(const nlohmann::json& tokenizer, const std::string& content)
{
    for (const auto& token : tokenizer["added_tokens"])
        if (token["content"] == content)
            return token["id"].get<int>();
    throw std::runtime_error("the test tokenizer lacks " + content);
}

} // namespace

std::filesystem::path testDataPath(const std::string& name)
{
    return std::filesystem::path(SKIMWELL_TEST_DATA_DIR) / "llm" / name;
}

std::string readTestData(const std::string& name)
{
    // Binary mode keeps the bytes as they are, so the tokenizer written to the model folder equals
    // the test data.
    std::ifstream in(testDataPath(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test data " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ModelShape tinyShape(Family family)
{
    ModelShape s;
    s.family = family;
    // Qwen3 keeps the defaults, where 4 * 64 = 256 differs from hidden = 128; here 4 * 32 = 128
    // equals it. The two families thus cover both cases, and both BF16 and F16 storage.
    if (family == Family::Llama) {
        s.headDim = 32; // hidden = heads * headDim, as in Llama
        s.bf16Scales = false;
    }
    return s;
}

// Fields not set here keep their defaults, so both families get BF16 scales and a single file. The
// widths are multiples of 64, as addMatrix requires; 9728 makes 152 groups.
ModelShape catalogueShape(Family family)
{
    ModelShape s;
    s.family = family;
    s.heads = family == Family::Qwen3 ? 32 : 24;
    s.kvHeads = 8;
    s.headDim = 128;
    s.hidden = family == Family::Qwen3 ? 2560 : 3072;
    s.intermediate = family == Family::Qwen3 ? 9728 : 8192;
    s.layers = family == Family::Qwen3 ? 36 : 28;
    s.vocab = family == Family::Qwen3 ? 151936 : 128256;
    s.maxPositions = family == Family::Qwen3 ? 262144 : 131072;
    return s;
}

void writeModelFolder(const std::filesystem::path& folder, const ModelShape& s)
{
    std::filesystem::create_directories(folder);
    const bool qwen = s.family == Family::Qwen3;
    const std::string tokenizerText = readTestData(qwen ? "qwen3-tokenizer.json" : "llama3-tokenizer.json");
    const auto tokenizer = nlohmann::json::parse(tokenizerText);
    // Added tokens may have ids beyond the vocabulary or leave gaps, so the highest id counts too:
    // 300 entries and an added token 310 would give 311.
    int tokenizerSize = int(tokenizer["model"]["vocab"].size());
    for (const auto& token : tokenizer["added_tokens"])
        tokenizerSize = std::max(tokenizerSize, token["id"].get<int>() + 1);
    // The same number goes into config.json and sets the rows of the embedding matrix; the two
    // must agree.
    const int vocab = s.vocab > 0 ? s.vocab : tokenizerSize;
    std::ofstream(folder / "tokenizer.json", std::ios::binary) << tokenizerText;

    // group_size and bits describe what addMatrix lays out, so they have to change together with
    // it.
    nlohmann::json config = {
        {"hidden_size", s.hidden}, {"intermediate_size", s.intermediate}, {"num_hidden_layers", s.layers},
        {"num_attention_heads", s.heads}, {"num_key_value_heads", s.kvHeads}, {"head_dim", s.headDim},
        {"vocab_size", vocab}, {"max_position_embeddings", s.maxPositions}, {"tie_word_embeddings", true},
        {"attention_bias", false}, {"hidden_act", "silu"},
        {"torch_dtype", s.bf16Scales ? "bfloat16" : "float16"},
        {"quantization", {{"group_size", 64}, {"bits", 4}}},
        {"quantization_config", {{"group_size", 64}, {"bits", 4}}},
    };
    nlohmann::json tokenizerConfig;
    nlohmann::json generation;
    if (qwen) {
        config["model_type"] = "qwen3";
        config["architectures"] = {"Qwen3ForCausalLM"};
        config["rope_theta"] = s.ropeTheta > 0 ? s.ropeTheta : 5000000.0;
        config["rope_scaling"] = nullptr;
        config["rms_norm_eps"] = 1e-6;
        config["bos_token_id"] = addedTokenId(tokenizer, "<|endoftext|>");
        config["eos_token_id"] = addedTokenId(tokenizer, "<|im_end|>");
        tokenizerConfig = {{"bos_token", nullptr}, {"eos_token", "<|im_end|>"}, {"pad_token", "<|endoftext|>"},
                           {"add_bos_token", false}, {"chat_template", readTestData("qwen3-chat-template.jinja")}};
        generation = {{"eos_token_id", {addedTokenId(tokenizer, "<|im_end|>"), addedTokenId(tokenizer, "<|endoftext|>")}},
                      {"temperature", 0.7}, {"top_p", 0.8}, {"top_k", 20}};
    } else {
        config["model_type"] = "llama";
        config["architectures"] = {"LlamaForCausalLM"};
        config["rope_theta"] = s.ropeTheta > 0 ? s.ropeTheta : 500000.0;
        config["rope_scaling"] = {{"factor", 32.0}, {"high_freq_factor", 4.0}, {"low_freq_factor", 1.0},
                                  {"original_max_position_embeddings", s.originalMaxPositions},
                                  {"rope_type", "llama3"}};
        config["rms_norm_eps"] = 1e-5;
        config["mlp_bias"] = false;
        config["bos_token_id"] = addedTokenId(tokenizer, "<|begin_of_text|>");
        config["eos_token_id"] = addedTokenId(tokenizer, "<|end_of_text|>");
        tokenizerConfig = {{"bos_token", "<|begin_of_text|>"}, {"eos_token", "<|eot_id|>"},
                           {"chat_template", readTestData("llama3-chat-template.jinja")}};
        // The Llama files differ in their end tokens: config.json names end_of_text,
        // tokenizer_config.json eot_id, and this file lists three. A reader that takes just one
        // file sees only part of them.
        generation = {{"bos_token_id", addedTokenId(tokenizer, "<|begin_of_text|>")},
                      {"eos_token_id", {addedTokenId(tokenizer, "<|end_of_text|>"), addedTokenId(tokenizer, "<|eom_id|>"),
                                        addedTokenId(tokenizer, "<|eot_id|>")}}};
    }
    writeJson(folder / "config.json", config);
    writeJson(folder / "tokenizer_config.json", tokenizerConfig);
    writeJson(folder / "generation_config.json", generation);

    Random random{s.seed};
    const std::vector<Tensor> tensors = tensorsOf(s, vocab);
    if (!s.sharded) {
        writeSafetensors(folder / "model.safetensors", tensors, s.bf16Scales, random);
        return;
    }
    // The split goes by tensor count and may cut through a matrix. Of the tiny Qwen3 shape's 54
    // tensors the first 27 end with the last scales of layer 0, and the matching biases open the
    // second shard.
    const size_t half = tensors.size() / 2;
    const std::vector<Tensor> first(tensors.begin(), tensors.begin() + std::ptrdiff_t(half));
    const std::vector<Tensor> second(tensors.begin() + std::ptrdiff_t(half), tensors.end());
    // Both calls share one generator and keep the list order, so sharding changes where the
    // tensors lie but not their values. Offsets start at 0 again in each shard.
    writeSafetensors(folder / "model-00001-of-00002.safetensors", first, s.bf16Scales, random);
    writeSafetensors(folder / "model-00002-of-00002.safetensors", second, s.bf16Scales, random);
    nlohmann::json index;
    for (const Tensor& t : first)
        index["weight_map"][t.name] = "model-00001-of-00002.safetensors";
    for (const Tensor& t : second)
        index["weight_map"][t.name] = "model-00002-of-00002.safetensors";
    index["metadata"] = {{"total_size", 0}};
    writeJson(folder / "model.safetensors.index.json", index);
}

} // namespace llm::test
