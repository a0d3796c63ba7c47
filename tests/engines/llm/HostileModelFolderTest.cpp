// Model folders are outside input (any hub repository can be named): every
// damaged or hostile configuration is refused with a ModelError that names
// the file and the value, never a crash, a JSON library exception or a value
// used unchecked.
#include "support/ModelFolderWriter.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/core/WorkerPool.h"
#include "engines/llm/ChatSession.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/QuantizedMatrix.h"
#include "engines/llm/Safetensors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace llm;

namespace {

// Damages a valid tiny model folder in one respect at a time and checks that loading it fails with
// a ModelError. For most cases a mutation edits one parsed JSON file, the file is written back,
// and the error must contain the text given by the case. The control tests cover what this scheme
// does not: odd but valid numbers that must load, a matrix built directly from tensor views, and a
// weight file whose header is rewritten in place.
nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& json)
{
    // The temporary stream closes the file at the end of the statement, so it is complete before
    // the model is loaded.
    std::ofstream(path) << json.dump();
}

// Returns a reference into the given document, so that assigning to a field changes the document
// itself. It throws when the token is absent; otherwise a case could leave the file undamaged
// without anyone noticing.
nlohmann::json& addedToken(nlohmann::json& tokenizer, const std::string& content)
{
    for (auto& token : tokenizer["added_tokens"])
        if (token["content"] == content)
            return token;
    throw std::runtime_error("no added token " + content);
}

struct FolderCase
{
    std::string name;
    std::string file;
    // Edits the parsed file in place, and may replace the whole document, as
    // ConfigurationNotAnObject does with an array.
    std::function<void(nlohmann::json&)> mutate;
    std::string message; // part of the error's text
};

class HostileModelFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(HostileModelFolderTest, IsRefusedWithAClearError)
{
    const FolderCase& c = GetParam();
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    nlohmann::json json = readJson(folder.file(c.file));
    c.mutate(json);
    writeJson(folder.file(c.file), json);
    // Only ModelError is caught. An exception of another type, such as one from the JSON library,
    // reaches gtest and fails the test, which is how the cases show that bad values are checked
    // before use.
    try {
        LanguageModel::load(folder.path(), LoadOptions{1});
        FAIL() << "loaded";
    } catch (const ModelError& error) {
        // Looking for the case's text makes sure the load failed because of this damage and not
        // for some other reason.
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

std::vector<FolderCase> folderCases()
{
    using J = nlohmann::json;
    // Key and value are captured by copy because the returned function runs in a test, long after
    // this call has ended.
    auto set = [](std::string key, J value) {
        return [key, value](J& json) { json[key] = value; };
    };
    // Writes a complete set of rope_scaling entries first and then overrides a single one, so the
    // error can only be about that entry and not about a missing neighbour.
    auto setScaling = [](std::string key, J value) {
        return [key, value](J& json) {
            json["rope_scaling"] = {{"rope_type", "llama3"}, {"factor", 32.0}, {"low_freq_factor", 1.0},
                                    {"high_freq_factor", 4.0}, {"original_max_position_embeddings", 8192}};
            json["rope_scaling"][key] = value;
        };
    };
    // Several numbers sit just where a careless conversion would go wrong: 3000000000 is above the
    // largest 32-bit int, 2^63 is one more than the largest int64_t, 1e300 fits neither an integer
    // nor a float, and 128.5 would lose its fraction. In the list of end tokens the first entry is
    // a number and the second is text, so the error must name index 1.
    return {
        // The head size comes out as 0 (128 / 256) when head_dim is absent.
        {"HiddenSizeBelowTheHeadCount", "config.json",
         [](J& json) {
             json.erase("head_dim");
             json["num_attention_heads"] = 256;
         },
         "does not split into 256 attention heads"},
        {"HeadDimZero", "config.json", set("head_dim", 0), "\"head_dim\" must be an integer from 2"},
        {"HeadDimOdd", "config.json", set("head_dim", 63), "head size of 63"},
        {"HeadDimHuge", "config.json", set("head_dim", 1 << 20), "\"head_dim\""},
        {"KeyValueHeadsThatDoNotDivide", "config.json", set("num_key_value_heads", 3), "do not divide"},
        {"NoHiddenSize", "config.json", [](J& json) { json.erase("hidden_size"); }, "\"hidden_size\" is missing"},
        {"HiddenSizeAsText", "config.json", set("hidden_size", "128"), "\"hidden_size\""},
        {"HiddenSizeWithAFraction", "config.json", set("hidden_size", 128.5), "\"hidden_size\""},
        {"HiddenSizeBeyondAnyInteger", "config.json", set("hidden_size", 1e300), "\"hidden_size\""},
        {"NegativeLayerCount", "config.json", set("num_hidden_layers", -1), "\"num_hidden_layers\""},
        {"LayerCountPastTheRange", "config.json", set("num_hidden_layers", uint64_t(1) << 63),
         "\"num_hidden_layers\""},
        {"VocabularyOfBillions", "config.json", set("vocab_size", 3000000000u), "\"vocab_size\""},
        {"VocabularySmallerThanTheTokenizer", "config.json", set("vocab_size", 479),
         "beyond the model's vocabulary of 479"},
        {"PositionsBeyondAnyInteger", "config.json", set("max_position_embeddings", 1e30),
         "\"max_position_embeddings\""},
        {"NegativePositions", "config.json", set("max_position_embeddings", -5), "\"max_position_embeddings\""},
        {"RopeThetaAsText", "config.json", set("rope_theta", "large"), "\"rope_theta\" is not a number"},
        {"RopeThetaZero", "config.json", set("rope_theta", 0), "\"rope_theta\" must lie between"},
        {"NormEpsilonPastAFloat", "config.json", set("rms_norm_eps", 1e300), "\"rms_norm_eps\""},
        {"NormEpsilonNegative", "config.json", set("rms_norm_eps", -1e-6), "\"rms_norm_eps\""},
        {"RopeScalingANumber", "config.json", set("rope_scaling", 5), "\"rope_scaling\" is not an object"},
        {"RopeScalingTypeANumber", "config.json", setScaling("rope_type", 3), "\"rope_scaling.rope_type\""},
        {"RopeScalingFactorAsText", "config.json", setScaling("factor", "x"), "\"rope_scaling.factor\""},
        {"RopeScalingFactorZero", "config.json", setScaling("factor", 0), "\"rope_scaling.factor\""},
        {"RopeScalingBandsReversed", "config.json", setScaling("high_freq_factor", 0.5), "high_freq_factor"},
        {"RopeScalingNegativeOriginalPositions", "config.json",
         setScaling("original_max_position_embeddings", -8192), "\"rope_scaling.original_max_position_embeddings\""},
        {"TiedEmbeddingsAsText", "config.json", set("tie_word_embeddings", "yes"), "\"tie_word_embeddings\""},
        {"AttentionBiasAsNumber", "config.json", set("attention_bias", 0), "\"attention_bias\""},
        {"ModelTypeANumber", "config.json", set("model_type", 3), "\"model_type\""},
        {"ConfigurationNotAnObject", "config.json", [](J& json) { json = J::array({1, 2}); }, "config.json"},
        {"EndTokenOutsideTheVocabulary", "config.json", set("eos_token_id", 1 << 20), "\"eos_token_id\""},
        {"EndTokenNegative", "generation_config.json", set("eos_token_id", -1), "\"eos_token_id\""},
        {"EndTokenListWithText", "generation_config.json", set("eos_token_id", J::array({478, "x"})),
         "\"eos_token_id[1]\""},
        {"EndTokenAsText", "generation_config.json", set("eos_token_id", "478"), "\"eos_token_id\""},
        // A template marker that is not special could be written by the text itself.
        {"TemplateMarkerNotSpecial", "tokenizer.json",
         [&](J& json) { addedToken(json, "<|im_end|>")["special"] = false; },
         "marker <|im_end|> is not a special token"},
        {"QwenTokenizerWithoutItsNormalizer", "tokenizer.json", set("normalizer", nullptr), "NFC normalizer"},
        {"AddedTokenIdPastTheVocabulary", "tokenizer.json",
         [&](J& json) { addedToken(json, "<think>")["id"] = 10'000'000; }, "the id 10000000"},
        {"ChatTemplatesNotNamed", "tokenizer_config.json", set("chat_template", J::array({1})),
         "tokenizer_config.json"},
    };
}

// The case names become part of the test names, so they must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileModelFolderTest, ::testing::ValuesIn(folderCases()),
                         [](const auto& info) { return info.param.name; });

TEST(HostileModelFolderControlTest, IntegralNumbersWrittenAsFloatsAreTaken)
{
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    nlohmann::json config = readJson(folder.file("config.json"));
    // Written to the file as 128.0. This is the counterpart of the 128.5 case: the fraction is
    // what gets refused, not the notation.
    config["hidden_size"] = 128.0;
    config["num_hidden_layers"] = 2.0;
    writeJson(folder.file("config.json"), config);
    const auto model = LanguageModel::load(folder.path(), LoadOptions{1});
    EXPECT_EQ(model->config().hiddenSize, 128);
    EXPECT_EQ(model->config().layers, 2);
}

// A matrix of no columns whose scales claim groups: the group size would be 0.
TEST(HostileModelFolderControlTest, AMatrixWithoutColumnsIsRefused)
{
    // 128 rows of 2 groups at 2 bytes each are 512 bytes. The scales and biases both read this
    // buffer, as the values do not matter here.
    std::vector<uint8_t> scaleBytes(128 * 2 * 2);
    // Shape and byte length agree, since 128 rows of 0 columns take 0 bytes, so comparing the two
    // would not reveal the problem. It shows only next to the two groups per row that the scales
    // claim.
    TensorView weight{"w.weight", DType::U32, "U32", {128, 0}, scaleBytes.data(), 0};
    TensorView scales{"w.scales", DType::F16, "F16", {128, 2}, scaleBytes.data(), scaleBytes.size()};
    TensorView biases{"w.biases", DType::F16, "F16", {128, 2}, scaleBytes.data(), scaleBytes.size()};
    core::WorkerPool pool(1);
    EXPECT_THROW(QuantizedMatrix::fromAffine(weight, scales, biases, 128, 0, pool), ModelError);
}

TEST(HostileModelFolderControlTest, MatricesReadingOneInputMustShareTheirGroupSize)
{
    // Keys quantised in groups of 128 while queries use 64: the activations
    // they share would be read with the wrong groups, past their end.
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    const auto path = folder.file("model.safetensors");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Closed before the same path is opened again for writing.
    in.close();
    uint64_t headerLength = 0;
    // A safetensors file starts with the length of its JSON header in 8 bytes, followed by the
    // header and then the tensor data. Copying the bytes straight into an integer relies on a
    // little-endian machine, which matches the format.
    std::memcpy(&headerLength, bytes.data(), 8);
    auto header = nlohmann::json::parse(bytes.substr(8, headerLength));
    for (const char* part : {"scales", "biases"}) {
        auto& entry = header[std::string("model.layers.0.self_attn.k_proj.") + part];
        // The same bytes: [rows, 2 groups] of 16 bits as [rows, 1 group] of 32.
        entry["shape"][1] = entry["shape"][1].get<int>() / 2;
        // Each row still takes 4 bytes, as 2 × 2 before and 1 × 4 now, so the tensor's byte range
        // in the header stays right and only the group size differs.
        entry["dtype"] = "F32";
    }
    std::string text = header.dump();
    // The header must keep its length, because the tensor data follows directly after it. Spaces
    // at the end are valid JSON padding; a longer text would be cut off here, so the edits must
    // not make the header grow.
    text.resize(headerLength, ' ');
    std::memcpy(bytes.data() + 8, text.data(), headerLength);
    std::ofstream(path, std::ios::binary) << bytes;
    try {
        LanguageModel::load(folder.path(), LoadOptions{1});
        FAIL() << "loaded";
    } catch (const ModelError& error) {
        // A header damaged by the rewriting would also raise an error, so the test insists on the
        // message about group sizes.
        EXPECT_NE(std::string(error.what()).find("groups of different sizes"), std::string::npos) << error.what();
    }
}

} // namespace
