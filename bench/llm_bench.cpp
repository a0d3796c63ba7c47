// llm_bench: writes random-weight model folders with the exact shapes of the
// catalogue's language models (Qwen 3 4B, Llama 3.2 3B; 4-bit affine weights
// in groups of 64) and prints, for each, the load time, prompt tokens per
// second (a 512-token prompt in one step), generated tokens per second (128
// tokens), both again after a 4,096-token prompt (the 128 tokens first, then
// the 512-token prompt) and the peak memory, at 8 and at 2 threads.
// Generation reads every weight once per token, so its bound is the memory
// bandwidth: each run also measures a streaming read at its thread
// count and prints the fraction of that bound the generation reached.
//
// usage: llm_bench [--threads N[,N...]] [--folder DIR] [--short] [--idle SECONDS] [--level NAME]
//                  [--reference SHAPE,THREADS,PROMPT,GENERATION,PROMPT_4096,GENERATION_4096]... [qwen3] [llama]
// (--short leaves out the run after a 4,096-token prompt; --idle loads the
// model, leaves it idle for the given time and prints the processor time it
// used meanwhile, to run beside the speech engine's bench; --level lowers the
// kernels to portable, avx2 or avx512 to compare the forms; --reference gives
// llama.cpp's tokens per second for one shape and thread count, measured
// beside this run on the same shapes, so that each speed is printed with its
// ratio to the reference and the aim for that ratio)
//
// The folders are kept (under --folder, default ./llm-bench-models) and
// reused on the next run. Each shape and thread count runs in a child
// process, so its peak memory is its own. Each run ends with one line
// "result <shape> <threads> <prompt> <generation> <prompt after 4,096>
// <generation after 4,096> <peak MB> <budget MB>" for scripts.

#include "engines/llm/support/ModelFolderWriter.h"

#include "engines/core/AlignedMemory.h"
#include "engines/core/WorkerPool.h"
#include "engines/llm/InferenceState.h"
#include "engines/llm/LanguageModel.h"
#include "engines/llm/MatrixKernels.h"
#include "engines/llm/Sampler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <immintrin.h>
#include <random>
#include <sstream>
#include <thread>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace llm;
using Clock = std::chrono::steady_clock;

namespace {

/// What each speed is aimed at: a multiple of the reference's figure.
constexpr double kPromptAim = 1.3;
constexpr double kGenerationAim = 1.0;
constexpr double kLongPromptAim = kPromptAim;
/// Generation reads every weight once a token: the fraction of a streaming
/// read's rate it is aimed at.
constexpr double kBoundAim = 0.9;

/// llama.cpp's figures for one shape and thread count, in tokens per second.
struct Reference
{
    std::string shape;
    int threads = 0;
    double prompt = 0.0, generation = 0.0, longPrompt = 0.0, longGeneration = 0.0;
};

const Reference* findReference(const std::vector<Reference>& references, const std::string& shape, int threads)
{
    for (const Reference& r : references)
        if (r.shape == shape && r.threads == threads)
            return &r;
    return nullptr;
}

/// One speed with its aim: the ratio to the reference when one was given.
void printSpeed(const char* label, double rate, double reference, double aim)
{
    if (reference <= 0.0) {
        std::printf("  %-25s %8.1f tokens/s  aim: %.1fx llama.cpp's (no --reference given)\n", label, rate, aim);
        return;
    }
    const double ratio = rate / reference;
    std::printf("  %-25s %8.1f tokens/s  llama.cpp %.1f: %.2fx  aim: %.1fx  %s\n", label, rate, reference, ratio, aim,
                ratio >= aim ? "met" : "NOT MET");
}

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

/// Generates `count` tokens greedily, picked as the application picks them
/// (a plain scan of the vocabulary for its largest logit costs a token more
/// than the attention of a short text does); returns tokens per second.
double generate(InferenceState& state, int count)
{
    Sampler greedy(SamplingSettings{.temperature = 0.0f, .topP = 1.0f, .topK = 1, .minP = 0.0f, .seed = 0});
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        state.step(greedy.sample(state.logits(), state.vocabularySize()));
    return count / secondsSince(start);
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

__attribute__((target("avx2"))) uint64_t readAvx2(const uint8_t* p, size_t bytes)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (size_t i = 0; i < bytes; i += 128) {
        a = _mm256_xor_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_xor_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_xor_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_xor_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    return uint64_t(_mm256_extract_epi64(all, 0) ^ _mm256_extract_epi64(all, 3));
}

uint64_t readPortable(const uint8_t* p, size_t bytes)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        sum ^= v;
    }
    return sum;
}

