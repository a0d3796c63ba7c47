// Seeded random mutations of a tiny model folder's files: a value anywhere in
// the JSON files or the weight file's header is replaced by one of another
// type or size, or removed. Every load either works (and then writes a
// token) or fails with the runtime's own error; nothing else escapes.
#include "support/ModelFolderWriter.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/llm/ChatSession.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

using namespace llm;

namespace {

std::string readBytes(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as stored, since a text-mode read may translate line endings and
    // would then shift the weight file's offsets.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a load opens it. Opening also truncates, so a shorter mutation leaves no tail of
    // the previous round.
    std::ofstream(path, std::ios::binary) << bytes;
}

/// Every place in `json` that a mutation may hit; the long tables of a
/// tokenizer (vocabulary, merges) only by their first entries.
void collect(const nlohmann::json& json, const nlohmann::json::json_pointer& at,
             std::vector<nlohmann::json::json_pointer>& out)
{
    // The value itself goes in before its children, so the first entry of the outermost call is
    // the document root. mutate() relies on that order.
    out.push_back(at);
    if (json.is_object()) {
        for (const auto& [key, value] : json.items())
            collect(value, at / key, out);
    } else if (json.is_array()) {
        // An array of 6 gives the places 0 to 3, each followed by whatever is nested in it.
        for (size_t i = 0; i < std::min<size_t>(json.size(), 4); ++i)
            collect(json[i], at / i, out);
    }
}

nlohmann::json randomValue(std::mt19937& random)
{
    // Besides wrong types, the list holds numbers at the edges of ranges: 2147483648 is one past
    // the largest int32, 1 << 63 one past the largest int64, and 1e300 is beyond a float.
    static const std::vector<nlohmann::json> values = {
        nullptr, true, false, "", "x", "<|im_end|>", -1, 0, 1, 2, 3, 7, 63, 64, 65, 1 << 20, 2147483648u,
        uint64_t(1) << 63, INT64_MIN, 1e300, -1e300, 0.5, 1e-300, 128.0, nlohmann::json::array(),
        nlohmann::json::object(), nlohmann::json::array({0}), nlohmann::json::array({-5, 1e30}),
        nlohmann::json{{"type", "Sequence"}}, nlohmann::json{{"rope_type", "llama3"}, {"factor", 0}},
    };
    return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
}

void mutate(nlohmann::json& json, std::mt19937& random)
{
    std::vector<nlohmann::json::json_pointer> places;
    collect(json, nlohmann::json::json_pointer(), places);
    // The draw starts at 1 to leave out the root, which has no parent to erase it from. The
    // document therefore needs at least one member or element, or the range would be empty.
    const auto& at = places[std::uniform_int_distribution<size_t>(1, places.size() - 1)(random)];
    // One draw in five asks for a removal, but only object members are removed. An array element
    // drawn for removal gets a random value instead.
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0 && json.at(at.parent_pointer()).is_object())
        json.at(at.parent_pointer()).erase(at.back());
    else
        json.at(at) = randomValue(random);
}

/// A weight file with its JSON header mutated and the data kept.
std::string mutatedWeights(const std::string& bytes, std::mt19937& random)
{
    // The file is an 8-byte header length, the header and then the data. Tensor offsets count from
    // the end of the header, so a header that shrinks from 100 to 93 bytes moves the data from 108
    // to 101 and the offsets still hold.
    uint64_t length = 0;
    std::memcpy(&length, bytes.data(), 8);
    auto header = nlohmann::json::parse(bytes.substr(8, length));
    mutate(header, random);
    const std::string text = header.dump();
    const uint64_t newLength = text.size();
    std::string out(8, '\0');
    std::memcpy(out.data(), &newLength, 8);
    return out + text + bytes.substr(8 + length);
}

/// Loads the folder and, when that works, writes a couple of tokens.
void loadAndGenerate(const std::filesystem::path& folder)
{
    const auto model = LanguageModel::load(folder, LoadOptions{1});
    GenerationSettings settings;
    settings.maxTokens = 2;
    settings.sampling.seed = 1;
    ChatSession(model, "Sys", settings).streamReply("Hello <|im_end|> there", [](const std::string&) {});
}

struct MutationCase
{
    std::string name;
    std::string file;
};

class ModelFileMutationTest : public ::testing::TestWithParam<MutationCase>
{
};

TEST_P(ModelFileMutationTest, EveryMutationLoadsOrFailsWithTheRuntimesError)
{
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    const auto path = folder.file(GetParam().file);
    const std::string original = readBytes(path);
    // One generator runs through all rounds, so repeating round 10 means running rounds 0 to 9
    // first.
    std::mt19937 random(20261217);
    int refused = 0;
    constexpr int kRounds = 80;
    for (int round = 0; round < kRounds; ++round) {
        std::string bytes;
        if (GetParam().file == "model.safetensors") {
            bytes = mutatedWeights(original, random);
        } else {
            // Each round parses the original text again, so mutations never pile up and a failure
            // comes from a single change.
            auto json = nlohmann::json::parse(original);
            mutate(json, random);
            bytes = json.dump();
        }
        writeBytes(path, bytes);
        try {
            // Handlers are tried in order, so the two expected error types must stand before
            // std::exception, which reports anything else as a failure and lets the next round
            // run.
            loadAndGenerate(folder.path());
        } catch (const ModelError&) {
            ++refused;
        } catch (const GenerationError&) {
            ++refused;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << typeid(error).name() << ": " << error.what() << "\n"
                          << bytes.substr(0, 2000);
        }
    }
    // Without this check the test would also pass if each mutation landed on a value that the
    // loader ignores.
    EXPECT_GT(refused, 0) << "the mutations should hit values that matter";
}

INSTANTIATE_TEST_SUITE_P(Files, ModelFileMutationTest,
                         ::testing::Values(MutationCase{"Configuration", "config.json"},
                                           MutationCase{"GenerationConfiguration", "generation_config.json"},
                                           MutationCase{"Tokenizer", "tokenizer.json"},
                                           MutationCase{"TokenizerConfiguration", "tokenizer_config.json"},
                                           MutationCase{"WeightHeader", "model.safetensors"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
