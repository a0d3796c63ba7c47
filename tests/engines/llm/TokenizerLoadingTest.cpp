// Loading hostile tokenizer.json files: bounded memory and work, and a
// ModelError for every file that could not encode text faithfully.
#include "support/ModelFolderWriter.h"

#include "engines/llm/ModelError.h"
#include "engines/llm/Tokenizer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace llm;

namespace {

// Parsed anew on each call, so a case can change its copy without affecting the others.
nlohmann::json qwenTokenizer()
{
    return nlohmann::json::parse(test::readTestData("qwen3-tokenizer.json"));
}

// Turns the outcome of a load into text: the message of a ModelError, or "(loaded)". An exception
// of another type is not caught here and fails the calling test, so an error leaking from the JSON
// library does not count as a refusal.
std::string errorOf(const std::string& tokenizerJson, const std::string& config = "")
{
    try {
        Tokenizer::fromJson(tokenizerJson, config);
    } catch (const ModelError& error) {
        return error.what();
    }
    return "(loaded)";
}

struct TokenizerCase
{
    std::string name;
    // Edits a valid tokenizer in place, so the one change is what the refusal has to be about.
    std::function<void(nlohmann::json&)> mutate;
    std::string message; // part of the error's text
};

class HostileTokenizerTest : public ::testing::TestWithParam<TokenizerCase>
{
};

TEST_P(HostileTokenizerTest, IsRefusedWithAClearError)
{
    nlohmann::json json = qwenTokenizer();
    GetParam().mutate(json);
    const std::string error = errorOf(json.dump());
    // "(loaded)" contains none of the expected messages, so a file that is wrongly accepted fails
    // here as well, and the output shows what came back.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The first step of the real file's pre-tokenizer list, used alone to build a sequence that has no
// byte-level step.
nlohmann::json splitStep()
{
    return qwenTokenizer()["pre_tokenizer"]["pretokenizers"][0];
}

std::vector<TokenizerCase> tokenizerCases()
{
    using J = nlohmann::json;
    // Builds a mutation that replaces the whole pre-tokenizer. The value is captured by copy
    // because the mutation runs long after this function has returned.
    auto preTokenizer = [](J value) { return [value](J& json) { json["pre_tokenizer"] = value; }; };
    return {
        // One id would have sized the table of ids: 32 bytes for each id below it.
        {"AddedTokenIdFarPastTheEntries", [](J& json) { json["added_tokens"][0]["id"] = 100'000'000; },
         "the id 100000000, beyond its 481 entries"},
        {"VocabularyIdFarPastTheEntries", [](J& json) { json["model"]["vocab"]["zzz"] = 2'000'000'000; },
         "the id 2000000000"},
        {"AddedTokenIdAsText", [](J& json) { json["added_tokens"][0]["id"] = "476"; }, "\"added_tokens.id\""},
        {"AddedTokenIdPastAnyInteger", [](J& json) { json["added_tokens"][0]["id"] = 1e20; }, "\"added_tokens.id\""},
        {"AddedTokenSpecialAsText", [](J& json) { json["added_tokens"][0]["special"] = "yes"; },
         "\"added_tokens.special\""},
        {"AddedTokenNotAnObject", [](J& json) { json["added_tokens"][0] = 5; }, "added_tokens"},
        {"VocabularyIdAsText", [](J& json) { json["model"]["vocab"]["zzz"] = "7"; }, "\"model.vocab\""},
        // Without a byte-level pre-tokenizer every space would be dropped.
        {"NoPreTokenizer", [](J& json) { json.erase("pre_tokenizer"); }, "no pre-tokenizer that cuts text"},
        {"NullPreTokenizer", preTokenizer(nullptr), "no pre-tokenizer that cuts text"},
        {"SplitWithoutByteLevel", preTokenizer({{"type", "Sequence"}, {"pretokenizers", J::array({splitStep()})}}),
         "no pre-tokenizer that cuts text"},
        {"ByteLevelThatCutsNothing",
         preTokenizer({{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", false}}),
         "no pre-tokenizer that cuts text"},
        {"EmptySequence", preTokenizer({{"type", "Sequence"}, {"pretokenizers", J::array()}}),
         "no pre-tokenizer that cuts text"},
        {"UnknownPreTokenizer", preTokenizer({{"type", "Whitespace"}}), "\"Whitespace\" is not supported"},
        {"PreTokenizerNotAnObject", preTokenizer(7), "tokenizer.json"},
        {"SequenceStepsNotAList", preTokenizer({{"type", "Sequence"}, {"pretokenizers", "Split"}}),
         "\"pre_tokenizer.pretokenizers\" is not a list"},
        {"SplitPatternANumber",
         [](J& json) { json["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] = 5; },
         "\"pre_tokenizer.pattern.Regex\" is not a string"},
        {"UnknownNormalizer", [](J& json) { json["normalizer"] = {{"type", "Lowercase"}}; },
         "\"Lowercase\" is not supported"},
        {"NormalizerAsText", [](J& json) { json["normalizer"] = "NFC"; }, "tokenizer.json"},
        {"NormalizerStepsNotAList", [](J& json) { json["normalizer"] = {{"type", "Sequence"}, {"normalizers", 1}}; },
         "\"normalizer.normalizers\" is not a list"},
        {"MergeOfSymbolsOutsideTheVocabulary", [](J& json) { json["model"]["merges"].push_back({"zz", "qq"}); },
         "not in its vocabulary"},
        // U+0100 stands for the byte 0; without it that byte would vanish.
        {"VocabularyWithoutAByte",
         [](J& json) {
             // The entry's id moves to another name before the entry is erased, so the number of
             // entries and the set of ids stay as they were. The missing symbol for the byte is
             // then the only thing left to complain about.
             auto& vocab = json["model"]["vocab"];
             vocab["not a byte"] = vocab["\xC4\x80"];
             vocab.erase("\xC4\x80");
         },
         "the byte 0"},
        {"MergesNotAList", [](J& json) { json["model"]["merges"] = "a b"; }, "\"model.merges\" is not a list"},
        {"ModelNotAnObject", [](J& json) { json["model"] = 5; }, "no tokenizer model"},
        {"ModelTypeANumber", [](J& json) { json["model"]["type"] = 5; }, "\"model.type\""},
        {"PostProcessorIdPastTheEntries",
         [](J& json) {
             // 1 << 30 is 1073741824, which still fits an int: the id is a proper integer and is
             // wrong only by lying far past the entries.
             json["post_processor"] = {{"type", "TemplateProcessing"},
                                       {"single", J::array({{{"SpecialToken", {{"id", "<|endoftext|>"}}}}})},
                                       {"special_tokens", {{"<|endoftext|>", {{"ids", J::array({1 << 30})}}}}}};
         },
         "\"post_processor.special_tokens.<|endoftext|>.ids\""},
    };
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostileTokenizerTest, ::testing::ValuesIn(tokenizerCases()),
                         [](const auto& info) { return info.param.name; });

// The tokenizer itself is valid here, so the error must come from the config, and its text must
// name that file. The first config has a number where the template's text belongs, the second a
// string where an object with a name and a template belongs.
TEST(HostileTokenizerConfigTest, AValueOfTheWrongKindIsAClearError)
{
    const std::string tokenizer = test::readTestData("qwen3-tokenizer.json");
    EXPECT_NE(errorOf(tokenizer, R"({"chat_template": [{"name": "default", "template": 5}]})")
                  .find("tokenizer_config.json"),
              std::string::npos);
    EXPECT_NE(errorOf(tokenizer, R"({"chat_template": ["default"]})").find("tokenizer_config.json"),
              std::string::npos);
}

/// `depth` steps of `type`, each holding the next in its list `key`, around `inner`.
std::string nested(const std::string& type, const std::string& key, int depth, const std::string& inner)
{
    std::string text;
    // The longest opening, for "Sequence" and "pretokenizers", takes 39 characters and its closing
    // 2, so 48 a level is enough to avoid regrowing the string.
    text.reserve(size_t(depth) * 48 + inner.size());
    // With depth 2, type T and key k the result is {"type": "T", "k": [{"type": "T", "k":
    // [inner]}]}. The inner text lands inside a list, so it may hold several elements separated by
    // commas.
    for (int i = 0; i < depth; ++i)
        text += R"({"type": ")" + type + R"(", ")" + key + R"(": [)";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text;
}

/// The Qwen tokenizer with `section` replaced by `text` (written as JSON text,
/// so a deep nesting never passes through the JSON library's writer).
std::string withSection(const std::string& section, const std::string& text)
{
    nlohmann::json json = qwenTokenizer();
    // A placeholder string marks the place of the section; this also adds the section if the file
    // has none.
    json[section] = "@SECTION@";
    std::string out = json.dump();
    // The 11 characters are the 9 of the placeholder and its two quotes. The quotes must go too,
    // or the inserted text would be a JSON string instead of an object.
    out.replace(out.find("\"@SECTION@\""), 11, text);
    return out;
}

struct NestingCase
{
    std::string name;
    // The section to replace, the type and list key repeated at each level, and the JSON text of
    // the innermost list's elements.
    std::string section, type, key, inner;
};

class TokenizerNestingTest : public ::testing::TestWithParam<NestingCase>
{
};

// Each level used to copy the levels below it: 4,000 levels took minutes and
// gigabytes, then aborted. Deep nesting is refused at once; the shallow
// nesting of real files loads.
TEST_P(TokenizerNestingTest, DeepNestingIsRefusedAndShallowNestingLoads)
{
    const NestingCase& c = GetParam();
    const std::string deep = errorOf(withSection(c.section, nested(c.type, c.key, 20'000, c.inner)));
    EXPECT_NE(deep.find("deep"), std::string::npos) << deep;
    // Three levels of the same steps must load, which shows that the refusal above is due to the
    // depth and not to the type, key or inner steps.
    EXPECT_EQ(errorOf(withSection(c.section, nested(c.type, c.key, 3, c.inner))), "(loaded)");
}

std::string jsonText(const nlohmann::json& json)
{
    return json.dump();
}

// The pre-tokenizer case puts both steps of the real file in the innermost list, because the split
// step without the byte-level one is refused even when shallow.
INSTANTIATE_TEST_SUITE_P(
    Sections, TokenizerNestingTest,
    ::testing::Values(
        NestingCase{"PreTokenizer", "pre_tokenizer", "Sequence", "pretokenizers",
                    jsonText(qwenTokenizer()["pre_tokenizer"]["pretokenizers"][0]) + ","
                        + jsonText(qwenTokenizer()["pre_tokenizer"]["pretokenizers"][1])},
        NestingCase{"Normalizer", "normalizer", "Sequence", "normalizers", R"({"type": "NFC"})"},
        NestingCase{"PostProcessor", "post_processor", "Sequence", "processors", R"({"type": "ByteLevel"})"}),
    [](const auto& info) { return info.param.name; });

} // namespace
