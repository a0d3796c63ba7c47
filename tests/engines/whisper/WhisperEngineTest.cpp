// The whole engine on a tiny model with random weights (2 s windows).
#include "support/ModelFileWriter.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"

#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace whisper;

namespace {

class WhisperEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new test::TempFolder;
        test::RandomModelRecipe recipe;
        recipe.hparams = test::tinyTestDimensions();
        recipe.matrixType = TensorType::Q8_0;
        recipe.convolutionType = TensorType::F16;
        recipe.vocabularyTokens = 50257;
        recipe.seed = 11;
        test::writeRandomModel(s_folder->file("tiny.bin"), recipe);
        s_model = WhisperModel::load(s_folder->file("tiny.bin"));
    }
    static void TearDownTestSuite()
    {
        s_model.reset();
        delete s_folder;
    }

    /// 7 s: speech, a pause, more speech, a pause, speech.
    static std::vector<float> recording()
    {
        std::vector<float> audio = test::toneBurst(1.6, 150);
        test::append(audio, test::silence(0.3));
        test::append(audio, test::toneBurst(2.5, 220, 3));
        test::append(audio, test::silence(0.4));
        test::append(audio, test::toneBurst(2.2, 120, 5));
        return audio;
    }

    static inline test::TempFolder* s_folder = nullptr;
    static inline std::shared_ptr<const WhisperModel> s_model;
};

/// The default settings with short windows of text: a random model tends to
/// repeat itself and so uses every fallback.
TranscribeParameters quick()
{
    TranscribeParameters p;
    p.sampleLength = 20;
    return p;
}

std::vector<Segment> allSegments(const std::vector<TranscriptionResult>& results)
{
    std::vector<Segment> all;
    for (const auto& r : results)
        all.insert(all.end(), r.segments.begin(), r.segments.end());
    return all;
}

bool sameSegments(const std::vector<Segment>& a, const std::vector<Segment>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Segment& x, const Segment& y) {
        return x.start == y.start && x.end == y.end && x.text == y.text;
    });
}

TEST_F(WhisperEngineTest, TranscribesChunksInOrderAndReportsAsItGoes)
{
    WhisperEngine engine(s_model, 2);
    const std::vector<float> audio = recording();
    std::mutex mutex;
    std::vector<Segment> discovered;
    std::vector<int> windows;
    engine.setOnSegmentsDiscovered([&](const std::vector<Segment>& batch) {
        std::lock_guard lock(mutex);
        discovered.insert(discovered.end(), batch.begin(), batch.end());
    });
    const auto results = engine.transcribe(audio, quick(), [&](const WindowProgress& w) {
        std::lock_guard lock(mutex);
        if (windows.empty() || windows.back() != w.window)
            windows.push_back(w.window);
        return true;
    });
    engine.setOnSegmentsDiscovered({});

    ASSERT_GE(results.size(), 4u); // 7 s in windows of at most 2 s
    EXPECT_DOUBLE_EQ(engine.progress(), 1.0);
    const std::vector<Segment> segments = allSegments(results);
    ASSERT_FALSE(segments.empty());
    float previousStart = 0.0f;
    for (const auto& r : results) {
        EXPECT_FALSE(r.language.empty());
        for (const Segment& s : r.segments) {
            EXPECT_LT(s.start, s.end);
            EXPECT_GE(s.start, previousStart);
            EXPECT_LE(s.end, 7.0f + 1e-3f);
            EXPECT_FALSE(s.text.empty());
            previousStart = s.start;
        }
    }
    EXPECT_EQ(discovered.size(), segments.size());
    EXPECT_GE(windows.size(), results.size());
}

TEST_F(WhisperEngineTest, ParallelWorkersGiveTheSameTranscriptAsOne)
{
    const std::vector<float> audio = recording();
    TranscribeParameters one = quick();
    one.concurrentWorkers = 1;
    WhisperEngine serial(s_model, 2);
    WhisperEngine parallel(s_model, 3);
    const auto a = serial.transcribe(audio, one);
    const auto b = parallel.transcribe(audio, quick());
    const auto c = parallel.transcribe(audio, quick());
    EXPECT_TRUE(sameSegments(allSegments(a), allSegments(b)));
    EXPECT_TRUE(sameSegments(allSegments(b), allSegments(c)));
}

TEST_F(WhisperEngineTest, GivenLanguageIsUsedForEveryWindow)
{
    WhisperEngine engine(s_model, 2);
    TranscribeParameters german = quick();
    german.language = "de";
    const auto results = engine.transcribe(recording(), german);
    ASSERT_FALSE(results.empty());
    for (const auto& r : results)
        EXPECT_EQ(r.language, "de");
}

TEST_F(WhisperEngineTest, WindowCallbackStopsTheRunWithinOneWindow)
{
    WhisperEngine engine(s_model, 2);
    TranscribeParameters one = quick();
    one.concurrentWorkers = 1;
    int calls = 0;
    bool segmentsReported = false;
    engine.setOnSegmentsDiscovered([&](const std::vector<Segment>&) { segmentsReported = true; });
    const auto results = engine.transcribe(recording(), one, [&](const WindowProgress& w) {
        ++calls;
        EXPECT_EQ(w.window, 0);
        return false;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(segmentsReported);
    EXPECT_TRUE(allSegments(results).empty());
    EXPECT_LT(engine.progress(), 1.0);
}

TEST_F(WhisperEngineTest, EmptyAudioGivesNoResults)
{
    WhisperEngine engine(s_model, 2);
    EXPECT_TRUE(engine.transcribe({}).empty());
    EXPECT_DOUBLE_EQ(engine.progress(), 1.0);
}

TEST_F(WhisperEngineTest, StagesMatchTheOneCallPath)
{
    WhisperEngine engine(s_model, 2);
    const std::vector<float> audio = test::toneBurst(1.8);
    EXPECT_FLOAT_EQ(engine.windowSeconds(), 2.0f);
    const EncodedAudio encoded = engine.encode(engine.logMel(audio));
    const WindowTranscript window = engine.decode(encoded, 0.0f, 1.8f, quick());
    TranscribeParameters plain = quick();
    plain.chunkByVoiceActivity = false;
    const auto results = engine.transcribe(audio, plain);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(window.language, results[0].language);
    // The one-call path may go on after an unfinished segment; its first window's segments come first.
    ASSERT_LE(window.segments.size(), results[0].segments.size());
    EXPECT_TRUE(sameSegments(window.segments, std::vector<Segment>(results[0].segments.begin(),
                                                                   results[0].segments.begin()
                                                                       + std::ptrdiff_t(window.segments.size()))));
}

} // namespace
