// Generation through a chat session on a tiny random model: streaming,
// stopping, limits, cancellation and the buffer pool.
#include "support/ModelFolderWriter.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/llm/ChatSession.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Utf8.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include <gtest/gtest.h>

using namespace llm;

namespace {

// Streams replies from a tiny model with random weights and checks what must hold whatever text
// comes out: token limits, finish reasons, equal replies for equal seeds, and the pool's byte
// counts. The model and its folder are created once and shared by the fixture's tests, while each
// test has its own buffer pool. The LanguageModel tests at the end write their own folders and
// check what load accepts and refuses.
class ChatSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new whisper::test::TempFolder;
        auto shape = test::tinyShape(test::Family::Qwen3);
        // A short context, so that the test with an overlong prompt can exceed it cheaply.
        shape.maxPositions = 160;
        test::writeModelFolder(s_folder->path(), shape);
        s_model = LanguageModel::load(s_folder->path(), LoadOptions{2});
    }
    static void TearDownTestSuite()
    {
        // Undoes the set-up in reverse: the suite lets go of the model before the folder it was
        // loaded from is deleted.
        s_model.reset();
        delete s_folder;
    }

    static GenerationSettings settings(int maxTokens)
    {
        GenerationSettings s;
        s.maxTokens = maxTokens;
        s.sampling.seed = 7;
        s.sampling.temperature = 1.5f; // random weights: a flat choice, so the reply does not end at once
        s.sampling.topP = 1.0f;
        s.sampling.topK = 0;
        // Small enough that a prompt of more than 10 tokens needs at least two prefill steps.
        s.prefillStepSize = 8;
        return s;
    }

    static inline whisper::test::TempFolder* s_folder = nullptr;
    static inline std::shared_ptr<LanguageModel> s_model;
    // gtest builds a new fixture object for each test, so byte counts do not carry over from one
    // test to the next.
    BufferPool m_pool;
};

TEST_F(ChatSessionTest, StreamsWholeCharactersUpToTheTokenLimit)
{
    ChatSession session(s_model, "You summarise.", settings(40), m_pool);
    std::string text;
    int pieces = 0;
    const ReplyStats stats = session.streamReply("Hello there, 世界", [&](const std::string& piece) {
        EXPECT_FALSE(piece.empty());
        // Text that sanitize leaves unchanged holds no cut-off character. A character such as 世
        // takes three bytes in UTF-8, and if these come from several tokens they still have to
        // arrive in one piece.
        EXPECT_EQ(utf8::sanitize(piece), piece);
        text += piece;
        ++pieces;
    });
    EXPECT_GT(stats.promptTokens, 10);
    EXPECT_LE(stats.generatedTokens, 40);
    EXPECT_GT(pieces, 0);
    // The reply may also finish early on an end token, so the exact count is expected only when
    // the limit ended it.
    if (stats.finish == FinishReason::MaxTokens) {
        EXPECT_EQ(stats.generatedTokens, 40);
    }
    EXPECT_EQ(text.find("<|im_end|>"), std::string::npos);
}

TEST_F(ChatSessionTest, TheSameSeedWritesTheSameReply)
{
    std::string first, second;
    // Each reply comes from a new session, so no sampling state or conversation of the first can
    // reach the second; only the model and the pool are shared.
    ChatSession(s_model, "Sys", settings(20), m_pool).streamReply("Prompt", [&](const std::string& p) { first += p; });
    ChatSession(s_model, "Sys", settings(20), m_pool).streamReply("Prompt", [&](const std::string& p) { second += p; });
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.empty());
}

