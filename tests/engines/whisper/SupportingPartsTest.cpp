// Compression ratio, voice-activity chunking and the model file names of the
// variants.
#include "support/TestSignals.h"

#include "engines/whisper/CompressionRatio.h"
#include "engines/whisper/ModelVariant.h"
#include "engines/whisper/RunProgress.h"
#include "engines/whisper/VoiceActivityChunker.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace whisper;

namespace {

// Each row pairs a text with a reference ratio worked out beforehand, so the tests need no zlib at
// run time.
struct RatioCase
{
    const char* name;
    const char* text;
    float zlibRatio; // Python's len(text) / len(zlib.compress(text))
};

// The empty fixture exists to carry the parameter type. The EmptyTextScoresZero test below reuses
// the same text as a plain suite name.
class CompressionRatioTest : public ::testing::TestWithParam<RatioCase>
{
};

TEST_P(CompressionRatioTest, IsCloseToZlib)
{
    EXPECT_NEAR(compressionRatio(GetParam().text), GetParam().zlibRatio, 0.08f * GetParam().zlibRatio);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CompressionRatioTest,
    ::testing::Values(
        RatioCase{"ShortSentence", " Hello there, this is a short sentence about the weather today.", 0.9844f},
        RatioCase{"LongSentence", " And so my fellow Americans, ask not what your country can do for you, ask what you can do for your "
                  "country.",
                  1.3671f},
        RatioCase{"OneWordRepeated", " the the the the the the the the the the the the the the the the the the the the the the the the",
                  6.4f},
        RatioCase{"SentenceRepeated", " I think that we should go. I think that we should go. I think that we should go. I think that we "
                  "should go.",
                  2.9189f},
        RatioCase{"OneLetter", "a", 0.1111f},
        RatioCase{"Paragraph", " Whisper is a general-purpose speech recognition model. It is trained on a large dataset of diverse "
                  "audio and is also a multitasking model that can perform multilingual speech recognition, speech "
                  "translation, and language identification.",
                  1.58f}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison is exact because the result is a plain zero: no characters over zlib's few
// framing bytes is 0 as well.
TEST(CompressionRatioTest, EmptyTextScoresZero)
{
    EXPECT_EQ(compressionRatio(""), 0.0f);
}

// The first 20 s hold the pause at 12-13 s, so the cut falls at its middle, 12.5 s. The next chunk
// may reach 32.5 s and is cut in the middle of 27-27.6 s, at 27.3 s. The remaining 12.7 s fit in
// one chunk. Each chunk begins where the one before ends, so no sample is lost or repeated.
TEST(VoiceActivityChunkerTest, CutsLongAudioInPauses)
{
    // Speech 0-12 s, pause 12-13 s, speech 13-27 s, pause 27-27.6 s, speech to 40 s; chunks of at most 20 s.
    std::vector<float> audio = test::toneBurst(12);
    test::append(audio, test::silence(1));
    test::append(audio, test::toneBurst(14));
    test::append(audio, test::silence(0.6));
    test::append(audio, test::toneBurst(12.4));
    const auto chunks = VoiceActivityChunker(16000).chunk(audio, 20 * 16000);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].begin, 0);
    EXPECT_NEAR(double(chunks[0].end) / 16000, 12.5, 0.11);
    EXPECT_EQ(chunks[1].begin, chunks[0].end);
    EXPECT_NEAR(double(chunks[1].end) / 16000, 27.3, 0.11);
    EXPECT_EQ(chunks[2].begin, chunks[1].end);
    EXPECT_EQ(chunks[2].end, int64_t(audio.size()));
}

// With 45 s and a limit of 20 s, two chunks cannot cover the audio, hence at least three.
TEST(VoiceActivityChunkerTest, WithoutPausesCutsAtTheQuietestPointAndNeverExceedsTheLimit)
{
    std::vector<float> audio = test::toneBurst(45);
    // The softer stretch lasts 1600 samples, 0.1 s, so the expected cut is its middle, 17.05 s,
    // give or take 0.06 s.
    for (size_t i = 16000 * 17; i < 16000 * 17 + 1600; ++i)
        audio[i] *= 0.3f; // a softer moment at 17 s, not below the threshold
    const auto chunks = VoiceActivityChunker(16000).chunk(audio, 20 * 16000);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_NEAR(double(chunks[0].end) / 16000, 17.05, 0.06);
    for (const AudioChunk& c : chunks) {
        EXPECT_LE(c.end - c.begin, 20 * 16000);
        // An empty chunk would mean that the cutting makes no headway.
        EXPECT_GT(c.end, c.begin);
    }
    EXPECT_EQ(chunks.back().end, int64_t(audio.size()));
}

// Audio under the limit stays whole, 48000 samples here, and empty audio gives no chunk at all
// rather than one of length zero.
TEST(VoiceActivityChunkerTest, ShortAudioIsOneChunk)
{
    const auto chunks = VoiceActivityChunker(16000).chunk(test::toneBurst(3), 20 * 16000);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].end, 3 * 16000);
    EXPECT_TRUE(VoiceActivityChunker(16000).chunk({}, 20 * 16000).empty());
}

