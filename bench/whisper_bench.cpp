// whisper_bench: transcribes a generated 60 s recording with models of the
// published dimensions (random weights written in the model file format) and
// prints the realtime factor, the encoder time per window and the peak
// memory, each beside its aim.
//
// usage: whisper_bench [--type f16|f32|q4_0|q4_1|q5_0|q5_1|q8_0] [--threads N] [--encoder-only] [--reference SECONDS]
//                      [--models DIR [--whole-run [--fixed-work]]]
//                      [--beside-idle-model qwen3|llama [--llm-folder DIR]]
//                      [tiny] [base] [small] [large-v3-turbo]
//
// The type is f16 unless given, q5_0 for large-v3-turbo (the default model's
// file). --models keeps the model files (ggml-<size>-<type>.bin) and the
// recording (recording.wav, 16-bit mono at 16 kHz) in DIR, written only when
// missing, so that another engine can run on the same files. --whole-run
// then only loads each model and transcribes the recording (read from the
// file) once, in English
// with the default settings otherwise, and prints the time and the peak
// memory: a whole process to time beside another engine's. With
// --fixed-work the run does a fixed amount of work that any engine can be
// set to: windows cut every 30 s and one greedy attempt each (random weights
// never end a window early, so each decodes the full sample length), as
// whisper-cli does with -bs 1 -bo 1 -nf. Random weights decode garbage
// differently in two engines (where one finds a timestamp the other may
// not), so only a fixed amount of work times like with like.
//
// --encoder-only prints only the encoder's time per window (best of three
// after a first run; the mel features apart, as whisper-bench's encode time
// leaves them out), the figure to set beside whisper-bench's encode time;
// --reference SECONDS gives that encode time (or, with --whole-run,
// whisper-cli's wall on the same work), measured beside this run one size
// at a time, so the ratio is printed beside its aim.
//
// --beside-idle-model times the transcription (one attempt per window)
// without a language model, then with a loaded, idle on-device language model
// of that catalogue shape in the same process, then without it again. The
// model folder is llm_bench's (under --llm-folder, default
// ./llm-bench-models), written first if missing.
//
// Random weights do not decode like speech: they tend to repeat, so the
// default settings use every fallback and the full sample length. The bench
// therefore also runs once with a single attempt per window, and prints the
// tokens decoded so the figures can be read against real speech (about 100
// tokens per 30 s window).

#include "engines/llm/support/ModelFolderWriter.h"
#include "engines/whisper/support/ModelFileWriter.h"
#include "engines/whisper/support/TestSignals.h"

#include "engines/core/CpuLevel.h"

#include "engines/whisper/BlasThreads.h"
#include "engines/whisper/TileKernels.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"

#include "engines/llm/BufferPool.h"
#include "engines/llm/InferenceState.h"
#include "engines/llm/LanguageModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace whisper;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// CPU seconds (user and system) the process has used so far.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The process's peak resident memory in bytes (VmHWM).
uint64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

/// Starts a new peak-memory measurement from the current resident size.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// 60 s of phrases (2.5 to 7 s of voiced sound) separated by short pauses.
std::vector<float> recording()
{
    std::vector<float> audio;
    const double phrases[] = {6.5, 4.0, 7.0, 3.5, 5.5, 6.0, 2.5, 6.5, 4.5, 5.0};
    uint64_t seed = 1;
    for (double length : phrases) {
        test::append(audio, test::toneBurst(length, 120.0 + 10.0 * double(seed), seed));
        test::append(audio, test::silence(0.5));
        ++seed;
    }
    audio.resize(60 * 16000, 0.0f);
    return audio;
}

struct RunFigures
{
    double seconds = 0.0;
    double cpu = 0.0;
    int windows = 0;
    long tokens = 0;
    size_t segments = 0;
};

