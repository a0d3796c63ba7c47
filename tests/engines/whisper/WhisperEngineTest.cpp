// The whole engine on a tiny model with random weights (2 s windows).
#include "support/ModelFileWriter.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"

#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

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
        // The same with timestamps that come often, as they do in speech.
        recipe.timestampScale = 8.0f;
        test::writeRandomModel(s_folder->file("timestamps.bin"), recipe);
        s_timestampModel = WhisperModel::load(s_folder->file("timestamps.bin"));
    }
    static void TearDownTestSuite()
    {
        s_model.reset();
        s_timestampModel.reset();
        delete s_folder;
    }

    static std::vector<float> recording() { return test::phrasesWithPauses(); }

    static inline test::TempFolder* s_folder = nullptr;
    static inline std::shared_ptr<const WhisperModel> s_model;
    static inline std::shared_ptr<const WhisperModel> s_timestampModel;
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

/// Callbacks that gather the found segments into `discovered` and hand each
/// window step to `onWindow`, both under `mutex`.
TranscribeCallbacks gathering(std::mutex& mutex, std::vector<Segment>& discovered,
                              std::function<void(const WindowProgress&)> onWindow)
{
    return {
        .onSegments =
            [&mutex, &discovered](const std::vector<Segment>& batch) {
                std::lock_guard lock(mutex);
                discovered.insert(discovered.end(), batch.begin(), batch.end());
            },
        .onWindow =
            [&mutex, onWindow](const WindowProgress& w) {
                std::lock_guard lock(mutex);
                onWindow(w);
            },
        .stop = {},
    };
}

TEST_F(WhisperEngineTest, TranscribesChunksInOrderAndReportsAsItGoes)
{
    WhisperEngine engine(s_model, 2);
    const std::vector<float> audio = recording();
    std::mutex mutex;
    std::vector<Segment> discovered;
    std::vector<int> windows;
    std::vector<double> carried; // the fraction each window report carried
    const auto results = engine.transcribe(audio, quick(), gathering(mutex, discovered, [&](const WindowProgress& w) {
        if (windows.empty() || windows.back() != w.window)
            windows.push_back(w.window);
        carried.push_back(w.fraction);
    }));

    ASSERT_GE(results.size(), 4u); // 7 s in windows of at most 2 s
    // The window reports are the run's one channel: they rise, and only the
    // run's end, not a window step, says it is done.
    ASSERT_FALSE(carried.empty());
    EXPECT_TRUE(std::is_sorted(carried.begin(), carried.end()));
    EXPECT_LT(carried.back(), 1.0);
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

/// 16 s of speech in phrases of 1 to 2 s, so that windows end at different steps.
std::vector<float> longRecording()
{
    std::vector<float> audio;
    for (uint64_t phrase = 0; phrase < 10; ++phrase) {
        test::append(audio, test::toneBurst(1.0 + 0.1 * double(phrase), 130.0 + 15.0 * double(phrase), phrase + 1));
        test::append(audio, test::silence(0.5));
    }
    return audio;
}

TEST_F(WhisperEngineTest, ProgressRisesWhileWindowsAreDecodedAndSegmentsArriveInOrder)
{
    WhisperEngine engine(s_timestampModel, 4);
    std::mutex mutex;
    std::set<int> windows;
    std::vector<Segment> discovered;
    std::vector<double> seen; // the fraction each step's report carried, as the steps come
    const auto results = engine.transcribe(longRecording(), quick(), gathering(mutex, discovered, [&](const WindowProgress& w) {
        seen.push_back(w.fraction);
        windows.insert(w.window);
    }));

    ASSERT_GE(results.size(), 8u);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0); // the first round's encoding already counts
    EXPECT_LT(seen.back(), 1.0);
    std::vector<double> steps = seen;
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    // Rising only when a window ends would give at most one step per window.
    EXPECT_GT(steps.size(), windows.size());

    EXPECT_TRUE(sameSegments(discovered, allSegments(results)));
    EXPECT_TRUE(std::is_sorted(discovered.begin(), discovered.end(),
                               [](const Segment& a, const Segment& b) { return a.start < b.start; }));
}

