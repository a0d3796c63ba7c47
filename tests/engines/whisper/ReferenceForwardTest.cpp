// Checks the engine's front end, encoder and decoder against an independent
// reference written in Python with numpy (tests/data/whisper/reference_forward.py)
// on a tiny model with random weights.
#include "support/ModelFileWriter.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"

#include "engines/core/CpuLevel.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace whisper;

namespace {

std::vector<float> readFloats(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = size_t(in.tellg());
    std::vector<float> values(size / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(size));
    return values;
}

float maxAbs(const std::vector<float>& v)
{
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

/// Largest |a - b| over the first `count` values.
float maxDifference(const float* a, const float* b, size_t count)
{
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

class ReferenceForwardTest : public ::testing::TestWithParam<TensorType>
{
protected:
    void TearDown() override { core::useLevel(core::bestLevel()); }
};

TEST_P(ReferenceForwardTest, MelEncoderAndLogitsMatchTheReference)
{
    test::TempFolder folder;
    test::RandomModelRecipe recipe;
    recipe.hparams = test::tinyTestDimensions();
    recipe.matrixType = GetParam();
    recipe.convolutionType = GetParam();
    test::writeRandomModel(folder.file("model.bin"), recipe);

    // 1.5 s of signal in a 2 s window: the rest is silence.
    const std::vector<float> samples = test::toneBurst(1.5);
    std::ofstream(folder.file("audio.f32"), std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 4));
    const std::vector<int32_t> tokens = {50258, 50259, 50359, 50364, 10, 200, 5, 51000};
    QStringList tokenText;
    for (int32_t t : tokens)
        tokenText << QString::number(t);

    QProcess python;
    python.start("/usr/bin/python3", {QString(SKIMWELL_TEST_DATA_DIR "/whisper/reference_forward.py"),
                                      QString::fromStdString(folder.file("model.bin").string()),
                                      QString::fromStdString(folder.file("audio.f32").string()),
                                      tokenText.join(','), QString::fromStdString(folder.path().string())});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // Every kernel level this processor runs meets the same tolerances.
    std::vector<core::CpuLevel> levels{core::CpuLevel::Portable};
    for (const core::CpuLevel level : core::vectorLevels()) {
        if (level <= core::bestLevel())
            levels.push_back(level);
    }
    for (const core::CpuLevel level : levels) {
        SCOPED_TRACE(core::levelName(level));
        core::useLevel(level);
        WhisperEngine engine(WhisperModel::load(folder.file("model.bin")), 2);
        const HyperParameters& h = engine.model().hparams();

        const std::vector<float> mel = engine.logMel(samples);
        const std::vector<float> referenceMel = readFloats(folder.file("mel.f32"));
        ASSERT_EQ(mel.size(), referenceMel.size());
        ASSERT_EQ(mel.size(), size_t(h.nMels) * 2 * h.nAudioCtx);
        EXPECT_LT(maxDifference(mel.data(), referenceMel.data(), mel.size()), 1e-4f);

        const EncodedAudio audio = engine.encode(mel);
        const std::vector<float> referenceStates = readFloats(folder.file("encoder.f32"));
        ASSERT_EQ(audio.states.size(), referenceStates.size());
        EXPECT_LT(maxDifference(audio.states.data(), referenceStates.data(), audio.states.size()),
                  1e-4f * std::max(1.0f, maxAbs(referenceStates)));

        // Token by token through the key-value cache, then the same tokens in one call.
        const std::vector<float> referenceLogits = readFloats(folder.file("logits.f32"));
        ASSERT_EQ(referenceLogits.size(), tokens.size() * size_t(h.nVocab));
        const float tolerance = 1e-3f * std::max(1.0f, maxAbs(referenceLogits));
        Decoder decoder(engine.model());
        DecoderState state(engine.model(), 32);
        for (size_t i = 0; i < tokens.size(); ++i) {
            const auto logits = decoder.feed(state, audio, std::span(&tokens[i], 1));
            EXPECT_LT(maxDifference(logits.data(), referenceLogits.data() + i * size_t(h.nVocab), logits.size()), tolerance)
                << "position " << i;
        }
        DecoderState batch(engine.model(), 32);
        const auto last = decoder.feed(batch, audio, tokens);
        EXPECT_LT(maxDifference(last.data(), referenceLogits.data() + (tokens.size() - 1) * size_t(h.nVocab), last.size()),
                  tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(StoredTypes, ReferenceForwardTest, ::testing::Values(TensorType::F32, TensorType::F16),
                         [](const auto& info) { return std::string(tensorTypeName(info.param)); });

} // namespace