RunFigures transcribe(WhisperEngine& engine, const std::vector<float>& audio, const TranscribeParameters& parameters)
{
    std::atomic<long> tokens = 0;
    std::atomic<int> windows = 0;
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const auto results = engine.transcribe(audio, parameters, {.onWindow = [&](const WindowProgress& w) {
        ++tokens;
        int seen = windows.load();
        while (w.window + 1 > seen && !windows.compare_exchange_weak(seen, w.window + 1)) {
        }
    }});
    RunFigures f;
    f.seconds = secondsSince(start);
    f.cpu = cpuSeconds() - cpuStart;
    f.windows = windows.load();
    f.tokens = tokens.load();
    for (const auto& r : results)
        f.segments += r.segments.size();
    return f;
}

/// The file-wide weight type a ggml model file declares for `type`; the
/// quantised ones add 1000 x the quantisation version (2).
int32_t fileTypeCode(TensorType type)
{
    switch (type) {
    case TensorType::F32: return 0;
    case TensorType::F16: return 1;
    case TensorType::Q4_0: return 2002;
    case TensorType::Q4_1: return 2003;
    case TensorType::Q5_0: return 2008;
    case TensorType::Q5_1: return 2009;
    case TensorType::Q8_0: return 2007;
    }
    return 1;
}

/// Writes a random-weight model of the given size; returns its bytes.
uint64_t writeBenchModel(const std::string& size, TensorType type, const std::filesystem::path& path)
{
    test::RandomModelRecipe recipe;
    recipe.hparams = test::publishedDimensions(size);
    recipe.hparams.ftype = fileTypeCode(type);
    recipe.matrixType = type;
    recipe.convolutionType = type == TensorType::F32 ? TensorType::F32 : TensorType::F16;
    recipe.vocabularyTokens = 50257;
    recipe.blankToken = true;
    return test::writeRandomModel(path, recipe);
}

/// Writes `audio` as a 16-bit mono WAV file at 16 kHz.
void writeWav(const std::filesystem::path& path, const std::vector<float>& audio)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(char((value >> (8 * i)) & 0xff));
    };
    const uint32_t dataBytes = uint32_t(audio.size() * 2);
    out.write("RIFF", 4);
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(16000, 4);
    put(16000 * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(dataBytes, 4);
    for (float sample : audio)
        put(uint32_t(uint16_t(int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)))), 2);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

/// The samples of a WAV file writeWav wrote (16-bit mono PCM at 16 kHz).
std::vector<float> readWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto word = [&](size_t at, int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        return value;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path.string() + " is not a WAV file");
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t length = word(at + 4, 4);
        const size_t body = at + 8;
        if (length > bytes.size() - body)
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && length >= 16)
            pcm16 = word(body, 2) == 1 && word(body + 2, 2) == 1 && word(body + 4, 4) == 16000 && word(body + 14, 2) == 16;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0 && pcm16) {
            std::vector<float> samples(length / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(int16_t(uint16_t(word(body + 2 * i, 2)))) / 32767.0f;
            return samples;
        }
        at = body + length + (length & 1);
    }
    throw std::runtime_error(path.string() + " holds no 16-bit mono PCM at 16 kHz");
}

/// Where a size's model file is, and whether the bench removes it afterwards.
struct BenchModel
{
    std::filesystem::path path;
    uint64_t fileBytes = 0;
    bool kept = false;
};

/// The model file of `size` in `folder`: kept ones are written only when missing.
BenchModel benchModel(const std::string& size, TensorType type, const std::filesystem::path& folder, bool keep)
{
    BenchModel model;
    model.path = folder / ("ggml-" + size + "-" + tensorTypeName(type) + ".bin");
    model.kept = keep;
    if (!keep || !std::filesystem::exists(model.path)) {
        const auto partial = std::filesystem::path(model.path).concat(".partial");
        writeBenchModel(size, type, partial);
        std::filesystem::rename(partial, model.path);
    }
    model.fileBytes = std::filesystem::file_size(model.path);
    return model;
}

void forget(const BenchModel& model)
{
    if (!model.kept)
        std::filesystem::remove(model.path);
}

constexpr double kMegabyte = 1e6;
constexpr double kMemoryHeadroom = 300.0 * 1024 * 1024; // peak at most the file plus this

void printPeak(uint64_t peak, uint64_t fileBytes)
{
    const double aim = double(fileBytes) + kMemoryHeadroom;
    std::printf("      peak memory %7.1f MB  aim: at most file + 300 MB = %.1f MB (%s), and at most whisper.cpp's"
                " peak on the same file\n",
                double(peak) / kMegabyte, aim / kMegabyte, double(peak) <= aim ? "met" : "NOT MET");
}