TEST(RunProgressTest, EncodingCountsHalfAWindowAndTimestampsTheRest)
{
    // Starting from 0.5 shows that the constructor resets the shared fraction.
    std::atomic<double> fraction{0.5};
    RunProgress progress(fraction, 1000);
    EXPECT_EQ(fraction.load(), 0.0);
    progress.startRound(2);
    // Half of 400 samples out of 1000 gives 0.2, and half of the other window's 600 adds 0.3.
    progress.encoded(0, 400);
    EXPECT_DOUBLE_EQ(fraction.load(), 0.2);
    progress.encoded(1, 600);
    EXPECT_DOUBLE_EQ(fraction.load(), 0.5);
    // Decoding up to sample 200 adds half of that, 100 samples, so 0.5 becomes 0.6.
    progress.reached(0, 200);
    EXPECT_DOUBLE_EQ(fraction.load(), 0.6);
    progress.reached(0, 100); // an attempt that starts over does not take it back
    progress.reached(1, 5000); // no further than the window
    EXPECT_DOUBLE_EQ(fraction.load(), 0.9);
    progress.finished(0, 300); // done up to its last timestamp pair
    EXPECT_DOUBLE_EQ(fraction.load(), 0.9);
    progress.finished(1, 600);
    // Window numbers start again at 0 in each round. The finished 300 + 600 samples count in full,
    // and encoding the last 100 adds 50, which makes 0.95.
    progress.startRound(1); // the 100 samples window 0 left
    progress.encoded(0, 100);
    EXPECT_DOUBLE_EQ(fraction.load(), 0.95);
}

TEST(RunProgressTest, AWindowThatEndsShortHoldsTheFractionAndOnlyTheEndSaysOne)
{
    std::atomic<double> fraction{0.0};
    RunProgress progress(fraction, 1000);
    progress.startRound(1);
    progress.encoded(0, 1000);
    progress.reached(0, 1000);
    // Encoding and decoding the whole window would add up to exactly 1, which is kept for
    // complete().
    EXPECT_LT(fraction.load(), 1.0);
    progress.finished(0, 600); // the rest is decoded again
    const double held = fraction.load();
    EXPECT_GT(held, 0.99);
    progress.startRound(1);
    // The plain sum is now 600 + 200 of 1000, or 0.8, below what was already shown, so the
    // fraction stays where it was.
    progress.encoded(0, 400);
    EXPECT_DOUBLE_EQ(fraction.load(), held);
    progress.complete();
    EXPECT_DOUBLE_EQ(fraction.load(), 1.0);
}

TEST(ModelVariantTest, MapsVariantNamesToFiles)
{
    EXPECT_EQ(modelFileName("tiny"), "ggml-tiny.bin");
    EXPECT_EQ(modelFileName("base"), "ggml-base.bin");
    EXPECT_EQ(modelFileName("small"), "ggml-small.bin");
    // This variant's file name cannot be built from its own name, whereas the other names tested
    // simply go between "ggml-" and ".bin".
    EXPECT_EQ(modelFileName("large-v3-v20240930_626MB"), "ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(modelFileName("medium.en"), "ggml-medium.en.bin");
}

} // namespace