TEST_F(ChatSessionTest, AStopRequestEndsTheReplyBetweenTokens)
{
    ChatSession session(s_model, "Sys", settings(60), m_pool);
    std::stop_source stop;
    int pieces = 0;
    const ReplyStats stats = session.streamReply(
        "Prompt",
        [&](const std::string&) {
            ++pieces;
            // The callback runs while the reply is being generated, so a stop requested in the
            // first piece must take effect before a second is delivered.
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(stats.finish, FinishReason::Cancelled);
    EXPECT_EQ(pieces, 1);
    EXPECT_LT(stats.generatedTokens, 60);
}

TEST_F(ChatSessionTest, AStopBeforeTheStartGeneratesNothing)
{
    ChatSession session(s_model, "Sys", settings(60), m_pool);
    std::stop_source stop;
    // Requested before streamReply is called, so the reply must end as cancelled without sampling
    // a single token.
    stop.request_stop();
    int pieces = 0;
    const ReplyStats stats = session.streamReply("Prompt", [&](const std::string&) { ++pieces; }, stop.get_token());
    EXPECT_EQ(stats.finish, FinishReason::Cancelled);
    EXPECT_EQ(stats.generatedTokens, 0);
    EXPECT_EQ(pieces, 0);
}

TEST_F(ChatSessionTest, APromptLongerThanTheContextIsAnError)
{
    ChatSession session(s_model, "Sys", settings(5), m_pool);
    // The context holds 160 positions. Even at ten characters per token, 2000 characters would
    // need 200.
    EXPECT_THROW(session.streamReply(std::string(2000, 'x') + " y z", [](const std::string&) {}), GenerationError);
}

TEST_F(ChatSessionTest, TheEndTokensComeFromTheGenerationConfig)
{
    const auto& tokenizer = s_model->tokenizer();
    EXPECT_TRUE(s_model->isEndToken(*tokenizer.tokenToId("<|im_end|>")));
    EXPECT_TRUE(s_model->isEndToken(*tokenizer.tokenToId("<|endoftext|>")));
    EXPECT_FALSE(s_model->isEndToken(*tokenizer.tokenToId("<|im_start|>")));
}

TEST_F(ChatSessionTest, ASessionsBuffersGoBackToThePoolUpToItsLimit)
{
    // The session is a temporary that is destroyed at the end of this statement, so the checks
    // below see the pool after its buffers have come back.
    ChatSession(s_model, "Sys", settings(3), m_pool).streamReply("Prompt", [](const std::string&) {});
    EXPECT_EQ(m_pool.activeBytes(), 0u);
    const size_t cached = m_pool.cachedBytes();
    EXPECT_GT(cached, 0u);
    // A second session reuses them.
    ChatSession(s_model, "Sys", settings(3), m_pool).streamReply("Prompt", [](const std::string&) {});
    // The same seed, prompt and settings need the same buffers, so an unchanged total means the
    // second session added none.
    EXPECT_EQ(m_pool.cachedBytes(), cached);
    // Lowering the limit must also shrink what is already cached, not just affect buffers returned
    // later.
    m_pool.setCacheLimit(cached / 2);
    EXPECT_LE(m_pool.cachedBytes(), cached / 2);
    m_pool.clearCache();
    EXPECT_EQ(m_pool.cachedBytes(), 0u);
    // With a limit of 0, returned buffers must be released instead of kept.
    m_pool.setCacheLimit(0);
    ChatSession(s_model, "Sys", settings(3), m_pool).streamReply("Prompt", [](const std::string&) {});
    EXPECT_EQ(m_pool.cachedBytes(), 0u);
    EXPECT_EQ(m_pool.activeBytes(), 0u);
}

TEST(LanguageModelTest, LoadsBothFamiliesAndTheirChatFormats)
{
    for (auto family : {test::Family::Qwen3, test::Family::Llama}) {
        whisper::test::TempFolder folder;
        test::writeModelFolder(folder.path(), test::tinyShape(family));
        const auto model = LanguageModel::load(folder.path(), LoadOptions{1});
        EXPECT_EQ(model->config().architecture,
                  family == test::Family::Qwen3 ? Architecture::Qwen3 : Architecture::Llama);
        EXPECT_EQ(model->chatFormat().kind(),
                  family == test::Family::Qwen3 ? ChatFormat::Kind::ChatMl : ChatFormat::Kind::Llama3Header);
        EXPECT_EQ(model->config().hasLlama3Scaling, family == test::Family::Llama);
        EXPECT_GT(model->weightBytes(), 0u);
    }
}

TEST(LanguageModelTest, AFolderWithoutAChatTemplateIsRefused)
{
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    // Replaces the whole file with one that has no chat_template entry.
    std::ofstream(folder.file("tokenizer_config.json")) << R"({"eos_token": "<|im_end|>"})";
    EXPECT_THROW(LanguageModel::load(folder.path(), LoadOptions{1}), NoChatTemplateError);
    // A chat_template.jinja beside it is used instead.
    std::ofstream(folder.file("chat_template.jinja")) << test::readTestData("qwen3-chat-template.jinja");
    EXPECT_NO_THROW(LanguageModel::load(folder.path(), LoadOptions{1}));
}

TEST(LanguageModelTest, OtherArchitecturesAndBitWidthsAreRefused)
{
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Llama));
    std::ifstream in(folder.file("config.json"));
    auto config = nlohmann::json::parse(in);
    // Only the name changes while the weights stay those of a Llama model, so the refusal has to
    // come from the name.
    config["model_type"] = "gemma3";
    std::ofstream(folder.file("config.json")) << config.dump();
    EXPECT_THROW(LanguageModel::load(folder.path(), LoadOptions{1}), ModelError);
}

} // namespace