/// The ratio to whisper.cpp's figure (measured beside this run) beside its aim of 0.5.
void printRatio(double seconds, double referenceSeconds, const char* figure)
{
    constexpr double kAim = 0.5;
    if (referenceSeconds > 0.0)
        std::printf("  whisper.cpp %.3f s: %.2f  aim: at most %.1f  %s\n", referenceSeconds, seconds / referenceSeconds,
                    kAim, seconds <= kAim * referenceSeconds ? "met" : "NOT MET");
    else
        std::printf("  aim: at most %.1f of whisper.cpp's %s (no --reference given)\n", kAim, figure);
}

struct WindowSeconds
{
    double mel = 0.0;
    double encoder = 0.0; // convolutions, blocks and cross-attention keys and values, as whisper-bench times it
};

/// The mel features and the encoder on the recording's first full window:
/// the best of three runs after a first one.
WindowSeconds encoderPerWindow(WhisperEngine& engine, const std::vector<float>& audio)
{
    const std::vector<float> firstWindow(audio.begin(), audio.begin() + 30 * 16000);
    WindowSeconds best;
    for (int run = 0; run < 4; ++run) {
        const auto start = Clock::now();
        const std::vector<float> mel = engine.logMel(firstWindow);
        const double melSeconds = secondsSince(start);
        const auto encoderStart = Clock::now();
        const EncodedAudio encoded = engine.encode(mel);
        const double seconds = secondsSince(encoderStart);
        if (run == 1 || (run > 1 && seconds < best.encoder))
            best.encoder = seconds;
        if (run == 1 || (run > 1 && melSeconds < best.mel))
            best.mel = melSeconds;
    }
    return best;
}

/// Only the encoder per window, to set beside another engine's encoder.
void encoderOnly(const std::string& size, TensorType type, int threads, const std::filesystem::path& folder,
                 bool keep, double referenceSeconds)
{
    const BenchModel file = benchModel(size, type, folder, keep);
    WhisperEngine engine(WhisperModel::load(file.path), threads);
    const WindowSeconds seconds = encoderPerWindow(engine, recording());
    std::printf("%-5s %-4s encoder %6.3f s/window (with cross-attention keys and values; mel %.3f s besides)",
                size.c_str(), tensorTypeName(type), seconds.encoder, seconds.mel);
    printRatio(seconds.encoder, referenceSeconds, "encode time");
    std::fflush(stdout);
    forget(file);
}

void benchmark(const std::string& size, TensorType type, int threads, const std::filesystem::path& folder, bool keep)
{
    const BenchModel file = benchModel(size, type, folder, keep);
    resetPeakResident();

    const auto loadStart = Clock::now();
    WhisperEngine engine(WhisperModel::load(file.path), threads);
    const double loadSeconds = secondsSince(loadStart);
    const std::vector<float> audio = recording();

    const WindowSeconds window = encoderPerWindow(engine, audio);
    const double encoderSeconds = window.mel + window.encoder;

    const RunFigures full = transcribe(engine, audio, TranscribeParameters{});
    TranscribeParameters single;
    single.fallbackCount = 0;
    const RunFigures once = transcribe(engine, audio, single);
    const uint64_t peak = peakResidentBytes();

    std::printf("%-5s %-4s file %6.1f MB  load %5.2f s  mel and encoder %6.3f s/window\n", size.c_str(), tensorTypeName(type),
                double(file.fileBytes) / kMegabyte, loadSeconds, encoderSeconds);
    std::printf("      default settings : %6.2f s  %5.1fx realtime  %d windows  %5ld tokens  %3zu segments  %6.1f CPU s\n",
                full.seconds, 60.0 / full.seconds, full.windows, full.tokens, full.segments, full.cpu);
    std::printf("      one attempt      : %6.2f s  %5.1fx realtime  %d windows  %5ld tokens  %3zu segments  %6.1f CPU s\n",
                once.seconds, 60.0 / once.seconds, once.windows, once.tokens, once.segments, once.cpu);
    // The windows' steps run batched, so a step costs about the same for one window or all of them.
    const double steps = double(once.tokens) / double(std::max(1, once.windows));
    std::printf("      decoding         : %6.2f ms per step of all windows together (one attempt, estimated)\n",
                1000.0 * (once.seconds - encoderSeconds * once.windows) / std::max(1.0, steps));
    std::printf("      aim: a whole run (--whole-run) in at most 0.5 of whisper.cpp's wall on the same file, audio and"
                " threads\n");
    printPeak(peak, file.fileBytes);
    std::printf("\n");
    std::fflush(stdout);
    forget(file);
}

