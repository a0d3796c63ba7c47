// Checks the decoder of both families against an independent numpy reference
// (tests/data/llm/reference_forward.py) on tiny random models written in the
// published format: the prompt is run in steps (as the prefill does) and then
// token by token, and the logits after each position are compared.
#include "support/ModelFolderWriter.h"
#include "support/PythonScript.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/llm/InferenceState.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/MatrixKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace llm;
using llm::test::Family;

namespace {

struct ForwardCase
{
    std::string name;
    Family family;
    bool sharded;
    bool bf16;
    kernels::Level level;
};

std::vector<float> readFloats(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = size_t(in.tellg());
    std::vector<float> values(size / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(size));
    return values;
}

/// Largest |a - b| relative to the largest |b| of the row.
float relativeDifference(const float* a, const float* b, int64_t n)
{
    float worst = 0.0f, top = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
        top = std::max(top, std::fabs(b[i]));
    }
    return worst / std::max(top, 1e-6f);
}

class ReferenceForwardTest : public ::testing::TestWithParam<ForwardCase>
{
protected:
    void TearDown() override { kernels::useLevel(kernels::bestLevel()); }
};

TEST_P(ReferenceForwardTest, LogitsMatchTheReferenceWithAndWithoutCacheQuantisation)
{
    const ForwardCase& c = GetParam();
    if (c.level > kernels::bestLevel())
        GTEST_SKIP() << "this CPU lacks " << kernels::levelName(c.level);
    kernels::useLevel(c.level);
    whisper::test::TempFolder folder;
    auto shape = test::tinyShape(c.family);
    shape.sharded = c.sharded;
    shape.bf16Scales = c.bf16;
    // A short original context puts Llama 3's three frequency bands within these few positions.
    shape.ropeTheta = 10000.0;
    shape.originalMaxPositions = 64;
    test::writeModelFolder(folder.path(), shape);

    const std::vector<int> tokens{3, 150, 77, 260, 1, 99, 300, 42, 7, 200};
    std::vector<std::string> arguments{folder.path().string(), folder.file("reference.f32").string()};
    for (int t : tokens)
        arguments.push_back(std::to_string(t));
    const auto result = test::runReferenceScript("reference_forward.py", arguments);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<float> reference = readFloats(folder.file("reference.f32"));

    auto model = LanguageModel::load(folder.path(), LoadOptions{3});
    const int64_t vocab = model->config().vocabSize;
    const auto n = int64_t(tokens.size());
    ASSERT_EQ(int64_t(reference.size()), 2 * n * vocab);
    const float* exactCache = reference.data();
    const float* quantisedCache = reference.data() + n * vocab;

    InferenceState state(model, 4, 64, BufferPool::shared());
    const int64_t prompt = 6; // two prefill steps: 4 + 2
    ASSERT_TRUE(state.prefill(std::span<const int>(tokens.data(), size_t(prompt))));
    for (int64_t t = prompt - 1; t < n; ++t) {
        if (t >= prompt)
            state.step(tokens[size_t(t)]);
        SCOPED_TRACE("position " + std::to_string(t));
        // 8-bit activations in the 4-bit products cost about a percent.
        EXPECT_LT(relativeDifference(state.logits(), quantisedCache + t * vocab, vocab), 0.03f);
        EXPECT_LT(relativeDifference(state.logits(), exactCache + t * vocab, vocab), 0.04f);
        // The reference's own gap between the two caches stays small too.
        EXPECT_LT(relativeDifference(quantisedCache + t * vocab, exactCache + t * vocab, vocab), 0.02f);
        const auto best = std::max_element(state.logits(), state.logits() + vocab) - state.logits();
        const auto referenceBest = std::max_element(exactCache + t * vocab, exactCache + (t + 1) * vocab)
            - (exactCache + t * vocab);
        EXPECT_NEAR(state.logits()[best], state.logits()[referenceBest], 0.05f * std::fabs(state.logits()[best]) + 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReferenceForwardTest,
    ::testing::Values(ForwardCase{"Qwen3Bf16", Family::Qwen3, false, true, kernels::bestLevel()},
                      ForwardCase{"Qwen3ShardedF16Portable", Family::Qwen3, true, false, kernels::Level::Portable},
                      ForwardCase{"LlamaF16", Family::Llama, false, false, kernels::bestLevel()},
                      ForwardCase{"LlamaBf16Avx2", Family::Llama, false, true, kernels::Level::Avx2},
                      ForwardCase{"Qwen3F16Avx512", Family::Qwen3, false, false, kernels::Level::Avx512}),
    [](const auto& info) { return info.param.name; });

} // namespace