TEST_F(WhisperEngineTest, EveryStepOfEveryRetryMovesTheFractionOn)
{
    // The plain random model seldom samples a timestamp and repeats itself,
    // so its windows fall back through every temperature.
    WhisperEngine engine(s_model, 2);
    TranscribeParameters one = quick();
    one.concurrentWorkers = 1;
    std::vector<double> seen;
    int restarts = 0; // attempts whose text starts over
    WindowProgress last{-1, 0, {}};
    engine.transcribe(recording(), one, {.onWindow = [&](const WindowProgress& w) {
                          seen.push_back(w.fraction);
                          if (w.window == last.window && w.text.size() < last.text.size())
                              ++restarts;
                          last = w;
                      }});

    ASSERT_GT(restarts, 0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    size_t still = 0;
    size_t longestStill = 0; // reports in a row without a rise
    for (size_t i = 1; i < seen.size(); ++i) {
        still = seen[i] > seen[i - 1] ? 0 : still + 1;
        longestStill = std::max(longestStill, still);
    }
    // Only the last steps, once the fraction waits just below 1 for the end, hold it.
    EXPECT_LT(longestStill, size_t(one.sampleLength / 2));
    EXPECT_LT(seen.back(), 1.0);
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

TEST_F(WhisperEngineTest, AStopRequestEndsTheRunWithinOneWindow)
{
    WhisperEngine engine(s_model, 2);
    TranscribeParameters one = quick();
    one.concurrentWorkers = 1;
    int calls = 0;
    double carried = 0;
    bool segmentsReported = false;
    std::stop_source stop;
    const auto results = engine.transcribe(recording(), one,
                                           {.onSegments = [&](const std::vector<Segment>&) { segmentsReported = true; },
                                            .onWindow =
                                                [&](const WindowProgress& w) {
                                                    ++calls;
                                                    carried = w.fraction;
                                                    EXPECT_EQ(w.window, 0);
                                                    stop.request_stop();
                                                },
                                            .stop = stop.get_token()});
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(segmentsReported);
    EXPECT_TRUE(allSegments(results).empty());
    EXPECT_LT(carried, 1.0);
}

TEST_F(WhisperEngineTest, EmptyAudioGivesNoResults)
{
    WhisperEngine engine(s_model, 2);
    int windowReports = 0;
    EXPECT_TRUE(engine.transcribe({}, {}, {.onWindow = [&](const WindowProgress&) { ++windowReports; }}).empty());
    EXPECT_EQ(windowReports, 0);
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

TEST_F(WhisperEngineTest, WeightsGivenBackByEitherStageAreReadAgainUnchanged)
{
    // f32 matrices span whole pages even at these dimensions, so their pages really leave.
    test::RandomModelRecipe recipe;
    recipe.hparams = test::tinyTestDimensions();
    recipe.vocabularyTokens = 50257;
    recipe.seed = 5;
    test::writeRandomModel(s_folder->file("f32.bin"), recipe);
    const auto model = WhisperModel::load(s_folder->file("f32.bin"));
    WhisperEngine engine(model, 2);
    const std::vector<float> audio = test::toneBurst(1.8);
    auto stages = [&] {
        EncodedAudio encoded = engine.encode(engine.logMel(audio));
        WindowTranscript text = engine.decode(encoded, 0.0f, 1.8f, quick());
        return std::pair(std::move(encoded), std::move(text));
    };
    const auto [before, beforeText] = stages();
    model->releaseEncodingWeights();
    model->releaseDecodingWeights();
    const auto [after, afterText] = stages();
    EXPECT_EQ(before.states, after.states);
    ASSERT_EQ(before.crossCache.size(), after.crossCache.size());
    EXPECT_EQ(std::memcmp(before.crossCache.data(), after.crossCache.data(), before.crossCache.size()), 0);
    EXPECT_TRUE(sameSegments(beforeText.segments, afterText.segments));
    // A run of one window per round gives them back at every stage; another run reads them again alike.
    TranscribeParameters plain = quick();
    plain.concurrentWorkers = 1;
    const auto first = allSegments(engine.transcribe(longRecording(), plain));
    const auto second = allSegments(WhisperEngine(model, 2).transcribe(longRecording(), plain));
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(sameSegments(first, second));
}

} // namespace