/// One process's whole run: load, then transcribe once (English, default
/// settings, or the fixed work described at the top).
void wholeRun(const std::string& size, TensorType type, int threads, const std::filesystem::path& folder,
              bool fixedWork, double referenceSeconds)
{
    const BenchModel file = benchModel(size, type, folder, true);
    const auto audioPath = folder / "recording.wav";
    if (!std::filesystem::exists(audioPath))
        writeWav(audioPath, recording());
    // Read from the file, as another engine's command reads it: making the
    // signal takes a while and is no part of a transcription.
    const std::vector<float> audio = readWav(audioPath);
    resetPeakResident();
    const auto start = Clock::now();
    WhisperEngine engine(WhisperModel::load(file.path), threads);
    TranscribeParameters parameters;
    parameters.language = "en";
    if (fixedWork) {
        parameters.fallbackCount = 0;
        parameters.chunkByVoiceActivity = false;
    }
    const RunFigures run = transcribe(engine, audio, parameters);
    const double seconds = secondsSince(start);
    std::printf("%-5s %-4s whole run (load and transcribe, English%s): %6.2f s  %d windows  %5ld tokens  %6.1f CPU s",
                size.c_str(), tensorTypeName(type), fixedWork ? ", fixed work" : "", seconds, run.windows, run.tokens,
                run.cpu);
    printRatio(seconds, referenceSeconds, "wall");
    printPeak(peakResidentBytes(), file.fileBytes);
    std::fflush(stdout);
}

/// Loads the language model folder (writing it first if missing), runs a
/// short prompt so its workers have run, and leaves it idle.
std::shared_ptr<const llm::LanguageModel> idleLanguageModel(const std::string& shape,
                                                            const std::filesystem::path& root)
{
    const auto folder = root / shape;
    if (!std::filesystem::exists(folder / "model.safetensors")) {
        std::printf("writing a random-weight %s model folder in %s ...\n", shape.c_str(), folder.c_str());
        std::fflush(stdout);
        llm::test::writeModelFolder(
            folder, llm::test::catalogueShape(shape == "qwen3" ? llm::test::Family::Qwen3 : llm::test::Family::Llama));
    }
    auto model = llm::LanguageModel::load(folder);
    llm::InferenceState state(model, 64, 64, llm::BufferPool::shared());
    std::vector<int> prompt(64);
    for (size_t i = 0; i < prompt.size(); ++i)
        prompt[i] = int(i * 97 % size_t(model->config().vocabSize));
    state.prefill(prompt);
    for (int i = 0; i < 4; ++i)
        state.step(prompt[size_t(i)]);
    return model;
}

