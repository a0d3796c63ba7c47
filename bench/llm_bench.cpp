// llm_bench: writes random-weight model folders with the exact shapes of the
// catalogue's language models (Qwen 3 4B, Llama 3.2 3B; 4-bit affine weights
// in groups of 64) and prints, for each, the load time, prompt tokens per
// second (a 512-token prompt in one step), generated tokens per second (128
// tokens, and again after a 4,096-token prompt) and the peak memory.
//
// usage: llm_bench [--threads N] [--folder DIR] [--short] [qwen3] [llama]
// (--short leaves out the run after a 4,096-token prompt)
//
// The folders are kept (under --folder, default ./llm-bench-models) and
// reused on the next run. Each shape runs in a child process, so its peak
// memory is its own.

#include "engines/llm/support/ModelFolderWriter.h"

#include "engines/llm/InferenceState.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/MatrixKernels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace llm;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<int> randomTokens(int count, int vocab, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, vocab - 1);
    std::vector<int> tokens(static_cast<size_t>(count));
    for (int& t : tokens)
        t = pick(random);
    return tokens;
}

/// Generates `count` tokens greedily; returns tokens per second.
double generate(InferenceState& state, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const float* logits = state.logits();
        const auto next = int(std::max_element(logits, logits + state.vocabularySize()) - logits);
        state.step(next);
    }
    return count / secondsSince(start);
}

uint64_t folderBytes(const std::filesystem::path& folder)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".safetensors")
            bytes += entry.file_size();
    return bytes;
}

void runShape(const std::string& name, const test::ModelShape& shape, const std::filesystem::path& folder, int threads,
              bool longPrompt)
{
    if (!std::filesystem::exists(folder / "model.safetensors")) {
        std::printf("%s: writing a random-weight model folder in %s ...\n", name.c_str(), folder.c_str());
        std::fflush(stdout);
        test::writeModelFolder(folder, shape);
    }
    const auto loadStart = Clock::now();
    auto model = LanguageModel::load(folder, LoadOptions{threads});
    const double loadSeconds = secondsSince(loadStart);

    const int vocab = model->config().vocabSize;
    double promptRate = 0.0, generationRate = 0.0, longGenerationRate = 0.0;
    size_t cacheBytes = 0;
    std::printf("%s (%d threads, %s kernels)\n", name.c_str(), model->threads(),
                kernels::levelName(kernels::bestLevel()).c_str());
    std::printf("  load                      %8.2f s\n", loadSeconds);
    std::fflush(stdout);
    {
        InferenceState state(model, 512, 64, BufferPool::shared());
        const auto prompt = randomTokens(512, vocab, 1);
        state.prefill(prompt); // warms the caches and the pool
    }
    {
        InferenceState state(model, 512, 64, BufferPool::shared());
        const auto prompt = randomTokens(512, vocab, 2);
        const auto start = Clock::now();
        state.prefill(prompt);
        promptRate = 512 / secondsSince(start);
        generationRate = generate(state, 128);
        cacheBytes = state.cache().bytes();
    }
    std::printf("  prompt (512 tokens)       %8.1f tokens/s\n", promptRate);
    std::printf("  generation (128 tokens)   %8.1f tokens/s\n", generationRate);
    std::fflush(stdout);
    if (longPrompt) {
        InferenceState state(model, 512, 64, BufferPool::shared());
        state.prefill(randomTokens(4096, vocab, 3));
        longGenerationRate = generate(state, 128);
        cacheBytes = state.cache().bytes();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024.0;
    const double files = double(folderBytes(folder));
    const double budget = files + double(cacheBytes) + 300e6;
    std::printf("  generation after 4,096    %8.1f tokens/s\n", longGenerationRate);
    std::printf("  peak memory               %8.1f MB  (weight files %.1f MB + cache %.1f MB + 300 MB = %.1f MB)  %s\n\n",
                peak / 1e6, files / 1e6, double(cacheBytes) / 1e6, budget / 1e6, peak <= budget ? "within" : "OVER");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 0;
    std::filesystem::path root = "llm-bench-models";
    std::vector<std::string> shapes;
    bool longPrompt = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--short") == 0)
            longPrompt = false;
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            root = argv[++i];
        else
            shapes.emplace_back(argv[i]);
    }
    if (shapes.empty())
        shapes = {"qwen3", "llama"};
    for (const std::string& name : shapes) {
        const bool qwen = name == "qwen3";
        if (!qwen && name != "llama") {
            std::fprintf(stderr, "unknown shape %s (qwen3, llama)\n", name.c_str());
            return 2;
        }
        const pid_t child = fork();
        if (child == 0) {
            try {
                runShape(qwen ? "Qwen 3 4B shape" : "Llama 3.2 3B shape",
                         test::catalogueShape(qwen ? test::Family::Qwen3 : test::Family::Llama), root / name, threads, longPrompt);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
