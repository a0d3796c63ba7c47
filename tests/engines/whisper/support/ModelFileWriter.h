#pragma once

// Writes Whisper model files in the ggml format for tests and benchmarks:
// byte by byte (to build broken files) or as whole models with random
// weights. Depends on nothing but the engine.

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/TensorType.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace whisper::test {

/// Appends the pieces of a model file to a byte buffer.
class ModelFileWriter
{
public:
    void int32(int32_t value);
    void float32(float value);
    void bytes(const void* data, size_t size);

    void header(const HyperParameters& h, uint32_t magic = ModelFile::kMagic);
    void melFilters(int32_t nMel, int32_t nFft, const std::vector<float>& weights);
    void vocabulary(const std::vector<std::string>& tokens);
    /// A tensor from floats, stored in `type` (quantised by round to nearest).
    void tensor(const std::string& name, TensorType type, const std::vector<int32_t>& dims,
                const std::vector<float>& values);
    /// A tensor from raw stored bytes.
    void rawTensor(const std::string& name, int32_t typeCode, const std::vector<int32_t>& dims,
                   const std::vector<uint8_t>& data);

    const std::vector<uint8_t>& data() const { return m_data; }
    void save(const std::filesystem::path& path) const;
    /// Writes what was appended so far to `out` and forgets it.
    void flushTo(std::ostream& out);

private:
    std::vector<uint8_t> m_data;
};

/// Stores floats as `type`: f32, f16, or blocks quantised by round to nearest.
std::vector<uint8_t> encodeRow(TensorType type, const std::vector<float>& values);

/// Triangular filters over the 201 bins, one per mel bin.
std::vector<float> triangularMelFilters(int nMel);

/// Whisper's sinusoidal position table [rows, width].
std::vector<float> sinusoids(int rows, int width);

struct RandomModelRecipe
{
    HyperParameters hparams;
    TensorType matrixType = TensorType::F32; // linear layers and the token embedding
    TensorType convolutionType = TensorType::F32;
    uint64_t seed = 1;
    float embeddingScale = 1.0f;  // standard deviation of the token embedding
    /// The embedding of the timestamps that fall inside a window, times the
    /// above: above 1 they win more often and climb through the window, as in speech.
    float timestampScale = 1.0f;
    int vocabularyTokens = 256;   // ordinary tokens written to the vocabulary
    /// Token 220 is the blank " ", as in the published vocabularies (other
    /// engines look it up by its text).
    bool blankToken = false;
};

/// Dimensions of the published model sizes: tiny, base, small (n_vocab 51865,
/// 80 mel bins) and large-v3-turbo (51866, 128).
HyperParameters publishedDimensions(const std::string& size);

/// A small multilingual model for tests: 100 audio positions (2 s windows).
HyperParameters tinyTestDimensions();

/// Writes a model with random weights under every tensor name of the
/// architecture; returns the file's size.
uint64_t writeRandomModel(const std::filesystem::path& path, const RandomModelRecipe& recipe);

} // namespace whisper::test