void besideIdleModel(const std::string& size, TensorType type, int threads, const std::filesystem::path& folder,
                     const std::string& shape, const std::filesystem::path& llmRoot)
{
    const BenchModel file = benchModel(size, type, folder, false);
    WhisperEngine engine(WhisperModel::load(file.path), threads);
    const std::vector<float> audio = recording();
    TranscribeParameters single;
    single.fallbackCount = 0;
    auto print = [&](const char* label, const RunFigures& f) {
        std::printf("      %-27s: %6.2f s  %5.1fx realtime  %6.1f CPU s\n", label, f.seconds, 60.0 / f.seconds, f.cpu);
        std::fflush(stdout);
    };
    std::printf("%-5s %-4s beside an idle %s language model (one attempt per window)\n", size.c_str(),
                tensorTypeName(type), shape.c_str());
    print("without a language model", transcribe(engine, audio, single));
    {
        const auto model = idleLanguageModel(shape, llmRoot);
        std::printf("      (%s loaded on %d threads, idle)\n", shape.c_str(), model->threads());
        print("with the idle model", transcribe(engine, audio, single));
    }
    print("without it again", transcribe(engine, audio, single));
    std::printf("\n");
    forget(file);
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does: OpenBLAS's own workers, left running, spin
    // beside the engine's pool after every call and slow the figures.
    BlasThreads::keepProcessSingleThreaded();
    std::optional<TensorType> type;
    int threads = 0;
    std::vector<std::string> sizes;
    std::string idleShape;
    std::filesystem::path llmRoot = "llm-bench-models";
    std::filesystem::path keptModels;
    bool whole = false;
    bool fixedWork = false;
    bool encoder = false;
    double referenceSeconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--type" && i + 1 < argc) {
            const std::string name = argv[++i];
            for (int code : {0, 1, 2, 3, 6, 7, 8}) {
                const TensorType t = *tensorTypeFromCode(code);
                if (name == tensorTypeName(t))
                    type = t;
            }
            if (!type) {
                std::fprintf(stderr, "unknown type %s\n", name.c_str());
                return 2;
            }
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (arg == "--beside-idle-model" && i + 1 < argc && (argv[i + 1] == std::string("qwen3")
                                                                     || argv[i + 1] == std::string("llama"))) {
            idleShape = argv[++i];
        } else if (arg == "--llm-folder" && i + 1 < argc) {
            llmRoot = argv[++i];
        } else if (arg == "--models" && i + 1 < argc) {
            keptModels = argv[++i];
        } else if (arg == "--whole-run") {
            whole = true;
        } else if (arg == "--fixed-work") {
            fixedWork = true;
        } else if (arg == "--encoder-only") {
            encoder = true;
        } else if (arg == "--reference" && i + 1 < argc) {
            referenceSeconds = std::atof(argv[++i]);
        } else if (arg == "tiny" || arg == "base" || arg == "small" || arg == "large-v3-turbo") {
            sizes.push_back(arg);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--type f16|f32|q4_0|q4_1|q5_0|q5_1|q8_0] [--threads N] [--encoder-only] [--reference SECONDS]"
                         " [--models DIR [--whole-run [--fixed-work]]]"
                         " [--beside-idle-model qwen3|llama [--llm-folder DIR]] [tiny] [base] [small] [large-v3-turbo]\n",
                         argv[0]);
            return 2;
        }
    }
    if (whole && keptModels.empty()) {
        std::fprintf(stderr, "--whole-run needs --models DIR\n");
        return 2;
    }
    if (fixedWork && !whole) {
        std::fprintf(stderr, "--fixed-work needs --whole-run\n");
        return 2;
    }
    if (sizes.empty())
        sizes = {"tiny", "base", "small"};
    auto typeOf = [&](const std::string& size) {
        return type.value_or(size == "large-v3-turbo" ? TensorType::Q5_0 : TensorType::F16);
    };

    const bool keep = !keptModels.empty();
    const auto folder = keep ? keptModels
                             : std::filesystem::temp_directory_path() / ("whisper-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::printf("60 s recording, %d threads, %s kernels%s; load average %s\n",
                threads > 0 ? threads : int(std::thread::hardware_concurrency()),
                core::levelName(core::bestLevel()).c_str(),
                kernels::tileProductRuns() ? ", whole-window products on AMX tiles (bfloat16 parts)" : "",
                [] { std::string l; std::getline(std::ifstream("/proc/loadavg"), l); return l; }().c_str());
    for (const std::string& size : sizes) {
        if (whole)
            wholeRun(size, typeOf(size), threads, folder, fixedWork, referenceSeconds);
        else if (encoder)
            encoderOnly(size, typeOf(size), threads, folder, keep, referenceSeconds);
        else if (idleShape.empty())
            benchmark(size, typeOf(size), threads, folder, keep);
        else
            besideIdleModel(size, typeOf(size), threads, folder, idleShape, llmRoot);
    }
    if (!keep)
        std::filesystem::remove_all(folder);
    return 0;
}
