// The tokenizer against encodings made by the reference tokenizer
// (tests/data/llm/reference_tokenizer.py) from the same tokenizer.json files,
// and streamed decoding.
#include "support/ModelFolderWriter.h"

#include "engines/llm/TextStream.h"
#include "engines/llm/Tokenizer.h"
#include "engines/llm/Utf8.h"
#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace llm;

namespace {

// One tokenizer.json with the encodings expected of it. The encodings file is a list of objects,
// each with a text, its ids in three modes and the text its ids decode to.
struct TokenizerFamily
{
    std::string name;
    std::string tokenizerFile;
    std::string encodingsFile;
    // The text of the tokenizer config, handed to the loader as its second argument; it names the
    // tokens that begin and end a text.
    std::string config;
};

Tokenizer loadTokenizer(const TokenizerFamily& family)
{
    return Tokenizer::fromJson(test::readTestData(family.tokenizerFile), family.config);
}

// Steps through the text one character at a time and fails at the first place where no whole
// character starts. Empty text counts as whole, which the streaming test relies on: a push that
// only holds bytes back returns an empty piece.
bool isWholeUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const int length = utf8::leadingCharacter(std::string_view(text).substr(i));
        if (length <= 0)
            return false;
        i += size_t(length);
    }
    return true;
}

class TokenizerFixtureTest : public ::testing::TestWithParam<TokenizerFamily>
{
};

TEST_P(TokenizerFixtureTest, EncodesEveryTextAsTheReferenceDoes)
{
    const Tokenizer tokenizer = loadTokenizer(GetParam());
    // The parsed list is a temporary that the loop itself keeps alive until it ends.
    for (const auto& c : nlohmann::json::parse(test::readTestData(GetParam().encodingsFile))) {
        const std::string text = c["text"];
        SCOPED_TRACE(text);
        // The three modes differ in special tokens: their names in the text become their ids, the
        // ids a template adds come on top, or the names are encoded as ordinary text.
        EXPECT_EQ(tokenizer.encode(text), c["ids"].get<std::vector<int>>());
        EXPECT_EQ(tokenizer.encode(text, true), c["ids_with_special_tokens"].get<std::vector<int>>());
        EXPECT_EQ(tokenizer.encodePlain(text), c["ids_special_as_text"].get<std::vector<int>>());
    }
}

TEST_P(TokenizerFixtureTest, DecodingGivesBackTheNormalisedText)
{
    const Tokenizer tokenizer = loadTokenizer(GetParam());
    for (const auto& c : nlohmann::json::parse(test::readTestData(GetParam().encodingsFile))) {
        SCOPED_TRACE(c["text"].get<std::string>());
        // Compared with the recorded decoding and not with the text, since normalisation may have
        // changed the characters before they were encoded.
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(c["text"].get<std::string>())), c["decoded"].get<std::string>());
    }
}

TEST_P(TokenizerFixtureTest, StreamedPiecesNeverSplitACharacter)
{
    const Tokenizer tokenizer = loadTokenizer(GetParam());
    int splitCharacters = 0;
    for (const auto& c : nlohmann::json::parse(test::readTestData(GetParam().encodingsFile))) {
        SCOPED_TRACE(c["text"].get<std::string>());
        const auto ids = c["ids"].get<std::vector<int>>();
        TextStream stream(tokenizer);
        std::string joined;
        for (int id : ids) {
            const std::string piece = stream.push(id);
            EXPECT_TRUE(isWholeUtf8(piece)) << piece;
            // An empty piece from a token that does have bytes means the stream is holding back an
            // unfinished character. Counting these shows whether the fixture exercises that path
            // at all.
            splitCharacters += piece.empty() && !tokenizer.tokenBytes(id).empty();
            joined += piece;
        }
        // Whatever is still held after the last token comes out here; without it the joined text
        // could lack its end.
        joined += stream.finish();
        // The stream has to match decoding with special tokens skipped, so it must leave them out
        // as well.
        EXPECT_EQ(joined, tokenizer.decode(ids, true));
    }
    EXPECT_GT(splitCharacters, 0) << "the table should hold characters that span tokens";
}