/// The memory bandwidth a streaming read reaches at `threads` threads (best
/// of a few passes over 1 GiB, in bytes per second): the bound of generation.
double streamingReadBandwidth(int threads)
{
    constexpr size_t kBytes = size_t(1) << 30;
    constexpr size_t kChunk = size_t(256) << 10;
    core::AlignedMemory buffer(kBytes);
    std::memset(buffer.data(), 1, kBytes);
    core::WorkerPool pool(threads);
    const bool avx2 = __builtin_cpu_supports("avx2");
    std::atomic<uint64_t> sink{0};
    double best = 0.0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = Clock::now();
        pool.run(kBytes / kChunk, [&](size_t i) {
            const uint8_t* p = buffer.data() + i * kChunk;
            sink.fetch_xor(avx2 ? readAvx2(p, kChunk) : readPortable(p, kChunk), std::memory_order_relaxed);
        });
        best = std::max(best, double(kBytes) / secondsSince(start));
    }
    return best;
}

/// The process's anonymous memory in huge pages, in bytes: the weights are
/// meant to be there (a 4 KiB page costs generation a TLB miss each), and a
/// machine short of free memory cannot always give them.
double hugePageBytes()
{
    std::ifstream in("/proc/self/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("AnonHugePages:", 0) == 0)
            return std::atof(line.c_str() + 14) * 1024.0;
    return 0.0;
}

uint64_t folderBytes(const std::filesystem::path& folder)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".safetensors")
            bytes += entry.file_size();
    return bytes;
}

void writeIfMissing(const std::string& name, const test::ModelShape& shape, const std::filesystem::path& folder)
{
    if (std::filesystem::exists(folder / "model.safetensors"))
        return;
    std::printf("%s: writing a random-weight model folder in %s ...\n", name.c_str(), folder.c_str());
    std::fflush(stdout);
    test::writeModelFolder(folder, shape);
}

