// Each family's chat format against its chat template rendered with jinja2
// (tests/data/llm/render_chat.py), byte for byte.
#include "support/ModelFolderWriter.h"
#include "support/PythonScript.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/llm/ChatFormat.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace llm;

namespace {

struct ChatCase
{
    std::string name;
    std::string templateFile;
    std::string bos;
    std::string system;
    std::string user;
};

class ChatFormatTest : public ::testing::TestWithParam<ChatCase>
{
};

TEST_P(ChatFormatTest, RendersWhatTheTemplateRenders)
{
    const ChatCase& c = GetParam();
    whisper::test::TempFolder folder;
    std::ofstream(folder.file("system.txt"), std::ios::binary) << c.system;
    std::ofstream(folder.file("user.txt"), std::ios::binary) << c.user;
    const auto rendered = test::runReferenceScript(
        "render_chat.py", {test::testDataPath(c.templateFile).string(), c.bos, "26 Jul 2024",
                           folder.file("system.txt").string(), folder.file("user.txt").string()});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;
    const ChatFormat format = ChatFormat::fromTemplate(test::readTestData(c.templateFile), c.bos);
    EXPECT_EQ(format.render(c.system, c.user, "26 Jul 2024"), rendered.output);
}

const std::string kLongSystem = "You write summaries.\n\nUse headings and [m:ss] time stamps. ";
const std::string kUser = "Summarise this.\n\n---\nTRANSCRIPT\n---\n\n[0:00] Hello — 世界 🎧\n";

INSTANTIATE_TEST_SUITE_P(
    Families, ChatFormatTest,
    ::testing::Values(ChatCase{"Qwen3", "qwen3-chat-template.jinja", "", kLongSystem, kUser},
                      ChatCase{"Qwen3WithoutSystem", "qwen3-chat-template.jinja", "", "", "  hi  "},
                      ChatCase{"Llama3", "llama3-chat-template.jinja", "<|begin_of_text|>", kLongSystem, kUser},
                      ChatCase{"Llama3TrimsContents", "llama3-chat-template.jinja", "<|begin_of_text|>",
                               "\n  padded system \t\n", "\n\n  padded user  \n"},
                      ChatCase{"Llama3WithoutSystem", "llama3-chat-template.jinja", "<|begin_of_text|>", "",
                               "question"}),
    [](const auto& info) { return info.param.name; });

TEST(ChatFormatErrorsTest, AModelWithoutATemplateHasNoChatFormat)
{
    EXPECT_THROW(ChatFormat::fromTemplate(std::nullopt, std::nullopt), NoChatTemplateError);
    EXPECT_THROW(ChatFormat::fromTemplate(std::string(), std::nullopt), NoChatTemplateError);
    EXPECT_THROW(ChatFormat::fromTemplate(std::string("{{ messages[0].content }}<start_of_turn>"), std::nullopt),
                 ModelError);
}

TEST(ChatFormatErrorsTest, TheRenderedPromptCarriesOneBeginningToken)
{
    const Tokenizer tokenizer = Tokenizer::fromJson(test::readTestData("llama3-tokenizer.json"), "");
    const ChatFormat format = ChatFormat::fromTemplate(test::readTestData("llama3-chat-template.jinja"),
                                                       std::string("<|begin_of_text|>"));
    const auto ids = tokenizer.encode(format.render("sys", "user", ChatFormat::todayText()));
    const int bos = *tokenizer.tokenToId("<|begin_of_text|>");
    EXPECT_EQ(ids.front(), bos);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), bos), 1);
    const int header = *tokenizer.tokenToId("<|start_header_id|>");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), header), 3); // system, user, assistant
    EXPECT_TRUE(tokenizer.decode(ids).ends_with("<|start_header_id|>assistant<|end_header_id|>\n\n"));
}

} // namespace
