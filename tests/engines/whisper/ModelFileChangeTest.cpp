// The model file changes under a running transcription (the tiny model with
// random weights, 2 s windows): the run ends with ModelFileChangedError and
// hands on nothing decoded after the change, the process lives, and a new
// engine on the file as it was transcribes as before. Each case runs in a
// child process, which a fault in the mapping would end.
#include "support/ModelFileWriter.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"

#include "support/ChildTestCase.h"

#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace whisper;

namespace {

const char* const kCaseVariable = "SKIMWELL_MODEL_FILE_CHANGE";

void overwriteMiddle(int fd)
{
    struct stat info{};
    ::fstat(fd, &info);
    const std::vector<char> bytes(64 * 1024, 0x5a);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), info.st_size / 2), ssize_t(bytes.size()));
}

struct Change
{
    const char* name;
    bool writerOpenedBefore; // a writer that had the file open before the load: no lease can be had
    void (*apply)(const std::filesystem::path& model, const std::filesystem::path& other, int earlierWriter);
};

const Change kChanges[] = {
    {"truncated_to_zero", false, [](const auto& model, const auto&, int) { ::truncate(model.c_str(), 0); }},
    {"truncated_to_half", false,
     [](const auto& model, const auto&, int) {
         ::truncate(model.c_str(), off_t(std::filesystem::file_size(model) / 2));
     }},
    {"copied_over_with_cp", false,
     [](const auto& model, const auto& other, int) {
         ASSERT_EQ(std::system(("cp " + other.string() + " " + model.string()).c_str()), 0);
     }},
    {"overwritten_in_place", false,
     [](const auto& model, const auto&, int) {
         const int fd = ::open(model.c_str(), O_WRONLY);
         overwriteMiddle(fd);
         ::close(fd);
     }},
    {"truncated_by_an_earlier_writer", true, [](const auto&, const auto&, int fd) { ::ftruncate(fd, 0); }},
    {"overwritten_by_an_earlier_writer", true, [](const auto&, const auto&, int fd) { overwriteMiddle(fd); }},
};

class ModelFileChange : public ::testing::TestWithParam<Change>
{
};

TEST_P(ModelFileChange, EndsTheRunWithAnErrorAndTheNextRunWorks)
{
    const ChildTestRun child =
        runChildCase("ModelFileChangeChild.DISABLED_TranscribesThroughTheChange", kCaseVariable, GetParam().name);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelFileChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<Segment> transcript(const std::filesystem::path& model, const TranscribeParameters& parameters)
{
    std::vector<Segment> all;
    for (const TranscriptionResult& result : WhisperEngine::create(model, 2)->transcribe(test::phrasesWithPauses(), parameters))
        all.insert(all.end(), result.segments.begin(), result.segments.end());
    return all;
}

TEST(ModelFileChangeChild, DISABLED_TranscribesThroughTheChange)
{
    const Change* change = childCase(kChanges, kCaseVariable);
    if (!change)
        GTEST_SKIP() << "runs in a child process";

    test::TempFolder folder;
    test::RandomModelRecipe recipe;
    recipe.hparams = test::tinyTestDimensions();
    recipe.matrixType = TensorType::Q8_0; // rows read where the mapping has them
    recipe.vocabularyTokens = 50257;       // a vocabulary that finds segments
    const auto model = folder.file("ggml-tiny.bin");
    const auto original = folder.file("original.bin");
    test::writeRandomModel(original, recipe);
    std::filesystem::copy_file(original, model);
    recipe.seed = 12;
    test::writeRandomModel(folder.file("other.bin"), recipe);
    TranscribeParameters parameters;
    parameters.sampleLength = 20;
    const std::vector<Segment> expected = transcript(original, parameters);
    ASSERT_FALSE(expected.empty());

    const int earlierWriter = change->writerOpenedBefore ? ::open(model.c_str(), O_WRONLY) : -1;
    auto engine = WhisperEngine::create(model, 2);
    std::atomic<bool> changed{false};
    size_t segmentsAfterTheChange = 0;
    const TranscribeCallbacks callbacks{
        .onSegments = [&](const std::vector<Segment>& batch) { segmentsAfterTheChange += changed ? batch.size() : 0; },
        .onWindow =
            [&](const WindowProgress&) {
                if (!changed.exchange(true))
                    change->apply(model, folder.file("other.bin"), earlierWriter);
            },
        .stop = {},
    };
    try {
        engine->transcribe(test::phrasesWithPauses(), parameters, callbacks);
        ADD_FAILURE() << "the run ended as if the model file were unchanged";
    } catch (const ModelFileChangedError& error) {
        EXPECT_NE(std::string(error.what()).find("The speech model file ggml-tiny.bin "), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(segmentsAfterTheChange, 0u);
    EXPECT_FALSE(engine->model().fileUnchanged());
    if (earlierWriter >= 0)
        ::close(earlierWriter);

    // The file as it was, put back by a rename as the project's own writers do.
    std::filesystem::copy_file(original, folder.file("restored.bin"));
    std::filesystem::rename(folder.file("restored.bin"), model);
    const std::vector<Segment> again = transcript(model, parameters);
    ASSERT_EQ(again.size(), expected.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].text, expected[i].text);
        EXPECT_EQ(again[i].start, expected[i].start);
        EXPECT_EQ(again[i].end, expected[i].end);
    }
}

} // namespace