void runShape(const std::string& name, const std::string& shapeName, const std::filesystem::path& folder, int threads,
              bool longPrompt, const Reference& reference)
{
    const auto loadStart = Clock::now();
    auto model = LanguageModel::load(folder, LoadOptions{threads});
    const double loadSeconds = secondsSince(loadStart);

    const int vocab = model->config().vocabSize;
    double promptRate = 0.0, generationRate = 0.0, longPromptRate = 0.0, longGenerationRate = 0.0;
    size_t cacheBytes = 0;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    // A single token cannot fill a tile: at the AMX level it runs the AVX-512 form.
    const bool tiles = kernels::currentLevel() == kernels::Level::Amx;
    std::printf("%s (%d threads, %s kernels%s; load average %s)\n", name.c_str(), model->threads(),
                kernels::levelName(kernels::currentLevel()).c_str(), tiles ? ", a single token on AVX512" : "",
                load.c_str());
    std::printf("  load                      %8.2f s  (%.0f of %.0f MB of weights in huge pages)\n", loadSeconds,
                hugePageBytes() / 1e6, double(model->weightBytes()) / 1e6);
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
    printSpeed("prompt (512 tokens)", promptRate, reference.prompt, kPromptAim);
    printSpeed("generation (128 tokens)", generationRate, reference.generation, kGenerationAim);
    std::fflush(stdout);
    if (longPrompt) {
        InferenceState state(model, 512, 64, BufferPool::shared());
        state.prefill(randomTokens(4096, vocab, 3));
        longGenerationRate = generate(state, 128);
        const auto start = Clock::now();
        state.prefill(randomTokens(512, vocab, 4));
        longPromptRate = 512 / secondsSince(start);
        cacheBytes = state.cache().bytes();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024.0;
    const double files = double(folderBytes(folder));
    const double budget = files + double(cacheBytes) + 300e6;
    if (longPrompt) {
        printSpeed("generation after 4,096", longGenerationRate, reference.longGeneration, kGenerationAim);
        printSpeed("prompt after 4,096 + 128", longPromptRate, reference.longPrompt, kLongPromptAim);
    }
    std::printf("  peak memory               %8.1f MB  aim: at most weight files %.1f MB + cache %.1f MB + 300 MB = "
                "%.1f MB  %s\n",
                peak / 1e6, files / 1e6, double(cacheBytes) / 1e6, budget / 1e6, peak <= budget ? "met" : "NOT MET");
    // After the peak is taken (the read's buffer is not the model's), on as
    // many threads as the generation.
    const double bandwidth = streamingReadBandwidth(model->threads());
    const double bytesPerToken = double(model->weightBytes());
    std::printf("  bandwidth bound           %8.1f tokens/s  (streaming read %.1f GB/s, %.2f GB of weights per token)\n",
                bandwidth / bytesPerToken, bandwidth / 1e9, bytesPerToken / 1e9);
    const double fraction = generationRate * bytesPerToken / bandwidth;
    std::printf("  fraction of the bound     %8.2f  (generation)", fraction);
    if (longPrompt)
        std::printf(", %.2f (after 4,096)", longGenerationRate * bytesPerToken / bandwidth);
    std::printf("  aim: %.1f  %s\n", kBoundAim, fraction >= kBoundAim ? "met" : "NOT MET");
    std::printf("result %s %d %.2f %.2f %.2f %.2f %.1f %.1f\n\n", shapeName.c_str(), model->threads(), promptRate,
                generationRate, longPromptRate, longGenerationRate, peak / 1e6, budget / 1e6);
    std::fflush(stdout);
}

/// Runs `body` in a child process, so each run's peak memory is its own.
template <typename Body>
bool inChild(const std::string& name, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Loads the model, runs one short prompt and leaves it idle: prints the
/// processor time the process used while idle.
void idleShape(const std::string& name, const std::filesystem::path& folder, int threads, double seconds)
{
    auto model = LanguageModel::load(folder, LoadOptions{threads});
    {
        InferenceState state(model, 64, 64, BufferPool::shared());
        state.prefill(randomTokens(64, model->config().vocabSize, 1));
        generate(state, 4);
    }
    std::printf("%s loaded (%d threads); idle for %.0f s\n", name.c_str(), model->threads(), seconds);
    std::fflush(stdout);
    const double before = processorSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double idle = processorSeconds() - before;
    std::printf("  processor time while idle %8.3f s  aim: 0.00 s (nothing but timers)  %s\n", idle,
                idle < 0.005 ? "met" : "NOT MET");
    std::fflush(stdout);
}

/// "qwen3,8,230.1,37.7,99.1,26.9": a shape, a thread count and llama.cpp's
/// four speeds; false when the text does not read so.
bool parseReference(const std::string& text, Reference& out)
{
    std::stringstream stream(text);
    std::string shape;
    char comma = 0;
    if (!std::getline(stream, shape, ',') || !(stream >> out.threads >> comma >> out.prompt >> comma >> out.generation
                                                >> comma >> out.longPrompt >> comma >> out.longGeneration))
        return false;
    out.shape = shape;
    return stream.peek() == EOF;
}

std::vector<int> threadCounts(const std::string& list)
{
    std::vector<int> counts;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');)
        if (const int n = std::atoi(item.c_str()); n > 0)
            counts.push_back(n);
    return counts;
}

/// Lowers the kernels to the level named (portable, avx2, avx512, amx), to
/// see what each form does on this machine; false when none is named so or
/// the processor lacks it.
bool chooseLevel(const std::string& name)
{
    for (const auto level : {kernels::Level::Portable, kernels::Level::Avx2, kernels::Level::Avx512, kernels::Level::Amx}) {
        std::string known = kernels::levelName(level);
        std::transform(known.begin(), known.end(), known.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (known != name)
            continue;
        if (level > kernels::bestLevel()) {
            std::fprintf(stderr, "this processor lacks %s\n", name.c_str());
            return false;
        }
        kernels::useLevel(level);
        return true;
    }
    std::fprintf(stderr, "unknown level %s (portable, avx2, avx512, amx)\n", name.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> threads = {8, 2};
    double idleSeconds = 0.0;
    std::filesystem::path root = "llm-bench-models";
    std::vector<std::string> shapes;
    bool longPrompt = true;
    std::vector<Reference> references;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc) {
            Reference reference;
            if (!parseReference(argv[++i], reference)) {
                std::fprintf(stderr, "--reference wants SHAPE,THREADS,PROMPT,GENERATION,PROMPT_4096,GENERATION_4096\n");
                return 2;
            }
            references.push_back(reference);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = threadCounts(argv[++i]);
        else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idleSeconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            if (!chooseLevel(argv[++i]))
                return 2;
        } else if (std::strcmp(argv[i], "--short") == 0)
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
        const std::string title = qwen ? "Qwen 3 4B shape" : "Llama 3.2 3B shape";
        const auto shape = test::catalogueShape(qwen ? test::Family::Qwen3 : test::Family::Llama);
        const auto folder = root / name;
        if (idleSeconds > 0.0) {
            const bool ok = inChild(name, [&] {
                writeIfMissing(title, shape, folder);
                idleShape(title, folder, threads.front(), idleSeconds);
            });
            if (!ok)
                return 1;
            continue;
        }
        for (const int count : threads)
            if (!inChild(name, [&] {
                    writeIfMissing(title, shape, folder);
                    const Reference* reference = findReference(references, name, count);
                    runShape(title, name, folder, count, longPrompt, reference ? *reference : Reference{});
                }))
                return 1;
    }
    return 0;
}