INSTANTIATE_TEST_SUITE_P(
    Families, TokenizerFixtureTest,
    ::testing::Values(TokenizerFamily{"Qwen3", "qwen3-tokenizer.json", "qwen3-encodings.json",
                                      R"({"bos_token": null, "eos_token": "<|im_end|>"})"},
                      TokenizerFamily{"Llama3", "llama3-tokenizer.json", "llama3-encodings.json",
                                      R"({"bos_token": "<|begin_of_text|>", "eos_token": "<|eot_id|>"})"}),
    [](const auto& info) { return info.param.name; });

TEST(TokenizerTest, SpecialTokensAreFoundInTextAndSkippedOnRequest)
{
    const Tokenizer tokenizer = Tokenizer::fromJson(test::readTestData("qwen3-tokenizer.json"),
                                                    R"({"eos_token": "<|im_end|>"})");
    const auto start = tokenizer.tokenToId("<|im_start|>");
    const auto end = tokenizer.tokenToId("<|im_end|>");
    // Both lookups may come back empty, so this has to stop the test before they are dereferenced
    // below.
    ASSERT_TRUE(start && end);
    const auto ids = tokenizer.encode("<|im_start|>hi<|im_end|>");
    EXPECT_EQ(ids.front(), *start);
    EXPECT_EQ(ids.back(), *end);
    EXPECT_EQ(tokenizer.decode(ids), "<|im_start|>hi<|im_end|>");
    EXPECT_EQ(tokenizer.decode(ids, true), "hi");
    EXPECT_EQ(tokenizer.idToToken(*end), "<|im_end|>");
    EXPECT_EQ(tokenizer.eosToken(), "<|im_end|>");
    EXPECT_TRUE(tokenizer.isSpecial(*end));
    // <think> is an added token but not a special one: it stays in skipped decoding.
    const auto think = tokenizer.encode("<think>");
    // One id shows that the added token was matched whole and not cut into ordinary pieces; it
    // also makes think[0] valid.
    ASSERT_EQ(think.size(), 1u);
    EXPECT_FALSE(tokenizer.isSpecial(think[0]));
    EXPECT_EQ(tokenizer.decode(think, true), "<think>");
}

TEST(TokenizerTest, BytesThatNeverFormACharacterStreamAsReplacements)
{
    const Tokenizer tokenizer = Tokenizer::fromJson(test::readTestData("llama3-tokenizer.json"), "");
    // Byte-level tokens: id b is the byte b in these files. 0xF0 0x9F starts
    // a four-byte character; "A" breaks it off.
    TextStream stream(tokenizer);
    EXPECT_EQ(stream.push(0xF0), "");
    EXPECT_EQ(stream.push(0x9F), "");
    // Each of the two held bytes becomes its own U+FFFD. The literal is split before "A" because A
    // is a hex digit and would be read as part of the escape.
    EXPECT_EQ(stream.push('A'), "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
    // 0xE6 opens a three-byte character that never continues, so only finish() can release it, as
    // one replacement.
    EXPECT_EQ(stream.push(0xE6), "");
    EXPECT_EQ(stream.finish(), "\xEF\xBF\xBD");
}

TEST(TokenizerTest, InvalidUtf8InputIsEncodedAsReplacementCharacters)
{
    const Tokenizer tokenizer = Tokenizer::fromJson(test::readTestData("qwen3-tokenizer.json"), "");
    // 0xFF occurs nowhere in valid UTF-8, so it becomes U+FFFD before encoding while its
    // neighbours survive. The literal is split because b is a hex digit.
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

// Each file breaks at a different stage: the JSON itself, the model type, a merge with no space
// between its two symbols, and a regular expression with an open group. All must surface as
// ModelError, not as an exception of the library that noticed.
TEST(TokenizerTest, MalformedFilesAreClearErrors)
{
    EXPECT_THROW(Tokenizer::fromJson("{not json", ""), ModelError);
    EXPECT_THROW(Tokenizer::fromJson(R"({"model": {"type": "Unigram", "vocab": {}}})", ""), ModelError);
    EXPECT_THROW(Tokenizer::fromJson(R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": ["ab"]}})", ""),
                 ModelError);
    EXPECT_THROW(Tokenizer::fromJson(R"({"model": {"type": "BPE", "vocab": {}},
        "pre_tokenizer": {"type": "Split", "pattern": {"Regex": "(unclosed"}, "behavior": "Isolated"}})", ""),
                 ModelError);
}

} // namespace
